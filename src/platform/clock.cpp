/*
 * Supplies the real system time behind the Clock interface.
 */
#include "clock.h"

#include <chrono>

namespace tavelo {

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::nowUs() const
{
    using namespace std::chrono;
    // Read from std::chrono because QDateTime resolves only to milliseconds.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QDateTime SystemClock::nowLocal() const
{
    return QDateTime::currentDateTime();
}

} // namespace tavelo
