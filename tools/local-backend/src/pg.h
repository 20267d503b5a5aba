#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include <libpq-fe.h>

namespace lb {

// Where a cluster listens: a Unix socket folder and a port number (the socket's name).
struct PgAddress {
    QString socketDir;
    int port = 5432;
    QString database = QStringLiteral("postgres");

    // A libpq connection string, values quoted where needed.
    QString conninfo(const QString& user) const;
};

struct PgError {
    QByteArray sqlstate; // empty when the connection itself failed
    QString message;
    QString detail;
    QString hint;
};

// Every statement a request runs is stopped after this long (set per transaction); the
// answer is then PostgREST's for a cancelled statement (500, 57014).
inline constexpr int kStatementTimeoutMs = 5000;

using PgParam = std::optional<QByteArray>; // nullopt is SQL NULL

class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult* r) : m_res(r) {}
    PgResult(PgResult&& o) noexcept : m_res(o.m_res) { o.m_res = nullptr; }
    PgResult& operator=(PgResult&& o) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult();

    bool ok() const;
    PgError error(PGconn* conn) const;
    int rows() const { return m_res ? PQntuples(m_res) : 0; }
    bool isNull(int row, int col) const { return PQgetisnull(m_res, row, col); }
    QByteArray bytes(int row, int col) const;
    QString text(int row, int col) const { return QString::fromUtf8(bytes(row, col)); }
    qint64 integer(int row, int col) const { return bytes(row, col).toLongLong(); }

private:
    PGresult* m_res = nullptr;
};

// One blocking connection. Used from one thread at a time.
class PgConn {
public:
    PgConn() = default;
    ~PgConn();
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;

    bool open(const PgAddress& address, const QString& user, QString* error);
    bool healthy() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }
    bool reconnect();
    PGconn* raw() const { return m_conn; }

    // BEGIN, reconnecting once first when the connection turns out to be dead (the server
    // restarted since it was last used): nothing has run yet, so trying again is safe.
    std::optional<PgError> begin();

    PgResult exec(const char* sql);
    PgResult execParams(const QByteArray& sql, const std::vector<PgParam>& params);

    // Runs a statement and throws away the result, turning failure into an error value.
    std::optional<PgError> run(const char* sql);
    std::optional<PgError> run(const QByteArray& sql, const std::vector<PgParam>& params);

private:
    PGconn* m_conn = nullptr;
};

QByteArray quoteIdent(const QString& name);

// Sends the connection's notices and warnings to our log rather than straight to stderr.
void routeNoticesToLog(PGconn* conn);

} // namespace lb
