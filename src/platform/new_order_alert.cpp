#include "new_order_alert.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QVariantMap>

#include "console.h"

namespace tavelo {

namespace {

const QString kNamedBus = QStringLiteral("tavelo-notifications");

// The bus of the desktop's notification service: the session bus, unless the console runs in
// a D-Bus session of its own (./scripts/run keeps its private keyring in one) and is told the
// desktop's bus in TAVELO_NOTIFY_BUS_ADDRESS.
QDBusConnection notificationBus()
{
    const QString address = qEnvironmentVariable(SystemNewOrderAlert::kBusVariable);
    if (address.isEmpty())
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(address, kNamedBus);
}

// Staff should know why a new order makes no sound or no notification, but once, not at
// every order.
void sayOnce(bool& said, const QString& line)
{
    if (said)
        return;
    said = true;
    Console::writeLine(line);
}

} // namespace

SystemNewOrderAlert::~SystemNewOrderAlert() = default;

void SystemNewOrderAlert::playChime()
{
    // No output device (a server, a test session): nothing to play on.
    if (!qApp)
        return;
    if (QMediaDevices::audioOutputs().isEmpty()) {
        sayOnce(m_said->sound, QStringLiteral("🔇 لا يوجد جهاز صوت: لن يُسمع تنبيه الطلبات الجديدة"));
        return;
    }
    if (!m_chime) {
        // The first chime waits for the sound to load; later ones play at once.
        QSoundEffect* chime = new QSoundEffect(qApp);
        chime->setProperty("playWhenReady", true);
        QObject::connect(chime, &QSoundEffect::statusChanged, chime, [chime] {
            if (chime->status() == QSoundEffect::Ready && chime->property("playWhenReady").toBool()) {
                chime->setProperty("playWhenReady", false);
                chime->play();
            }
        });
        chime->setSource(QUrl(QLatin1String(kChimeUrl)));
        m_chime = chime;
        return;
    }
    if (m_chime->status() == QSoundEffect::Ready)
        m_chime->play();
    else if (m_chime->status() == QSoundEffect::Loading)
        m_chime->setProperty("playWhenReady", true);
}

void SystemNewOrderAlert::notify(const QString& summary, const QString& body)
{
    QDBusConnection bus = notificationBus();
    if (!bus.isConnected()) {
        // Qt keeps a named connection even when it failed: forget it, so the next order tries
        // the bus again.
        if (bus.name() == kNamedBus)
            QDBusConnection::disconnectFromBus(bus.name());
        sayOnce(m_said->notifications, noNotificationsLine());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // The console plays its own chime (or stays quiet when staff muted it).
    hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)); // normal
    const QString appName = QGuiApplication::applicationDisplayName();
    call << appName << uint(0) << QString() << summary << body << QStringList() << hints << int(-1);
    // Asynchronous and unanswered: a desktop without the service answers with an error that
    // nobody waits for, and a hung service cannot hold the interface.
    const QDBusPendingCall pending = bus.asyncCall(call, kNotifyTimeoutMs);
    // The first answer tells whether anyone shows notifications; later ones are not watched.
    if (m_said->watched || !qApp)
        return;
    m_said->watched = true;
    auto* watcher = new QDBusPendingCallWatcher(pending, qApp);
    // The answer may come after this object is gone: the flags live as long as either.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [said = m_said, watcher] {
        if (watcher->isError())
            sayOnce(said->notifications, noNotificationsLine());
        watcher->deleteLater();
    });
}

QString SystemNewOrderAlert::noNotificationsLine()
{
    return QStringLiteral("🔕 لا توجد خدمة إشعارات لسطح المكتب: لن تظهر إشعارات الطلبات الجديدة");
}

} // namespace tavelo
