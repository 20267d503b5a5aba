/*
 * Works out which rows a read returns. The window comes from limit and offset, is intersected with
 * a Range header, and is then held under the row cap.
 */
#include "page_parser.h"

#include <QRegularExpression>
#include <algorithm>

namespace lb {

qint64 parseCount(const QString& name, const QString& text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // Accepts any whole number from 0 up, so "-1", "1.5" and "ten" throw 400.
    if (!ok || v < 0)
        throw queryError(
            QStringLiteral("\"failed to parse %1 parameter (%2)\" (line 1, column 1)").arg(name, text));
    return v;
}

Page pageOf(const QByteArray& rangeHeader, std::optional<qint64> limit, std::optional<qint64> offset,
            qint64 maxRows)
{
    // [first, last] of the query, then of the header; the page is their intersection.
    qint64 first = offset.value_or(0);
    std::optional<qint64> last;
    if (limit)
        last = first + *limit - 1;
    // The anchors and digit counts mean that "bytes=0-9", a header with spaces inside, or more
    // than 15 digits do not match. Such a Range is ignored.
    static const QRegularExpression rangeForm(QStringLiteral("^([0-9]{1,15})-([0-9]{0,15})$"));
    const QRegularExpressionMatch m = rangeForm.match(QString::fromLatin1(rangeHeader.trimmed()));
    if (m.hasMatch()) {
        const qint64 from = m.captured(1).toLongLong();
        std::optional<qint64> to;
        if (!m.captured(2).isEmpty())
            to = m.captured(2).toLongLong();
        // An empty upper bound, as in "10-", is allowed. Only a last that is below the first is
        // refused.
        if (to && *to < from) {
            ApiError e;
            e.status = 416;
            e.code = "PGRST103";
            e.message = QStringLiteral("Requested range not satisfiable");
            e.details = QStringLiteral(
                "The lower boundary must be lower than or equal to the upper boundary in the Range header.");
            throw e;
        }
        // The Range does not move the query window, it narrows it. offset=10 with limit=5 is
        // [10,14], and Range 12-20 makes it [12,14], which is 3 rows.
        first = std::max(first, from);
        if (to)
            last = last ? std::min(*last, *to) : *to;
    }
    Page page;
    page.offset = first;
    if (last)
        page.limit = std::max<qint64>(0, *last - first + 1);
    if (maxRows > 0)
        page.limit = std::min(page.limit.value_or(maxRows), maxRows);
    return page;
}

// Built and returned, not thrown, so that the caller decides when to raise it once the total is
// known.
ApiError rangeNotSatisfiable(qint64 offset, qint64 total)
{
    ApiError e;
    e.status = 416;
    e.code = "PGRST103";
    e.message = QStringLiteral("Requested range not satisfiable");
    e.details =
        QStringLiteral("An offset of %1 was requested, but there are only %2 rows.").arg(offset).arg(total);
    return e;
}

} // namespace lb
