// The real new-order alert in a test session: no sound card, a private D-Bus. Without a
// notification service nothing fails or waits; with one, the notification arrives as the
// freedesktop interface defines it.
#include "console_capture.h"
#include "platform/new_order_alert.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

using namespace tavelo;

// Stands in for the desktop's notification daemon on the session bus.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Each call's eight arguments in the freedesktop Notify order, so tests read them by index: 0
    // app name, 3 summary, 4 body, 6 hints, 7 timeout.
    QList<QVariantList> calls;
public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        // Returns the call count as the notification id, so ids start at 1.
        return uint(calls.size());
    }
};

class TestNewOrderAlert : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The alert is expected to send this display name as the app name, which
        // notificationReachesTheService checks.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("لوحة الإدارة"));
        // The tests run on a private session bus; without one none of them means anything.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the private session has a bus");
    }

    void nothingHappensWithoutDeviceOrService()
    {
        // Precondition: no notification service on this bus, so every notify call is refused.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications")));
        test::ConsoleCapture console;
        SystemNewOrderAlert alert;
        QElapsedTimer clock;
        clock.start();
        // Three orders in a row, to show the warnings are not repeated.
        for (int i = 0; i < 3; ++i) {
            alert.playChime();
            alert.notify(QStringLiteral("طلب جديد #a1b2c3"), QStringLiteral("سفري · 750 IQD"));
        }
        // All six calls together take under a second: nothing waits on the missing device or
        // service.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // The refused call's answer brings the line about the missing service, and the others
        // bring none again (a negative check: they come within that time).
        QTRY_COMPARE(console.lines().size(), 2);
        // Gives any late extra line time to arrive before the exact comparison.
        QTest::qWait(300);
        // Said once each, however many orders come.
        QCOMPARE(console.lines(),
                 QStringList({QStringLiteral("🔇 لا يوجد جهاز صوت: لن يُسمع تنبيه الطلبات الجديدة"),
                              QStringLiteral(
                                  "🔕 لا توجد خدمة إشعارات لسطح المكتب: لن تظهر إشعارات الطلبات الجديدة")}));
    }

    void notificationReachesTheService()
    {
        NotificationServer server;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object is exported before the name is taken, so a call arriving right after
        // registration finds the slot.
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
        // An expire timeout of -1 lets the notification server choose how long it shows.
        QCOMPARE(call[7].toInt(), -1);
        // Both are removed so the tests after this one find no service on the session bus.
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    // Started in a D-Bus session of its own, the console is told the desktop's bus: the
    // notification goes there, not to its own session.
    void notificationGoesToTheNamedBus()
    {
        QProcess desktopBus;
        // --nofork keeps the daemon as this child so terminate() stops it, and --print-address=1
        // writes its address on standard output.
        desktopBus.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(desktopBus.waitForStarted());
        QTRY_VERIFY(desktopBus.canReadLine());
        const QString address = QString::fromUtf8(desktopBus.readLine()).trimmed();
        QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("desktop"));
        QVERIFY(desktop.isConnected());
        // The same service name on two buses; only the one named by the variable may get the call.
        NotificationServer onDesktop, onOwnSession;
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &onDesktop,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QDBusConnection own = QDBusConnection::sessionBus();
        QVERIFY(own.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &onOwnSession,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(own.registerService(QStringLiteral("org.freedesktop.Notifications")));

        // Set before the alert is made and cleared only after the checks.
        qputenv(SystemNewOrderAlert::kBusVariable, address.toUtf8());
        SystemNewOrderAlert alert;
        alert.notify(QStringLiteral("طلب جديد #a1b2c3"), QStringLiteral("سفري · 750 IQD"));
        QTRY_COMPARE(onDesktop.calls.size(), 1);
        QCOMPARE(onDesktop.calls[0][3].toString(), QStringLiteral("طلب جديد #a1b2c3"));
        QTest::qWait(200); // negative check: nothing reaches the console's own session
        QCOMPARE(onOwnSession.calls.size(), 0);
        qunsetenv(SystemNewOrderAlert::kBusVariable);

        own.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        own.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        // Also closes the tavelo-notifications connection, so no open bus connection of that name
        // is left in this process for the next test.
        QDBusConnection::disconnectFromBus(QStringLiteral("tavelo-notifications"));
        desktopBus.terminate();
        desktopBus.waitForFinished();
    }

    // The desktop's bus not there yet at the first order: a later order reaches it.
    void notificationRetriesTheNamedBus()
    {
        // The process id keeps the socket path apart from other runs; nothing listens there when
        // the first order is sent.
        const QString socket =
            QDir::temp().filePath(QStringLiteral("tavelo-notify-%1").arg(QCoreApplication::applicationPid()));
        const QString address = QStringLiteral("unix:path=") + socket;
        qputenv(SystemNewOrderAlert::kBusVariable, address.toUtf8());
        SystemNewOrderAlert alert;
        // This first order goes to an address with no daemon behind it.
        alert.notify(QStringLiteral("طلب جديد #000001"), QStringLiteral("سفري"));

        QProcess desktopBus;
        // --address makes the daemon listen on the very path the variable names.
        desktopBus.start(QStringLiteral("dbus-daemon"),
                         {QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--address=") + address, QStringLiteral("--print-address=1")});
        QVERIFY(desktopBus.waitForStarted());
        QTRY_VERIFY(desktopBus.canReadLine());
        QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("desktop-later"));
        QVERIFY(desktop.isConnected());
        NotificationServer server;
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
        alert.notify(QStringLiteral("طلب جديد #000002"), QStringLiteral("سفري"));
        QTRY_COMPARE(server.calls.size(), 1);
        // Only the second order arrives: the first is not held back and delivered once the bus
        // appears.
        QCOMPARE(server.calls[0][3].toString(), QStringLiteral("طلب جديد #000002"));

        qunsetenv(SystemNewOrderAlert::kBusVariable);
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop-later"));
        QDBusConnection::disconnectFromBus(QStringLiteral("tavelo-notifications"));
        desktopBus.terminate();
        desktopBus.waitForFinished();
        // The socket file is removed so the path is free for a later run.
        QFile::remove(socket);
    }
};

// QTEST_MAIN gives a GUI application, which setApplicationDisplayName belongs to.
QTEST_MAIN(TestNewOrderAlert)
#include "tst_new_order_alert.moc"
