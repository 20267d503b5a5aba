/*
 * Turns the database's summary answer into texts for the page: totals, one entry per order kind,
 * and a bar chart with one bar per hour or day of the period. summaryTexts is a pure function.
 * RecordsSummary holds its result and moves between start (loading), show (figures) and fail
 * (dashes with a reason), and each of these emits changed once.
 */
#include "records_summary.h"

#include "models/amount_text.h"

#include <QCborArray>
#include <QHash>
#include <array>

namespace tavelo {

namespace {

// This order fixes the kind index used throughout: 0 delivery, 1 takeaway, 2 dinein, 3 unknown.
// Bar counts and kindLabel use the same indices.
constexpr std::array<const char*, 4> kKinds{"delivery", "takeaway", "dinein", "unknown"};
// More bars than this would not be readable: a longer period shows the days that have orders.
constexpr int kMostBars = 400;

QString kindLabel(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("توصيل");
    case 1:
        return QStringLiteral("سفري");
    case 2:
        return QStringLiteral("صالة");
    default:
        return QStringLiteral("غير محدد");
    }
}

int kindIndex(const QCborValue& kind)
{
    // Only the first three names are matched. Any other value, including a non-string, falls to
    // index 3.
    for (int i = 0; i < 3; ++i)
        if (kind.isString() && kind.toString() == QLatin1String(kKinds[size_t(i)]))
            return i;
    return 3;
}

double number(const QCborValue& value)
{
    if (value.isInteger())
        return double(value.toInteger());
    if (value.isDouble())
        return value.toDouble();
    return 0;
}

QString countText(const QCborValue& value)
{
    // The qint64 cast truncates doubles toward zero, so 4.9 shows as "4".
    return QString::number(qint64(number(value)));
}

struct Bar {
    QString label;
    std::array<int, 4> counts{};
};

} // namespace

