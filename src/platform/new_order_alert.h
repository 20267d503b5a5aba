#pragma once

#include <QPointer>
#include <QString>

class QSoundEffect;

namespace tavelo {

// Calls staff to a new order: a chime and a desktop notification. Both are best effort: a
// machine without a sound device or without a notification service gets nothing, and no
// error, delay or console line comes of it.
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

private:
    // Owned by the application object, so it goes with the application, before static
    // destructors run.
    QPointer<QSoundEffect> m_chime;
};

} // namespace tavelo
