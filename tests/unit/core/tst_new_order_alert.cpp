// The real new-order alert in a test session: no sound card, a private D-Bus. Without a
// notification service nothing fails or waits; with one, the notification arrives as the
// freedesktop interface defines it.
#include "platform/new_order_alert.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

using namespace tavelo;

// Stands in for the desktop's notification daemon on the session bus.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<QVariantList> calls;
public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return uint(calls.size());
    }
};

class TestNewOrderAlert : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("لوحة الإدارة"));
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the private session has a bus");
    }

    void nothingHappensWithoutDeviceOrService()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications")));
        SystemNewOrderAlert alert;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 3; ++i) {
            alert.playChime();
            alert.notify(QStringLiteral("طلب جديد #a1b2c3"), QStringLiteral("سفري · 750 IQD"));
        }
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(300); // the refused call's answer comes and goes
    }

    void notificationReachesTheService()
    {
        NotificationServer server;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        SystemNewOrderAlert alert;
        alert.notify(QStringLiteral("طلب جديد #a1b2c3"), QStringLiteral("سفري · 750 IQD"));
        QTRY_COMPARE(server.calls.size(), 1);
        const QVariantList call = server.calls[0];
        QCOMPARE(call[0].toString(), QStringLiteral("لوحة الإدارة"));
        QCOMPARE(call[3].toString(), QStringLiteral("طلب جديد #a1b2c3"));
        QCOMPARE(call[4].toString(), QStringLiteral("سفري · 750 IQD"));
        const QVariantMap hints = call[6].toMap();
        QCOMPARE(hints.value(QStringLiteral("suppress-sound")).toBool(), true); // our own chime plays
        QCOMPARE(call[7].toInt(), -1);
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
};

QTEST_MAIN(TestNewOrderAlert)
#include "tst_new_order_alert.moc"
