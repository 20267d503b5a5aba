#pragma once

#include <QPointer>
#include <QString>
#include <memory>

class QSoundEffect;

namespace tavelo {

// Calls staff to a new order: a chime and a desktop notification. Both are best effort: a
// machine without a sound device or without a notification service gets nothing, and no
// error or delay comes of it; the console says once which of the two is missing.
class NewOrderAlert {
public:
    virtual ~NewOrderAlert() = default;
    virtual void playChime() = 0;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

// The console's own chime through Qt Multimedia; the notification through the freedesktop
// notification service on the session bus (org.freedesktop.Notifications.Notify), or on the
// bus whose address kBusVariable names.
class SystemNewOrderAlert : public NewOrderAlert {
public:
    static constexpr auto kBusVariable = "TAVELO_NOTIFY_BUS_ADDRESS";
    static constexpr auto kChimeUrl = "qrc:/sounds/new_order_chime.wav";
    static constexpr int kNotifyTimeoutMs = 3000;

    ~SystemNewOrderAlert() override;
    void playChime() override;
    void notify(const QString& summary, const QString& body) override;

    static QString noNotificationsLine();

private:
    struct Said {
        bool sound = false;
        bool notifications = false;
        bool watched = false; // the first notification's answer is awaited
    };
    std::shared_ptr<Said> m_said = std::make_shared<Said>();
    // Owned by the application object, so it goes with the application, before static
    // destructors run.
    QPointer<QSoundEffect> m_chime;
};

} // namespace tavelo
