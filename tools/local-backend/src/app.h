#pragma once

#include "catalog.h"
#include "faults.h"
#include "keys.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace lb {

struct Options {
    QString dataDir;
    quint16 port = 54321;
    QString seed = QStringLiteral("empty");
    double simulateSeconds = 0;
    qint64 maxRows = 1000; // rows per read at most, as a hosted project's db-max-rows; 0: no cap
    bool exitOnStdinEof = false;
    bool fastUnsafe = false;    // PostgreSQL without fsync (tests)
    int headTimeoutMs = 10'000; // a connection's time to send a whole request head
    // --add-staff: add this account to DIR, then stop (no serving).
    QString addStaffEmail;
    QString addStaffPassword;
};

class Cluster;
class PgPool;
class HttpServer;
class RestService;
class RealtimeService;
class StorageService;
class StorageCore;
class AdminService;
class AuthService;
class ChangeFeed;
class Simulator;
class RowVisibility;
struct HttpRequest;
struct HttpResponse;

// Starts the cluster and the services, prints the ready line, and takes everything down
// again in order when asked to stop.
class App : public QObject {
    Q_OBJECT
public:
    explicit App(Options options, QObject* parent = nullptr);
    ~App() override;

    // Everything up to the ready line; false with a reason when start-up fails.
    bool start(QString* error);
    void shutdown();
    // True when start() did all there was to do (--add-staff) and nothing is served.
    bool finishedEarly() const { return m_finishedEarly; }

private:
    void route(HttpRequest&& req, std::function<void(struct HttpResponse)> respond);
    std::optional<HttpResponse> refuseBeforeBody(const HttpRequest& head);
    bool addStaff(QString* error);
    void onDatabaseExit();

    Options m_options;
    std::optional<KeyStore> m_keys;
    std::unique_ptr<Cluster> m_cluster;
    CatalogCache m_catalog;
    FaultRegistry m_faults;
    std::unique_ptr<PgPool> m_pool;
    std::unique_ptr<StorageCore> m_storageCore;
    HttpServer* m_http = nullptr;
    RestService* m_rest = nullptr;
    RealtimeService* m_realtime = nullptr;
    StorageService* m_storage = nullptr;
    AdminService* m_admin = nullptr;
    std::unique_ptr<PgPool> m_authPool;
    AuthService* m_auth = nullptr;
    ChangeFeed* m_feed = nullptr;
    Simulator* m_simulator = nullptr;
    std::unique_ptr<RowVisibility> m_visibility;
    int m_databaseRestarts = 0;
    bool m_ready = false;
    bool m_down = false;
    bool m_finishedEarly = false;
};

} // namespace lb
