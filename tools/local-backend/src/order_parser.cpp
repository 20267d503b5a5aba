/*
 * Turns an order query parameter into a list of sort terms, one per comma-separated item.
 */
#include "order_parser.h"

#include "rest_error.h"

#include <QStringList>

namespace lb {

std::vector<OrderTerm> parseOrder(const Table& table, const QString& text)
{
    std::vector<OrderTerm> terms;
    // "name.desc.nullslast,id" gives two terms: name descending with nulls last, then id with the
    // defaults.
    for (const QString& term : text.split(QLatin1Char(','))) {
        // Any '(' in a term is refused before its column is looked up.
        if (term.contains(QLatin1Char('(')))
            throw queryError(
                QStringLiteral("ordering by embedded resources is not supported by this server"));
        const QStringList parts = term.trimmed().split(QLatin1Char('.'));
        OrderTerm t;
        // Throws when the column is not a column of the table.
        t.column = &requireColumn(table, parts.first());
        // Modifiers may come in any order, and a later one overrides an earlier one: "id.asc.desc"
        // sorts descending.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString& m = parts[i];
            if (m == QLatin1String("asc"))
                t.desc = false;
            else if (m == QLatin1String("desc"))
                t.desc = true;
            else if (m == QLatin1String("nullsfirst"))
                t.nulls = OrderTerm::Nulls::First;
            else if (m == QLatin1String("nullslast"))
                t.nulls = OrderTerm::Nulls::Last;
            else
                throw queryError(
                    QStringLiteral("\"failed to parse order (%1)\" (line 1, column %2)").arg(text).arg(1),
                    QStringLiteral("unexpected \"%1\" expecting \"asc\", \"desc\", \"nullsfirst\" or "
                                   "\"nullslast\"")
                        .arg(m));
        }
        terms.push_back(t);
    }
    return terms;
}

} // namespace lb
