#pragma once

#include "catalog.h"
#include "pg.h"
#include "raw_json.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

class QSocketNotifier;

namespace lb {

// One committed row change, as the table triggers describe it.
struct ChangeEvent {
    QString schema;
    QString table;
    QString type; // INSERT, UPDATE, DELETE
    QString commitTimestamp;
    QByteArray record;    // to_jsonb(NEW) text, empty for DELETE
    QByteArray oldRecord; // primary key columns of OLD, empty for INSERT
    std::optional<RawJson> parsedRecord;
    std::optional<RawJson> parsedOld;
};

// LISTENs on its own connection, driven by a QSocketNotifier on the event loop. A change too
// big for a notification (8000 bytes) arrives as a reference into an outbox table and is read
// back before anything after it is delivered, so events keep their commit order. A lost
// connection (backend ended, cluster restarted) is opened and listened on again; since the
// changes made meanwhile are gone, the gap is reported once the feed runs again.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const ChangeEvent&)>;

    explicit ChangeFeed(QObject* parent = nullptr);
    ~ChangeFeed() override;

    bool start(const PgAddress& address, const QString& user, QString* error);
    void stop();
    void setSink(Sink sink) { m_sink = std::move(sink); }
    void setOnGap(std::function<void()> onGap) { m_onGap = std::move(onGap); }
    // The backend pid of the listening connection (0 when down), for tests through SQL.
    int backendPid() const { return m_conn ? PQbackendPID(m_conn) : 0; }

private:
    bool connectAndListen(QString* error);
    void lost(const QString& why);
    void retry();
    void onReadable();
    void pump();
    void deliver(const QByteArray& payload);

    PGconn* m_conn = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::deque<QByteArray> m_pending;
    bool m_fetching = false;
    Sink m_sink;
    std::function<void()> m_onGap;
    QByteArray m_conninfo;
    QTimer m_retry;
    int m_retryMs = 0;
};

// Whether a subscriber may see a change, asked the database the way the hosted service
// does: under the subscriber's role with its token's claims in request.jwt.claims, the
// role's SELECT privilege on the table and, for an inserted or updated row, whether it can
// select that row (row-level security) as it stands now. A deleted row is checked for the
// privilege only. Runs on its own connection, logged in as the server's login role.
class RowVisibility {
public:
    RowVisibility(PgAddress address, QString login, CatalogCache& catalog);
    bool visible(const QString& role, const QByteArray& claims, const ChangeEvent& ev);
    // Reads the catalogue again (a table created since it was read), on this connection.
    std::shared_ptr<const Catalog> reloadCatalog();

private:
    PgAddress m_address;
    QString m_login;
    CatalogCache& m_catalog;
    PgConn m_conn;
};

} // namespace lb
