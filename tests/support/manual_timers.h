#pragma once

#include "supabase/timer_source.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

namespace tavelo::test {

// A clock of the test's own for the realtime socket: timers fire only in advance(), in due
// order, with the clock moved to each due time (so timers started by a callback count from it).
class ManualTimers : public supabase::TimerSource {
public:
    struct Started {
        int ms;
        QObject* context;
    };

    int start(int ms, QObject* context, std::function<void()> callback) override
    {
        const int id = ++m_lastId;
        m_pending.append({id, m_now + ms, QPointer<QObject>(context), std::move(callback)});
        started.append({ms, context});
        return id;
    }
    void cancel(int id) override
    {
        if (m_pending.removeIf([id](const Pending& p) { return p.id == id; }) > 0)
            ++m_cancelled;
    }

    // Fires every timer due within ms, earliest first (equal due times in start order).
    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        for (;;) {
            qsizetype next = -1;
            for (qsizetype i = 0; i < m_pending.size(); ++i)
                if (m_pending[i].due <= target &&
                    (next < 0 || m_pending[i].due < m_pending[next].due ||
                     (m_pending[i].due == m_pending[next].due && m_pending[i].id < m_pending[next].id)))
                    next = i;
            if (next < 0)
                break;
            Pending p = m_pending.takeAt(next);
            m_now = p.due;
            if (p.context)
                p.callback();
        }
        m_now = target;
    }

    qint64 now() const { return m_now; }
    // Pending timers that were cancelled before they fell due.
    int cancelled() const { return m_cancelled; }
    // Delays asked for by one object (a socket or a channel), in order.
    QList<int> delaysOf(const QObject* context) const
    {
        QList<int> out;
        for (const Started& s : started)
            if (s.context == context)
                out.append(s.ms);
        return out;
    }

    QList<Started> started;

private:
    struct Pending {
        int id;
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    QList<Pending> m_pending;
    qint64 m_now = 0;
    int m_lastId = 0;
    int m_cancelled = 0;
};

} // namespace tavelo::test
