/*
 * Checks the columns, body and on_conflict parameters of a write against a table's catalog, and
 * throws an ApiError on bad input. parseBody lets scanJson call back once per object with that
 * object's keys. It counts the rows and compares each object's keys with the first object's,
 * without building a JSON tree. It then resolves the first object's keys to column names, unless a
 * columns list was given.
 */
#include "write_parser.h"

#include "raw_json.h"
#include "rest_error.h"

namespace lb {

QStringList parseColumnsParam(const Table& table, const QString& text)
{
    QStringList out;
    // Each name is trimmed and loses one pair of surrounding quotes, and duplicates are dropped by
    // catalog name, so `a, "a",b` gives [a, b].
    for (QString c : text.split(QLatin1Char(','))) {
        c = c.trimmed();
        if (c.size() >= 2 && c.startsWith(QLatin1Char('"')) && c.endsWith(QLatin1Char('"')))
            c = c.mid(1, c.size() - 2);
        const Column* column = table.column(c);
        if (!column)
            throw unknownBodyColumn(table, c);
        if (!out.contains(column->name))
            out << column->name;
    }
    return out;
}

Body parseBody(const Table& table, const QByteArray& text, bool allowArray,
               const std::optional<QStringList>& columns)
{
    Body body;
    QStringList firstKeys, firstSorted;
    std::optional<ApiError> problem;
    const auto kind = scanJson(text, [&](const QStringList* keys) {
        // A null key list gets the same keys-must-match error, and returning false stops the scan.
        if (!keys) {
            problem = invalidBody(QStringLiteral("All object keys must match"));
            return false;
        }
        // The first object sets the reference keys, and sorting makes order irrelevant:
        // {"a":1,"b":2} then {"b":3,"a":4} passes. With columns given, objects are not compared.
        if (body.rows == 0) {
            firstKeys = *keys;
            firstSorted = *keys;
            firstSorted.sort();
        } else if (!columns) {
            QStringList sorted = *keys;
            sorted.sort();
            if (sorted != firstSorted) {
                problem = invalidBody(QStringLiteral("All object keys must match"));
                return false;
            }
        }
        ++body.rows;
        return true;
    });
    // A key mismatch is thrown before the kind check, so its message wins.
    if (problem)
        throw *problem;
    if (!kind || !(*kind == RawJson::Kind::Object || (allowArray && *kind == RawJson::Kind::Array)))
        throw invalidBody();
    body.text = text;
    // A single object is wrapped so later code always sees an array: {"a":1} becomes [{"a":1}].
    body.arrayText = *kind == RawJson::Kind::Object ? "[" + text + "]" : text;
    if (columns) {
        // With columns given, the body's own keys are never checked against the table.
        body.keys = *columns;
        return body;
    }
    // Only the first object's keys are resolved, since all others matched them; an empty array
    // leaves keys empty.
    for (const QString& k : firstKeys) {
        const Column* c = table.column(k);
        if (!c)
            throw unknownBodyColumn(table, k);
        if (!body.keys.contains(c->name))
            body.keys << c->name;
    }
    return body;
}

QStringList parseOnConflict(const Table& table, const QString& text)
{
    QStringList target;
    // Each name is trimmed and must resolve; unlike the columns parameter, duplicates are kept.
    for (const QString& c : text.split(QLatin1Char(',')))
        target << requireColumn(table, c.trimmed()).name;
    return target;
}

} // namespace lb
