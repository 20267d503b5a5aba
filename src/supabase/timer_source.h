#pragma once

#include <QObject>
#include <functional>

namespace supabase {

// Where the realtime socket gets its single-shot timers, so tests can drive heartbeats and the
// reconnect schedule with a clock of their own. start() returns an id for cancel().
class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual int start(int ms, QObject* context, std::function<void()> callback) = 0;
    virtual void cancel(int id) = 0;
    static TimerSource* system(); // real QTimer-based timers
};

} // namespace supabase
