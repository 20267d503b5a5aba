/*
 * Opens a libpq connection of its own, LISTENs on tavelo_changes, and lets a QSocketNotifier on
 * the event loop call onReadable whenever the socket has data. Notification payloads queue in
 * m_pending, and pump hands them out in arrival order. It pauses whenever the head is a reference
 * ("#" plus an outbox id) that must first be read back asynchronously, with m_fetching marking
 * that wait. A lost connection is closed and retried on a single-shot timer whose delay doubles up
 * to 2 s, and m_onGap runs after each successful reconnect. RowVisibility decides whether a
 * subscriber's role may see a change by asking the database on its own PgConn inside a transaction
 * that is rolled back.
 */
#include "change_feed.h"

#include "log.h"

#include <QSocketNotifier>

namespace lb {

namespace {
// Splits a payload into its three parts: header JSON, new record and old record.
constexpr char kSeparator = '\x1e';
}

ChangeFeed::ChangeFeed(QObject* parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ChangeFeed::retry);
}

ChangeFeed::~ChangeFeed()
{
    stop();
}

// Keeps the conninfo so that retry() reconnects with exactly the same settings.
bool ChangeFeed::start(const PgAddress& address, const QString& user, QString* error)
{
    // Named, so it can be told apart in pg_stat_activity.
    m_conninfo = address.conninfo(user).toUtf8() + " application_name=local-backend-change-feed";
    return connectAndListen(error);
}

// error must not be null. PQconnectdb blocks the calling thread until it connects or fails. On any
// failure, m_conn is null and no notifier exists.
bool ChangeFeed::connectAndListen(QString* error)
{
    m_conn = PQconnectdb(m_conninfo.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        return false;
    }
    routeNoticesToLog(m_conn);
    PGresult* r = PQexec(m_conn, "LISTEN tavelo_changes");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) {
        *error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        return false;
    }
    m_notifier = new QSocketNotifier(PQsocket(m_conn), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChangeFeed::onReadable);
    return true;
}

void ChangeFeed::stop()
{
    m_retry.stop();
    m_sink = nullptr;
    m_onGap = nullptr;
    delete m_notifier;
    m_notifier = nullptr;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

// Runs from onReadable, which is inside the notifier's activated signal, so the notifier is
// disabled and deleted later rather than at once. Retries start at 100 ms.
void ChangeFeed::lost(const QString& why)
{
    logLine(QStringLiteral("change feed connection lost (%1); listening again as soon as possible").arg(why));
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    PQfinish(m_conn);
    m_conn = nullptr;
    // Whatever was waiting (a large change to read back) went with the connection.
    m_pending.clear();
    m_fetching = false;
    m_retryMs = 100;
    m_retry.start(m_retryMs);
}

// On failure the delay doubles: 100, 200, 400, 800, 1600, then 2000 ms for every later attempt.
// m_onGap runs only after a reconnect, never after the first start().
void ChangeFeed::retry()
{
    QString error;
    if (!connectAndListen(&error)) {
        m_retryMs = std::min(m_retryMs * 2, 2000);
        m_retry.start(m_retryMs);
        return;
    }
    logLine(QStringLiteral("change feed listening again"));
    if (m_onGap)
        m_onGap();
}

// PQconsumeInput has to run first, so that both the pending query result and any new notifications
// become readable.
void ChangeFeed::onReadable()
{
    if (!m_conn)
        return;
    if (!PQconsumeInput(m_conn) || PQstatus(m_conn) == CONNECTION_BAD) {
        lost(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        return;
    }
    // The outbox answer is taken only once libpq holds all of it, and PQgetResult is drained until
    // null so the connection is free for the next query. The queue's head is still the '#' entry
    // being fetched, so it is overwritten with the payload, or dropped when no single row came
    // back.
    if (m_fetching && !PQisBusy(m_conn)) {
        QByteArray payload;
        bool found = false;
        while (PGresult* r = PQgetResult(m_conn)) {
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
                payload = QByteArray(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0));
                found = true;
            }
            PQclear(r);
        }
        m_fetching = false;
        if (found) {
            m_pending.front() = payload;
        } else {
            logLine(QStringLiteral("a large change could not be read back; dropped"));
            m_pending.pop_front();
        }
    }
    // New notifications are queued behind the entry being fetched, which keeps them in commit
    // order.
    while (PGnotify* n = PQnotifies(m_conn)) {
        m_pending.emplace_back(n->extra);
        PQfreemem(n);
    }
    pump();
}

// Delivers from the front until it meets a reference. For a reference, it sends the DELETE ...
// RETURNING and leaves the entry at the head until onReadable brings the answer. Deleting the row
// also means each outbox row is read only once.
void ChangeFeed::pump()
{
    while (!m_pending.empty() && !m_fetching) {
        const QByteArray head = m_pending.front();
        if (head.startsWith('#')) {
            const QByteArray id = head.mid(1);
            const char* values[] = {id.constData()};
            if (!PQsendQueryParams(m_conn, "DELETE FROM _realtime.outbox WHERE id = $1 RETURNING payload", 1,
                                   nullptr, values, nullptr, nullptr, 0)) {
                logLine(QStringLiteral("cannot read a large change back; dropped"));
                m_pending.pop_front();
                continue;
            }
            m_fetching = true;
            return;
        }
        m_pending.pop_front();
        deliver(head);
    }
}

