/*
 * Builds errors in PostgREST's shape: small factories fill in status, code and message for faults
 * found in the request, requireColumn throws one for a column the table lacks, and apiErrorFromPg
 * maps a PostgreSQL error to an HTTP status. The mapping checks exact SQLSTATE codes first and
 * then two-character class prefixes. body() turns any of them into compact JSON.
 */
#include "rest_error.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lb {

QByteArray ApiError::body() const
{
    QJsonObject o; // QJsonObject sorts its keys, which is the order PostgREST writes them in
    o.insert(QStringLiteral("code"), QString::fromUtf8(code));
    // An unset details or hint is written as JSON null, so the body always carries all four keys.
    o.insert(QStringLiteral("details"), details ? QJsonValue(*details) : QJsonValue());
    o.insert(QStringLiteral("hint"), hint ? QJsonValue(*hint) : QJsonValue());
    o.insert(QStringLiteral("message"), message);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

ApiError queryError(const QString& message, const QString& details)
{
    ApiError e;
    e.status = 400;
    e.code = "PGRST100";
    e.message = message;
    // An empty details string leaves details unset, so body() writes null instead of "".
    if (!details.isEmpty())
        e.details = details;
    return e;
}

ApiError invalidBody(const QString& message)
{
    ApiError e;
    e.status = 400;
    e.code = "PGRST102";
    e.message = message;
    return e;
}

ApiError unknownColumn(const Table& table, const QString& column)
{
    ApiError e;
    e.status = 400;
    e.code = "42703";
    e.message = QStringLiteral("column %1.%2 does not exist").arg(table.name, column);
    return e;
}

ApiError unknownBodyColumn(const Table& table, const QString& column)
{
    ApiError e;
    e.status = 400;
    e.code = "PGRST204";
    e.message =
        QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(column, table.name);
    return e;
}

const Column& requireColumn(const Table& table, const QString& name)
{
    const Column* c = table.column(name);
    // The ApiError is thrown by value, so callers catch it like any other error of this module.
    if (!c)
        throw unknownColumn(table, name);
    return *c;
}

ApiError apiErrorFromPg(const PgError& pg, bool anonRole)
{
    ApiError e;
    e.code = pg.sqlstate;
    e.message = pg.message;
    if (!pg.detail.isEmpty())
        e.details = pg.detail;
    if (!pg.hint.isEmpty())
        e.hint = pg.hint;
    const QByteArray& s = pg.sqlstate;
    auto starts = [&](const char* p) {
        return s.startsWith(p);
    };
    // An empty SQLSTATE means the server sent no error code; this becomes 503 PGRST001, and the
    // original text moves into details.
    if (s.isEmpty()) {
        e.status = 503;
        e.code = "PGRST001";
        e.message = QStringLiteral("Database client error. Retrying the connection.");
        e.details = pg.message;
    } else if (s == "42501") {
        // 42501 is a privilege error: 401 when the request ran as the anonymous role, otherwise
        // 403.
        e.status = anonRole ? 401 : 403;
    } else if (s == "23503" || s == "23505") {
        e.status = 409;
    } else if (s == "42P01" || s == "42883") {
        e.status = 404;
    } else if (s == "25006") {
        e.status = 405;
    } else if (s == "P0001") {
        e.status = 400;
    } else if (starts("08") || starts("53")) {
        e.status = 503;
    } else if (starts("0L") || starts("0P") || starts("28")) {
        e.status = 403;
    } else if (starts("09") || starts("25") || starts("2D") || starts("38") || starts("39") || starts("3B") ||
               starts("40") || starts("54") || starts("55") || starts("57") || starts("58") || starts("F0") ||
               starts("HV") || starts("P0") || starts("XX") || s == "42P17") {
        e.status = 500;
    } else {
        // Any code matched by nothing above, for example "22P02", answers 400.
        e.status = 400;
    }
    return e;
}

} // namespace lb
