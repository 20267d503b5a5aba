/*
 * Runs the backend program as a child process over a fresh data folder and a system-chosen port.
 * It learns where the backend listens, and which keys and database string to use, from the one
 * JSON line the program prints on standard output. Until that line is read with all four required
 * fields, isRunning() stays false and error() says why. SQL goes over a single libpq connection
 * opened on first use, admin calls go over HTTP with the service key, and reset() uses both:
 * faults are cleared first, then the tables are emptied.
 */
#include "local_backend.h"

#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <libpq-fe.h>
#include <stdexcept>

namespace tavelo::test {

struct LocalBackend::Connection {
    PGconn* conn = nullptr;
    ~Connection()
    {
        if (conn)
            PQfinish(conn);
    }
};

LocalBackend& LocalBackend::shared(Seed seed)
{
    // Built on the first call only: the seed of any later call is ignored, and the backend stops
    // when statics are destroyed at process exit.
    static LocalBackend backend(seed);
    return backend;
}

LocalBackend::LocalBackend(Seed seed)
{
    m_dataDir =
        scratchDir() + QStringLiteral("/backend-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(m_dataDir);
    m_process.setProgram(QStringLiteral(TAVELO_LOCAL_BACKEND_BIN));
    m_process.setArguments({QStringLiteral("--data"), m_dataDir, QStringLiteral("--port"),
                            QStringLiteral("0"), QStringLiteral("--seed"),
                            seed == Seed::Demo ? QStringLiteral("demo") : QStringLiteral("empty"),
                            QStringLiteral("--exit-on-stdin-eof"), QStringLiteral("--fast-unsafe")});
    // Error output goes straight to the test's own, so only standard output is read for the ready
    // line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("local backend did not start: ") + m_process.errorString();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // Waits for a whole line in 200 ms slices, up to 30 s, and gives up early if the process has
    // exited.
    while (!m_process.canReadLine() && timer.elapsed() < 30000 && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(200);
    if (!m_process.canReadLine()) {
        m_error = QStringLiteral("local backend printed no ready line");
        return;
    }
    const QJsonObject ready = QJsonDocument::fromJson(m_process.readLine()).object();
    m_url = ready.value(u"url").toString();
    m_anonKey = ready.value(u"anon_key").toString();
    m_serviceKey = ready.value(u"service_key").toString();
    m_pg = ready.value(u"pg").toString();
    m_staffEmail = ready.value(u"staff_email").toString();
    m_staffPassword = ready.value(u"staff_password").toString();
    m_ok = !m_url.isEmpty() && !m_anonKey.isEmpty() && !m_serviceKey.isEmpty() && !m_pg.isEmpty();
    if (!m_ok)
        m_error = QStringLiteral("local backend ready line is incomplete");
}

LocalBackend::~LocalBackend()
{
    // The database connection is closed before the process is asked to stop; terminate gets 10 s
    // before a kill.
    m_conn.reset();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

LocalBackend::Connection& LocalBackend::connection()
{
    if (!m_conn) {
        m_conn = std::make_unique<Connection>();
        m_conn->conn = PQconnectdb(m_pg.toUtf8().constData());
        if (PQstatus(m_conn->conn) != CONNECTION_OK)
            throw std::runtime_error(std::string("cannot connect to the test database: ") +
                                     PQerrorMessage(m_conn->conn));
    }
    return *m_conn;
}

namespace {
// Keeps each parameter's UTF-8 bytes alive in storage so the pointers in values stay valid through
// the call; a null QVariant becomes a null pointer, which libpq sends as SQL NULL. For {42,
// QVariant()} values is {"42", nullptr}.
struct Params {
    QList<QByteArray> storage;
    std::vector<const char*> values;
    explicit Params(const QVariantList& params)
    {
        for (const QVariant& p : params)
            storage.append(p.isNull() ? QByteArray() : p.toString().toUtf8());
        for (qsizetype i = 0; i < params.size(); ++i)
            values.push_back(params[i].isNull() ? nullptr : storage[i].constData());
    }
};
} // namespace

QList<QStringList> LocalBackend::query(const QString& sql, const QVariantList& params)
{
    Params p(params);
    // No parameter types are given, so the server infers them; the result is asked for in text
    // format (0).
    PGresult* res = PQexecParams(connection().conn, sql.toUtf8().constData(), int(p.values.size()), nullptr,
                                 p.values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(res);
    // A statement with rows and one without both count as success; otherwise the result is freed
    // before the SqlError, carrying the SQLSTATE when there is one, is thrown.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const std::string message = PQresultErrorMessage(res);
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        SqlError error("SQL failed: " + message, state ? QByteArray(state) : QByteArray());
        PQclear(res);
        throw error;
    }
    QList<QStringList> rows;
    for (int r = 0; r < PQntuples(res); ++r) {
        QStringList row;
        for (int c = 0; c < PQnfields(res); ++c)
            row.append(PQgetisnull(res, r, c) ? QString() : QString::fromUtf8(PQgetvalue(res, r, c)));
        rows.append(row);
    }
    PQclear(res);
    return rows;
}

void LocalBackend::exec(const QString& sql, const QVariantList& params)
{
    query(sql, params);
}

QString LocalBackend::scalar(const QString& sql, const QVariantList& params)
{
    const auto rows = query(sql, params);
    // The first cell of the first row; no rows or no columns give a null QString.
    return rows.isEmpty() || rows.first().isEmpty() ? QString() : rows.first().first();
}

void LocalBackend::truncateAll()
{
    // Parents first, in the order a read with embedded rows locks them. A read still under way
    // from the test before can hold a lock the TRUNCATE needs; PostgreSQL then ends one of the
    // two as a deadlock (40P01), and the TRUNCATE is simply run again.
    for (int attempt = 1;; ++attempt) {
        try {
            exec(QStringLiteral(
                "TRUNCATE orders, order_items, order_records, food_items, offers, app_settings"));
            return;
        } catch (const SqlError& e) {
            // Only a deadlock is retried, at most five attempts in all; any other error, or the
            // fifth deadlock, goes to the caller.
            if (e.sqlState != "40P01" || attempt == 5)
                throw;
        }
    }
}

void LocalBackend::reset()
{
    admin(QStringLiteral("faults"), QByteArray(), "DELETE");
    truncateAll();
}

QByteArray LocalBackend::admin(const QString& path, const QByteArray& jsonBody, const QByteArray& method)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(m_url + QStringLiteral("/__admin/") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("apikey", m_serviceKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + m_serviceKey.toUtf8());
    QNetworkReply* reply = manager.sendCustomRequest(request, method, jsonBody);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks in a local loop until the reply finishes or 10 s pass; a reply cut off by the timeout
    // has no status attribute, so status reads 0 and the call throws.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    if (status < 200 || status >= 300)
        throw std::runtime_error("admin request failed with status " + std::to_string(status));
    return body;
}

} // namespace tavelo::test