// A payload without exactly three parts, or whose header is not a JSON object, is dropped
// silently. Empty record parts are left unparsed.
void ChangeFeed::deliver(const QByteArray& payload)
{
    const QList<QByteArray> parts = payload.split(kSeparator);
    if (parts.size() != 3)
        return;
    const auto head = parseRawJson(parts[0]);
    if (!head || !head->isObject())
        return;
    ChangeEvent ev;
    auto text = [&](const char* key) {
        const RawJson* v = head->member(QLatin1String(key));
        return v ? v->string : QString();
    };
    ev.schema = text("schema");
    ev.table = text("table");
    ev.type = text("type");
    ev.commitTimestamp = text("commit_timestamp");
    ev.record = parts[1];
    ev.oldRecord = parts[2];
    if (!ev.record.isEmpty())
        ev.parsedRecord = parseRawJson(ev.record);
    if (!ev.oldRecord.isEmpty())
        ev.parsedOld = parseRawJson(ev.oldRecord);
    // After stop() the sink is null, so nothing is delivered.
    if (m_sink)
        m_sink(ev);
}

// m_conn opens lazily, on the first check or reload.
RowVisibility::RowVisibility(PgAddress address, QString login, CatalogCache& catalog)
    : m_address(std::move(address)), m_login(std::move(login)), m_catalog(catalog)
{
}

// When the connection cannot be opened, it returns the cached catalogue unchanged.
std::shared_ptr<const Catalog> RowVisibility::reloadCatalog()
{
    if (!m_conn.healthy() && !m_conn.open(m_address, m_login, nullptr))
        return m_catalog.get();
    return m_catalog.reload(m_conn);
}

// service_role gets true without any query. Any schema other than public gets false, as does an
// unreachable database. An unknown table triggers one catalogue reload before the change is
// refused.
bool RowVisibility::visible(const QString& role, const QByteArray& claims, const ChangeEvent& ev)
{
    if (role == QLatin1String("service_role"))
        return true; // bypasses row-level security and holds every privilege here
    if (ev.schema != QLatin1String("public"))
        return false;
    if (!m_conn.healthy() && !m_conn.open(m_address, m_login, nullptr))
        return false;
    auto catalog = m_catalog.get();
    if (!catalog->table(ev.table))
        catalog = m_catalog.reload(m_conn); // created after the catalogue was read
    const Table* table = catalog->table(ev.table);
    if (!table)
        return false;
    const QByteArray qualified = "\"public\"." + quoteIdent(table->name);
    QByteArray sql;
    std::vector<PgParam> params;
    // A DELETE, an empty record, or a table with no primary key gets a privilege-only check.
    // Otherwise the new record's primary key, cast through jsonb_populate_record into the table's
    // row type, must match a row the role can select. Identifiers come from the catalogue and are
    // quoted, and the record is passed as a parameter.
    if (ev.type == QLatin1String("DELETE") || ev.record.isEmpty() || table->primaryKey.isEmpty()) {
        sql = "SELECT has_table_privilege($1::text, 'SELECT')";
        params = {qualified};
    } else {
        QList<QByteArray> mine, theirs;
        for (const QString& k : table->primaryKey) {
            mine << "\"x\"." + quoteIdent(k);
            theirs << "\"r\"." + quoteIdent(k);
        }
        sql = "SELECT has_table_privilege($1::text, 'SELECT') AND EXISTS (SELECT 1 FROM " + qualified +
              " AS \"x\" WHERE (" + mine.join(", ") + ") = (SELECT " + theirs.join(", ") +
              " FROM jsonb_populate_record(NULL::" + qualified + ", $2::jsonb) AS \"r\"))";
        params = {qualified, ev.record};
    }
    bool seen = false;
    // As the subscriber, in a transaction that only reads and is always undone.
    if (!m_conn.begin() &&
        !m_conn.run("SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                    "set_config('statement_timeout', '2000', true)",
                    {role.toUtf8(), claims.isEmpty() ? QByteArray("{}") : claims})) {
        // The role, the claims and a 2000 ms statement timeout are set with set_config(..., true),
        // so they last only until the transaction ends. seen is true only for a single row whose
        // text is "t". An error is logged, and seen stays false.
        PgResult r = m_conn.execParams(sql, params);
        seen = r.ok() && r.rows() == 1 && r.bytes(0, 0) == "t";
        if (!r.ok())
            logLine(QStringLiteral("realtime: cannot check who may see a change: %1")
                        .arg(r.error(m_conn.raw()).message));
    }
    // Rolls back whenever the connection is still healthy, failed checks included, so the next
    // check does not start inside a transaction.
    if (m_conn.healthy())
        m_conn.run("ROLLBACK");
    return seen;
}

} // namespace lb
