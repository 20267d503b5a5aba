/*
 * Thin wrappers over libpq. PgAddress builds connection strings. PgConn owns one PGconn, sets
 * every session to UTC, sends its notices to the log and runs statements with text parameters.
 * PgResult owns one PGresult and clears it exactly once, which is why it can be moved but not
 * copied. The run helpers reduce a result to nothing on success or to a PgError on failure.
 */
#include "pg.h"

#include "log.h"

namespace lb {

namespace {

// A value with a space, quote, backslash or '=' is wrapped in single quotes, with quotes and
// backslashes escaped. So /tmp/my dir becomes '/tmp/my dir'.
QString conninfoValue(const QString& v)
{
    bool plain = !v.isEmpty();
    for (const QChar c : v) {
        if (c.isSpace() || c == QLatin1Char('\'') || c == QLatin1Char('\\') || c == QLatin1Char('='))
            plain = false;
    }
    if (plain)
        return v;
    QString out = QStringLiteral("'");
    for (const QChar c : v) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('\'');
}

} // namespace

QString PgAddress::conninfo(const QString& user) const
{
    // The socket folder goes in host=, which libpq reads as a Unix socket directory when it is an
    // absolute path. The port picks the socket file inside that folder.
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
        .arg(conninfoValue(socketDir))
        .arg(port)
        .arg(conninfoValue(database), conninfoValue(user));
}

PgResult& PgResult::operator=(PgResult&& o) noexcept
{
    // The result this object already holds is cleared before it takes the other one. The
    // self-check stops a self-move from clearing the result it is about to keep.
    if (this != &o) {
        if (m_res)
            PQclear(m_res);
        m_res = o.m_res;
        o.m_res = nullptr;
    }
    return *this;
}

PgResult::~PgResult()
{
    if (m_res)
        PQclear(m_res);
}

bool PgResult::ok() const
{
    if (!m_res)
        return false;
    const auto st = PQresultStatus(m_res);
    // Success means a command or a query that completed, whether or not it returned rows. A
    // missing result counts as failure.
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

PgError PgResult::error(PGconn* conn) const
{
    PgError e;
    if (m_res) {
        e.sqlstate = QByteArray(PQresultErrorField(m_res, PG_DIAG_SQLSTATE));
        e.message = QString::fromUtf8(PQresultErrorField(m_res, PG_DIAG_MESSAGE_PRIMARY));
        e.detail = QString::fromUtf8(PQresultErrorField(m_res, PG_DIAG_MESSAGE_DETAIL));
        e.hint = QString::fromUtf8(PQresultErrorField(m_res, PG_DIAG_MESSAGE_HINT));
    }
    // When the result gives no message, for example when there is no result or the connection
    // itself failed, libpq's connection message is used, and the SQLSTATE stays empty.
    if (e.message.isEmpty() && conn)
        e.message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return e;
}

QByteArray PgResult::bytes(int row, int col) const
{
    // The length comes from PQgetlength, so the bytes are not cut short at an embedded zero byte.
    return QByteArray(PQgetvalue(m_res, row, col), PQgetlength(m_res, row, col));
}

PgConn::~PgConn()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool PgConn::open(const PgAddress& address, const QString& user, QString* error)
{
    // Opening again first closes the earlier connection, so one PgConn never holds two
    // connections.
    if (m_conn)
        PQfinish(m_conn);
    const QByteArray info = address.conninfo(user).toUtf8();
    m_conn = PQconnectdb(info.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        if (error)
            *error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        return false;
    }
    routeNoticesToLog(m_conn);
    // Every session renders times in UTC, like a hosted project.
    PQclear(PQexec(m_conn, "SET TimeZone = 'UTC'"));
    return true;
}

bool PgConn::reconnect()
{
    if (!m_conn)
        return false;
    // PQreset reconnects with the same parameters. The new session has lost its settings, which is
    // why the time zone is set again.
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    PQclear(PQexec(m_conn, "SET TimeZone = 'UTC'"));
    return true;
}

std::optional<PgError> PgConn::begin()
{
    std::optional<PgError> e = run("BEGIN");
    // A retry happens only when the connection is known to be bad and reconnecting works. A BEGIN
    // that fails for any other reason is returned as it is.
    if (e && m_conn && PQstatus(m_conn) == CONNECTION_BAD && reconnect())
        e = run("BEGIN");
    return e;
}

PgResult PgConn::exec(const char* sql)
{
    return PgResult(PQexec(m_conn, sql));
}

PgResult PgConn::execParams(const QByteArray& sql, const std::vector<PgParam>& params)
{
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const auto& p : params) {
        // nullopt is passed as a null pointer, which libpq sends as SQL NULL, with length 0.
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    // Text parameters of unknown type: PostgreSQL infers each from its context, the way a
    // literal would be, so "col = $1" takes the column's type.
    return PgResult(PQexecParams(m_conn, sql.constData(), int(params.size()), nullptr, values.data(),
                                 lengths.data(), nullptr, 0));
}

std::optional<PgError> PgConn::run(const char* sql)
{
    // The result is cleared when r goes out of scope. Only the error fields are kept.
    PgResult r = exec(sql);
    if (r.ok())
        return std::nullopt;
    return r.error(m_conn);
}

std::optional<PgError> PgConn::run(const QByteArray& sql, const std::vector<PgParam>& params)
{
    PgResult r = execParams(sql, params);
    if (r.ok())
        return std::nullopt;
    return r.error(m_conn);
}

void routeNoticesToLog(PGconn* conn)
{
    // The callback takes no context pointer, so it writes to the process-wide log whichever
    // connection raised the notice.
    PQsetNoticeProcessor(
        conn,
        [](void*, const char* message) {
            logLine(QStringLiteral("database: %1").arg(QString::fromUtf8(message).trimmed()));
        },
        nullptr);
}

QByteArray quoteIdent(const QString& name)
{
    QByteArray out = "\"";
    // Doubles each double quote and wraps the whole name in quotes, so a"b becomes "a""b". The
    // name is quoted as is, with no change of case.
    for (const char c : name.toUtf8()) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

} // namespace lb
