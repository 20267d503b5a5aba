/*
 * Turns one record's CBOR values into the page's texts: a number made of a prefix and a cut id, a
 * normalised timestamp, an amount, and a cancelled or completed status. Each falls back to showing
 * what is there rather than failing.
 */
#include "record_texts.h"

#include "models/amount_text.h"
#include "models/row_reading.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

namespace tavelo {

namespace {

QString numberText(const QCborValue& id, qsizetype length, const QString& prefix, const QString& ellipsis)
{
    // When textOrAbsent gives no value, the id part is empty and only the prefix and ellipsis
    // remain.
    const QString text = rows::textOrAbsent(id).value_or(QString());
    return prefix + text.left(length) + ellipsis;
}

} // namespace

QString recordNumberForCard(const QCborValue& id)
{
    return numberText(id, 5, QStringLiteral("طلب #"), QStringLiteral(".."));
}

QString recordNumberForTable(const QCborValue& id)
{
    return numberText(id, 8, QStringLiteral("#"), QStringLiteral("..."));
}

QString recordDateText(const QCborValue& createdAt)
{
    if (rows::isAbsent(createdAt))
        return QStringLiteral("-");
    const QString text = rows::valueText(createdAt);
    // Date, optional time (minutes and seconds optional, any fraction), optional zone: the forms
    // an ISO 8601 reader takes, with or without separators.
    static const QRegularExpression iso(QStringLiteral(
        R"(^([0-9]{4})-?([0-9]{2})-?([0-9]{2})(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,][0-9]+)?)?)?( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$)"));
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch())
        return text;
    // Time groups that are missing capture "" and toInt turns that into 0, so a bare date reads as
    // midnight. An impossible day such as 02-30 gives an invalid date, and the raw text is
    // returned.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return text;
    // The time is taken as UTC first, then the zone offset is removed: "+03:00" is 180 minutes, so
    // 10:00 becomes 07:00 UTC. Without a zone, toLocalTime is skipped and the time is printed as
    // written.
    QDateTime at(date, time, Qt::UTC);
    if (!m.captured(7).isEmpty()) {
        if (!m.captured(8).isEmpty()) {
            const int offsetMinutes = m.captured(9).toInt() * 60 + m.captured(10).toInt();
            at = at.addSecs((m.captured(8) == u'+' ? -60 : 60) * qint64(offsetMinutes));
        }
        // A moment with a zone is shown on the computer's own clock.
        at = at.toLocalTime();
    }
    const QDate d = at.date();
    const QTime t = at.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

QString recordAmountText(const QCborValue& totalPrice)
{
    // Only integers and doubles count, so a numeric-looking string still shows as zero.
    if (totalPrice.isInteger() || totalPrice.isDouble())
        return amountText(totalPrice.toDouble());
    return amountText(0);
}

bool recordIsCancelled(const QCborValue& status)
{
    return status.isString() && status.toString() == QLatin1String("cancelled");
}

QString recordStatusLabel(const QCborValue& status)
{
    return recordIsCancelled(status) ? QStringLiteral("ملغي") : QStringLiteral("مكتمل");
}

} // namespace tavelo
