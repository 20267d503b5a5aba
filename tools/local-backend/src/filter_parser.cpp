/*
 * Turns one query parameter such as `price=not.gt.10` into a Filter. The column is looked up in
 * the table, a leading "not." sets negation, the text up to the next dot is the operator, and the
 * rest is its operand. Anything unreadable is thrown through queryError, with messages that give a
 * parse position.
 */
#include "filter_parser.h"

#include "rest_error.h"
#include "sql_writer.h"

#include <QSet>

namespace lb {

namespace {

// Splits "(a,b,...)" on commas. A value that opens with a double quote runs to the closing quote,
// and a backslash takes the next character literally, so ("a,b",c) gives "a,b" and "c". An
// unquoted value runs to the next comma and keeps any quotes inside it. "()" gives no values, and
// "(a,)" gives "a" and an empty string.
QStringList parseInList(const QString& list, const QString& whole)
{
    if (!list.startsWith(QLatin1Char('(')) || !list.endsWith(QLatin1Char(')')))
        throw queryError(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 4)").arg(whole));
    const QString inner = list.mid(1, list.size() - 2);
    QStringList out;
    if (inner.isEmpty())
        return out;
    qsizetype i = 0;
    for (;;) {
        QString value;
        if (i < inner.size() && inner[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < inner.size()) {
                const QChar c = inner[i++];
                if (c == QLatin1Char('\\') && i < inner.size()) {
                    value += inner[i++];
                } else if (c == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            // After a closing quote only a comma or the end may follow, so ("a"b) and the unclosed
            // ("a are both rejected.
            if (!closed || (i < inner.size() && inner[i] != QLatin1Char(',')))
                throw queryError(
                    QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 4)").arg(whole));
        } else {
            while (i < inner.size() && inner[i] != QLatin1Char(','))
                value += inner[i++];
        }
        out << value;
        if (i >= inner.size())
            return out;
        ++i; // ','
    }
}

} // namespace

Filter parseFilter(const Table& table, const QString& key, const QString& value)
{
    Filter f;
    // The column is resolved first, so an unknown column is reported before any problem with the
    // value.
    f.column = &requireColumn(table, key);
    QString rest = value;
    if (rest.startsWith(QLatin1String("not."))) {
        f.negate = true;
        rest = rest.mid(4);
    }
    // Only the first dot separates the operator, so "eq.1.5" has operand "1.5". A value with no
    // dot, such as "eq", fails with a column just past its end.
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (dot < 0)
        throw queryError(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column %2)")
                             .arg(value)
                             .arg(value.size() + 1),
                         QStringLiteral("unexpected end of input expecting operator"));
    f.op = rest.left(dot);
    const QString operand = rest.mid(dot + 1);
    static const QSet<QString> simple{QStringLiteral("eq"),   QStringLiteral("neq"),  QStringLiteral("gt"),
                                      QStringLiteral("gte"),  QStringLiteral("lt"),   QStringLiteral("lte"),
                                      QStringLiteral("like"), QStringLiteral("ilike")};
    if (simple.contains(f.op)) {
        // Everything after the operator is the value, verbatim: no quoting for these.
        f.values << operand;
    } else if (f.op == QLatin1String("is")) {
        // The value is compared and stored in lower case, so "is.NULL" is kept as "null".
        const QString v = operand.toLower();
        if (v != QLatin1String("null") && v != QLatin1String("not_null") && v != QLatin1String("true") &&
            v != QLatin1String("false") && v != QLatin1String("unknown"))
            throw queryError(
                QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 4)").arg(value),
                QStringLiteral("unexpected \"%1\" expecting null, not_null, true, false or unknown")
                    .arg(operand));
        f.values << v;
    } else if (f.op == QLatin1String("in")) {
        f.values = parseInList(operand, value);
    } else {
        throw queryError(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(value),
                         QStringLiteral("operator \"%1\" is not supported by this server").arg(f.op));
    }
    return f;
}

// textParam's result is discarded; it is called only so that it throws on a bad value.
void checkFilterValues(const std::vector<Filter>& filters)
{
    for (const Filter& f : filters) {
        for (const QString& v : f.values)
            textParam(v);
    }
}

} // namespace lb