RecordsSummaryTexts summaryTexts(const QCborMap& answer, const QDateTime& from, const QDateTime& to)
{
    RecordsSummaryTexts out;
    out.completed = countText(answer.value(QLatin1String("completed")));
    out.cancelled = countText(answer.value(QLatin1String("cancelled")));
    out.revenue = amountText(number(answer.value(QLatin1String("revenue"))));

    std::array<QCborMap, 4> byKind;
    for (const QCborValue& entry : answer.value(QLatin1String("by_kind")).toArray()) {
        const QCborMap map = entry.toMap();
        // A later entry for the same kind replaces an earlier one, and unmatched kinds share the
        // unknown slot, so the last of them wins.
        byKind[size_t(kindIndex(map.value(QLatin1String("kind"))))] = map;
    }
    for (int i = 0; i < 4; ++i) {
        out.kinds.append(
            QVariantMap{{QStringLiteral("kind"), QLatin1String(kKinds[size_t(i)])},
                        {QStringLiteral("label"), kindLabel(i)},
                        {QStringLiteral("count"), countText(byKind[size_t(i)].value(QLatin1String("count")))},
                        {QStringLiteral("revenue"),
                         amountText(number(byKind[size_t(i)].value(QLatin1String("revenue"))))}});
    }

    const QString bucket = answer.value(QLatin1String("bucket")).toString();
    // The answer's bucket field decides. Without one, a period of at most 24 hours is hourly, and
    // an open period is daily because from or to is invalid.
    out.hourly = bucket.isEmpty() ? (from.isValid() && to.isValid() && from.secsTo(to) <= 24 * 3600)
                                  : bucket == QLatin1String("hour");

    // Each bucket on this computer's clock.
    QList<QPair<QDateTime, QPair<int, int>>> buckets; // start, (kind, count)
    for (const QCborValue& entry : answer.value(QLatin1String("buckets")).toArray()) {
        const QCborMap map = entry.toMap();
        const QDateTime start =
            QDateTime::fromString(map.value(QLatin1String("start")).toString(), Qt::ISODateWithMs)
                .toLocalTime();
        if (!start.isValid())
            continue;
        buckets.append(
            {start,
             {kindIndex(map.value(QLatin1String("kind"))), int(number(map.value(QLatin1String("count"))))}});
    }

    // Every hour or day of the period, empty ones too, so the bars stand on an even axis.
    QList<Bar> bars;
    QHash<QString, int> place;
    auto addBar = [&](const QString& label) {
        place.insert(label, int(bars.size()));
        bars.append(Bar{label, {}});
    };
    auto labelOf = [&](const QDateTime& at) {
        return out.hourly ? at.toString(QStringLiteral("HH:00")) : at.toString(QStringLiteral("MM-dd"));
    };
    QDateTime first = from.toLocalTime();
    QDateTime last = to.toLocalTime();
    // For an open period the axis runs from the earliest bucket to one second past the latest, so
    // the latest bucket still falls before the end.
    if (!first.isValid() || !last.isValid()) {
        for (const auto& b : std::as_const(buckets)) {
            if (!first.isValid() || b.first < first)
                first = b.first;
            if (!last.isValid() || b.first >= last)
                last = b.first.addSecs(1);
        }
    }
    if (first.isValid() && last.isValid()) {
        if (out.hourly) {
            // One bar per hour, capped at kMostBars. For example, midnight to midnight gives 24
            // bars, labelled 00:00 to 23:00.
            for (QDateTime at = first; at < last && bars.size() < kMostBars; at = at.addSecs(3600))
                addBar(labelOf(at));
        } else {
            // Because the end is exclusive, the last day is the one holding the millisecond before
            // it: 1 March to 8 March midnight is 7 days. Beyond kMostBars days no empty bars are
            // laid out.
            const qint64 days = first.date().daysTo(last.addMSecs(-1).date()) + 1;
            if (days <= kMostBars)
                for (QDate d = first.date(); d <= last.addMSecs(-1).date(); d = d.addDays(1))
                    addBar(labelOf(d.startOfDay()));
        }
    }
    for (const auto& b : std::as_const(buckets)) {
        // Buckets outside [from, to) are skipped; an invalid end skips nothing on that side.
        if ((from.isValid() && b.first < from) || (to.isValid() && b.first >= to))
            continue;
        const QString label = labelOf(b.first);
        // A label with no bar yet, as when the axis was not laid out, adds a bar at the end, in
        // bucket order.
        if (!place.contains(label))
            addBar(label);
        // Several buckets can share one label, such as one row per kind for the same hour, and
        // their counts add up.
        bars[place.value(label)].counts[size_t(b.second.first)] += b.second.second;
    }

    QStringList described;
    for (const Bar& bar : std::as_const(bars)) {
        const int total = bar.counts[0] + bar.counts[1] + bar.counts[2] + bar.counts[3];
        out.highest = qMax(out.highest, total);
        QString name = bar.label + QStringLiteral("، المجموع %1").arg(total);
        for (int i = 0; i < 4; ++i)
            name += QStringLiteral("، ") + kindLabel(i) + u' ' + QString::number(bar.counts[size_t(i)]);
        out.bars.append(QVariantMap{{QStringLiteral("label"), bar.label},
                                    {QStringLiteral("delivery"), bar.counts[0]},
                                    {QStringLiteral("takeaway"), bar.counts[1]},
                                    {QStringLiteral("dinein"), bar.counts[2]},
                                    {QStringLiteral("unknown"), bar.counts[3]},
                                    {QStringLiteral("total"), total},
                                    {QStringLiteral("name"), name}});
        // Only bars with orders go into the description; when there are none, the fallback text is
        // used.
        if (total > 0)
            described.append(bar.label + QStringLiteral(": ") + QString::number(total));
    }
    out.description =
        (out.hourly ? QStringLiteral("عدد الطلبات في كل ساعة") : QStringLiteral("عدد الطلبات في كل يوم")) +
        QStringLiteral(": ") +
        (described.isEmpty() ? QStringLiteral("لا توجد طلبات") : described.join(QStringLiteral("، ")));
    return out;
}

RecordsSummaryTexts RecordsSummary::dashes()
{
    RecordsSummaryTexts texts;
    const QString dash = QStringLiteral("-");
    // The kinds keep their labels but show dashes, so the layout stays the same while figures are
    // missing.
    texts.completed = texts.cancelled = texts.revenue = dash;
    for (int i = 0; i < 4; ++i)
        texts.kinds.append(QVariantMap{{QStringLiteral("kind"), QLatin1String(kKinds[size_t(i)])},
                                       {QStringLiteral("label"), kindLabel(i)},
                                       {QStringLiteral("count"), dash},
                                       {QStringLiteral("revenue"), dash}});
    return texts;
}

void RecordsSummary::start()
{
    // The old texts stay on screen while loading; only the flag changes.
    m_loading = true;
    emit changed();
}

void RecordsSummary::show(const RecordsSummaryTexts& texts)
{
    m_texts = texts;
    m_loading = false;
    m_failed = false;
    m_reason.clear();
    emit changed();
}

void RecordsSummary::fail(const QString& reason)
{
    // Earlier figures are replaced with dashes, so numbers from another period are not left on
    // screen.
    m_texts = dashes();
    m_loading = false;
    m_failed = true;
    m_reason = reason;
    emit changed();
}

} // namespace tavelo
