#include "change_feed.h"

#include "log.h"

#include <QSocketNotifier>

namespace lb {

namespace {
constexpr char kSeparator = '\x1e';
}

ChangeFeed::ChangeFeed(QObject* parent) : QObject(parent) {}

ChangeFeed::~ChangeFeed()
{
    stop();
}

bool ChangeFeed::start(const PgAddress& address, const QString& user, QString* error)
{
    const QByteArray info = address.conninfo(user).toUtf8();
    m_conn = PQconnectdb(info.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        return false;
    }
    PGresult* r = PQexec(m_conn, "LISTEN tavelo_changes");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) {
        *error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        return false;
    }
    m_notifier = new QSocketNotifier(PQsocket(m_conn), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChangeFeed::onReadable);
    return true;
}

void ChangeFeed::stop()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

void ChangeFeed::onReadable()
{
    if (!m_conn)
        return;
    if (!PQconsumeInput(m_conn)) {
        logLine(QStringLiteral("change feed connection lost: %1")
                    .arg(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
        m_notifier->setEnabled(false);
        return;
    }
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
    while (PGnotify* n = PQnotifies(m_conn)) {
        m_pending.emplace_back(n->extra);
        PQfreemem(n);
    }
    pump();
}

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
    if (m_sink)
        m_sink(ev);
}

} // namespace lb
