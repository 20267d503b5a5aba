#include "timer_source.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace supabase {

namespace {

// Each timer is a single-shot QTimer parented to the context, so a callback never outlives
// the object it belongs to.
class SystemTimerSource final : public TimerSource {
public:
    int start(int ms, QObject* context, std::function<void()> callback) override
    {
        const int id = ++m_lastId;
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, callback = std::move(callback)] {
            m_timers.remove(id);
            timer->deleteLater();
            callback();
        });
        m_timers.insert(id, timer);
        timer->start(ms);
        return id;
    }

    void cancel(int id) override
    {
        if (const QPointer<QTimer> timer = m_timers.take(id))
            delete timer.data();
    }

private:
    int m_lastId = 0;
    QHash<int, QPointer<QTimer>> m_timers;
};

} // namespace

TimerSource* TimerSource::system()
{
    static SystemTimerSource source;
    return &source;
}

} // namespace supabase
