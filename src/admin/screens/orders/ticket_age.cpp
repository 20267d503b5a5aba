/*
 * Age arithmetic for tickets: milliseconds since created_at, the age text and header label, and
 * the warning level from per-state thresholds.
 */
#include "ticket_age.h"

#include <QLocale>

namespace tavelo {

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
// Further ahead than this, a time stamp is not the clocks disagreeing.
constexpr qint64 kAheadToleranceMs = 5 * kMinuteMs;
} // namespace

std::optional<qint64> ticketAgeMs(const Order& order, qint64 nowMs)
{
    if (!order.createdAt())
        return std::nullopt;
    // A created_at later than nowMs clamps to 0; for example, one 2 minutes ahead reads as no
    // wait.
    return std::max<qint64>(0, nowMs - order.createdAt()->toMSecsSinceEpoch());
}

QString ticketAgeText(qint64 ageMs)
{
    if (ageMs < kMinuteMs)
        return QStringLiteral("الآن");
    // Integer division rounds down: 119999 ms is 1 minute, and 59 minutes 59 seconds is still
    // counted in minutes.
    if (ageMs < kHourMs)
        return QStringLiteral("منذ %1 د").arg(ageMs / kMinuteMs);
    return QStringLiteral("منذ %1 س").arg(ageMs / kHourMs);
}

QString ticketAgeLabel(const Order& order, qint64 nowMs)
{
    if (!order.createdAt())
        return QString();
    const QDateTime placed = order.createdAt()->toLocalTime();
    // An order up to 5 minutes ahead still shows an age, clamped to 0 (the "now" text); one 6
    // minutes ahead shows the clock time instead.
    if (placed.toMSecsSinceEpoch() - nowMs <= kAheadToleranceMs)
        return ticketAgeText(std::max<qint64>(0, nowMs - placed.toMSecsSinceEpoch()));
    // The C locale: an Arabic one would write Arabic-Indic digits.
    const bool today = placed.date() == QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime().date();
    return QLocale::c().toString(placed,
                                 today ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm"));
}

TicketAge::Level ticketAgeLevel(OrderStatus status, qint64 ageMs)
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
        // A completed order never warns, whatever its age.
        return TicketAge::Normal;
    }
    // Late is checked first: a pending order at 7 minutes is Warning, and at exactly 10 minutes it
    // is Late.
    if (ageMs >= lateAt)
        return TicketAge::Late;
    if (ageMs >= warningAt)
        return TicketAge::Warning;
    return TicketAge::Normal;
}

} // namespace tavelo
