/*
 * Derives an order's age in milliseconds from its creation time, then a short label and a
 * status-dependent urgency level from that age; an order without a creation time has no age.
 */
#include "ticket_age.h"

namespace tavelo {

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
} // namespace

std::optional<qint64> ticketAgeMs(const Order& order, qint64 nowMs)
{
    if (!order.createdAt())
        return std::nullopt;
    // A creation time ahead of nowMs gives 0, not a negative age: created at 1500, now 1000, age
    // 0.
    return std::max<qint64>(0, nowMs - order.createdAt()->toMSecsSinceEpoch());
}

QString ticketAgeText(qint64 ageMs)
{
    if (ageMs < kMinuteMs)
        return QStringLiteral("الآن");
    if (ageMs < kHourMs)
        return QStringLiteral("منذ %1 د").arg(ageMs / kMinuteMs);
    return QStringLiteral("منذ %1 س").arg(ageMs / kHourMs);
}

TicketAgeLevel ticketAgeLevel(OrderStatus status, qint64 ageMs)
{
    qint64 warningAt = 0, lateAt = 0;
    switch (status) {
    case OrderStatus::pending:
        warningAt = 5 * kMinuteMs;
        lateAt = 10 * kMinuteMs;
        break;
    case OrderStatus::cooking:
        warningAt = 15 * kMinuteMs;
        lateAt = 25 * kMinuteMs;
        break;
    case OrderStatus::completed:
        return TicketAgeLevel::normal;
    }
    // Late is tested first, so an age past both thresholds is late: a cooking order at 30 minutes
    // is late, at 20 warning, at 10 normal.
    if (ageMs >= lateAt)
        return TicketAgeLevel::late;
    if (ageMs >= warningAt)
        return TicketAgeLevel::warning;
    return TicketAgeLevel::normal;
}

} // namespace tavelo
