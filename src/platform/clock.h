#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace tavelo {

// Wall clock. Tests install a fixed one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;       // milliseconds since the Unix epoch
    virtual qint64 nowUs() const = 0;       // microseconds since the Unix epoch
    virtual QDateTime nowLocal() const = 0; // local date and time, millisecond precision
};

class SystemClock : public Clock {
public:
    qint64 nowMs() const override;
    qint64 nowUs() const override;
    QDateTime nowLocal() const override;
};

} // namespace tavelo
