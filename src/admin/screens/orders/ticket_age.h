#pragma once

#include "models/order.h"

#include <QString>
#include <QtGlobal>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tavelo {

// How long a ticket has waited, as its header shows it (TicketAge.Late in QML).
namespace TicketAge {
Q_NAMESPACE
QML_ELEMENT
enum Level {
    Normal,
    Warning, // orange
    Late,    // red
};
Q_ENUM_NS(Level)
} // namespace TicketAge

// How long ago the order was placed at nowMs (milliseconds since the epoch); nullopt when the
// order has no created_at. A time stamp ahead of the console's clock counts as no wait.
std::optional<qint64> ticketAgeMs(const Order& order, qint64 nowMs);

// "الآن" under a minute, "منذ {n} د" under an hour, "منذ {h} س" from then on (whole units,
// rounded down, Western digits).
QString ticketAgeText(qint64 ageMs);

// What a ticket's header shows at nowMs: "" without created_at; the age (ticketAgeText) for
// an order placed before nowMs or at most 5 minutes after it (the two clocks disagree a
// little); otherwise the time itself in local time, since an age would read "الآن" for ever:
// "HH:mm" on the local date of nowMs, "yyyy-MM-dd HH:mm" on another (Western digits).
QString ticketAgeLabel(const Order& order, qint64 nowMs);

// A pending order turns warning at 5 minutes and late at 10; a cooking order at 15 and 25.
TicketAge::Level ticketAgeLevel(OrderStatus status, qint64 ageMs);

} // namespace tavelo
