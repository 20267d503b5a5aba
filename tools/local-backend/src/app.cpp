#include "app.h"

#include "admin_service.h"
#include "auth.h"
#include "auth_service.h"
#include "change_feed.h"
#include "cluster.h"
#include "http_server.h"
#include "log.h"
#include "pg_pool.h"
#include "raw_json.h"
#include "realtime_service.h"
#include "rest_service.h"
#include "routes.h"
#include "seeder.h"
#include "simulator.h"
#include "staff_accounts.h"
#include "storage_core.h"
#include "storage_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>

namespace lb {

namespace {
// Connections in the pool shared by REST, storage, the simulator and the table-update commands.
constexpr int kWorkers = 4;
constexpr int kAuthWorkers = 2;

// The 404 answer for any path routeOf does not place.
HttpResponse noRoute()
{
    return HttpResponse::json(404, QByteArrayLiteral("{\"message\":\"no Route matched with those values\"}"));
}

// Realtime is served over a websocket only.
HttpResponse upgradeExpected()
{
    return HttpResponse::json(400, QByteArrayLiteral("{\"message\":\"websocket upgrade expected\"}"));
}
} // namespace

// Only stores the options; nothing runs until start.
App::App(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

App::~App()
{
    // shutdown returns at once once m_down is set, so an earlier call makes this one do nothing.
    shutdown();
}

bool App::start(QString* error)
{
    // One clock times both the database step and the whole start, which is logged at ready.
    QElapsedTimer clock;
    clock.start();
    m_cluster = std::make_unique<Cluster>(m_options.dataDir, m_options.fastUnsafe);
    if (!m_cluster->prepare(error))
        return false;
    // The key files live next to the cluster; made on first start.
    m_keys = KeyStore::loadOrCreate(QDir(m_options.dataDir).absolutePath(), error);
    // Each failed step returns false with *error filled in by the callee. The destructor's
    // shutdown then stops whatever had already started.
    if (!m_keys)
        return false;
    if (!m_cluster->start(error))
        return false;
    logLine(
        QStringLiteral("database %1 in %2 ms")
            .arg(m_cluster->createdNow() ? QStringLiteral("created and started") : QStringLiteral("started"))
            .arg(clock.elapsed()));

    // Files live under DIR/storage. This is prepared before the add-staff branch because that
    // branch's seeder needs it too.
    m_storageCore =
        std::make_unique<StorageCore>(QDir(m_options.dataDir).absolutePath() + QStringLiteral("/storage"));
    if (!m_storageCore->prepare(error))
        return false;

    // Adding a staff account serves nothing, so it takes no port.
    const bool addStaffOnly = !m_options.addStaffEmail.isEmpty();
    // This branch never listens and never sets m_ready.
    if (addStaffOnly)
        return addStaff(error);

    // Listen first: the demo pictures' addresses need the real port.
    m_http = new HttpServer(this);
    m_http->setHeadTimeoutMs(m_options.headTimeoutMs);
    if (!m_http->listen(m_options.port, error)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(m_options.port).arg(*error);
        return false;
    }
    // The URL uses the port the server reports, not the option, and the seeder below receives it
    // for the picture addresses.
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_http->port());
    // The handler captures this; route answers 503 until m_ready is set at the end of start.
    m_http->setHandler(
        [this](HttpRequest&& req, Responder respond) { route(std::move(req), std::move(respond)); });
    m_http->setHeadFilter([this](const HttpRequest& head) {
        // Called with the head only. A refusal is logged here because route never sees that
        // request.
        std::optional<HttpResponse> refusal = refuseBeforeBody(head);
        if (refusal)
            logLine(QStringLiteral("%1 %2 -> %3 (before the body)")
                        .arg(QString::fromLatin1(head.method), QString::fromUtf8(head.path),
                             QString::number(refusal->status)));
        return refusal;
    });
    m_http->setUpgradeHandler(
        [this](const HttpRequest& head, QTcpSocket* socket) -> std::optional<HttpResponse> {
            // Same check as refuseBeforeBody: websocket upgrades get 503 until ready.
            if (!m_ready)
                return HttpResponse::json(503, QByteArrayLiteral("{\"message\":\"starting\"}"));
            const std::optional<Route> to = routeOf(head.path);
            // Only a realtime path reaches the realtime upgrade, and any other path gets noRoute's
            // 404. An empty result is logged as 101.
            std::optional<HttpResponse> refusal =
                to && to->service == Service::Realtime ? m_realtime->upgrade(head, socket) : noRoute();
            // The query is never logged: it carries the key.
            logLine(QStringLiteral("GET %1 (websocket) -> %2")
                        .arg(QString::fromUtf8(head.path),
                             refusal ? QString::number(refusal->status) : QStringLiteral("101")));
            return refusal;
        });

    const PgAddress address = m_cluster->address();
    std::optional<StaffAccount> staff;
    QByteArray dummyHash;
    {
        // This superuser connection lives only for this block, where it seeds, makes the staff
        // account, builds the dummy hash and loads the catalog.
        PgConn setup;
        if (!setup.open(address, Cluster::superuser(), error))
            return false;
        Seeder seeder(setup, *m_storageCore, baseUrl);
        if (!seeder.ensure(m_options.seed, error))
            return false;
        staff = ensureStaffAccount(setup, QDir(m_options.dataDir).absolutePath(), error);
        if (!staff)
            return false;
        // An empty hash counts as failure, with error filled in by makeDummyHash.
        dummyHash = makeDummyHash(setup, error);
        if (dummyHash.isEmpty())
            return false;
        auto catalog = Catalog::load(setup, error);
        if (!catalog)
            return false;
        // The catalog is stored where REST, realtime and row visibility, all created below, read
        // it.
        m_catalog.set(catalog);
        // removeOrphans returns a count, and 0 logs nothing.
        if (const int orphans = m_storageCore->removeOrphans(setup))
            logLine(QStringLiteral("removed %1 stored files no object points to").arg(orphans));
    }

    // Pool connections log in as authenticator, not as the superuser.
    m_pool = std::make_unique<PgPool>(address, QStringLiteral("authenticator"), kWorkers);
    if (!m_pool->start(error))
        return false;
    // Sign-ins wait on bcrypt; a pool of their own keeps them from holding up REST.
    m_authPool = std::make_unique<PgPool>(address, QStringLiteral("supabase_auth_admin"), kAuthWorkers);
    if (!m_authPool->start(error))
        return false;
    m_auth = new AuthService(*m_keys, *m_authPool, baseUrl, dummyHash, this);
    m_rest = new RestService(*m_keys, *m_pool, m_catalog, m_faults, this);
    m_rest->setMaxRows(m_options.maxRows);
    m_storage = new StorageService(*m_keys, *m_pool, *m_storageCore, m_faults, this);
    m_realtime = new RealtimeService(*m_keys, m_catalog, this);
    // RowVisibility opens its own connection as authenticator. Realtime calls it through the
    // callback below with the role, the claims and the event.
    m_visibility = std::make_unique<RowVisibility>(address, QStringLiteral("authenticator"), m_catalog);
    m_realtime->setVisibility([this](const QString& role, const QByteArray& claims, const ChangeEvent& ev) {
        return m_visibility->visible(role, claims, ev);
    });
    m_realtime->setCatalogReload([this] { return m_visibility->reloadCatalog(); });
    // Admin receives the two realtime actions as lambdas and holds no pointer to the realtime
    // service.
    m_admin = new AdminService(
        *m_keys, m_faults, [this] { return m_realtime->dropAll(); },
        [this](const QString& topic) { return m_realtime->closeTopic(topic); }, this);
    m_feed = new ChangeFeed(this);
    // Each change event from the feed goes to realtime, and so does each gap report.
    m_feed->setSink([this](const ChangeEvent& ev) { m_realtime->publish(ev); });
    m_feed->setOnGap([this] { m_realtime->reportGap(); });
    if (!m_feed->start(address, Cluster::superuser(), error))
        return false;
    // The simulator runs only for a positive number of seconds and uses the main pool.
    if (m_options.simulateSeconds > 0) {
        m_simulator = new Simulator(*m_pool, m_options.simulateSeconds, this);
        m_simulator->start();
    }
    // Set only after everything is up, so a database exit during start does not trigger this
    // restart.
    m_cluster->setOnUnexpectedExit([this] { onDatabaseExit(); });
    // From here on, the HTTP hooks stop answering 503.
    m_ready = true;

    // The one line on stdout. Keys and the staff password appear here and nowhere else.
    const QByteArray line = "{\"url\":" + jsonString(baseUrl) +
                            ",\"anon_key\":" + jsonString(QString::fromLatin1(m_keys->anonKey())) +
                            ",\"service_key\":" + jsonString(QString::fromLatin1(m_keys->serviceKey())) +
                            ",\"staff_email\":" + jsonString(staff->email) +
                            ",\"staff_password\":" + jsonString(staff->password) +
                            ",\"pg\":" + jsonString(address.conninfo(Cluster::superuser())) + "}\n";
    // Every value went through jsonString, so quotes or backslashes in the password or paths keep
    // the line valid JSON.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    logLine(QStringLiteral("ready at %1 after %2 ms").arg(baseUrl).arg(clock.elapsed()));
    return true;
}

bool App::addStaff(QString* error)
{
    PgConn setup;
    if (!setup.open(m_cluster->address(), Cluster::superuser(), error))
        return false;
    // A new DIR is made as any other (its schema, its seed, its own staff account) first.
    const QString baseUrl =
        QStringLiteral("http://127.0.0.1:%1").arg(m_options.port ? m_options.port : 54321);
    // With port 0 the URL assumes 54321, since nothing listens in this mode to report a real port.
    Seeder seeder(setup, *m_storageCore, baseUrl);
    if (!seeder.ensure(m_options.seed, error) ||
        !ensureStaffAccount(setup, QDir(m_options.dataDir).absolutePath(), error))
        return false;
    // created tells whether the email was new, and the log line below words the outcome to match.
    bool created = false;
    if (!addStaffAccount(setup, m_options.addStaffEmail, m_options.addStaffPassword, &created, error))
        return false;
    logLine(QStringLiteral("staff account %1 %2")
                .arg(m_options.addStaffEmail,
                     created ? QStringLiteral("added")
                             : QStringLiteral("already existed: password set, made staff")));
    // This marks that start returned true without serving anything.
    m_finishedEarly = true;
    return true;
}

void App::onDatabaseExit()
{
    // The cluster stop during shutdown also ends the process, and that exit must not be taken for
    // a crash.
    if (m_down)
        return;
    // Restarted once; a cluster that dies again has a problem a restart will not mend.
    if (m_databaseRestarts >= 1) {
        logLine(QStringLiteral("error: postgres stopped unexpectedly again; giving up (see its messages "
                               "above)"));
        QCoreApplication::exit(1);
        return;
    }
    // The counter is never reset, so a second unexpected exit at any later time ends the process
    // with status 1.
    ++m_databaseRestarts;
    logLine(QStringLiteral("postgres stopped unexpectedly; restarting it"));
    // The restart below blocks the event loop, so no request is served meanwhile.
    QString error;
    bool started = false;
    // Tries every 200 ms until 15 s have passed, so at most about 75 tries when each attempt fails
    // at once.
    QElapsedTimer clock;
    clock.start();
    // Backends of the dead postmaster may hold its shared memory for a moment.
    while (!started && clock.elapsed() < 15'000) {
        started = m_cluster->start(&error);
        if (!started)
            QThread::msleep(200);
    }
    if (!started) {
        // error holds only the message from the last try.
        logLine(QStringLiteral("error: cannot restart postgres: %1").arg(error));
        QCoreApplication::exit(1);
        return;
    }
    logLine(QStringLiteral("postgres restarted in %1 ms").arg(clock.elapsed()));
}

std::optional<HttpResponse> App::refuseBeforeBody(const HttpRequest& head)
{
    if (!m_ready)
        return HttpResponse::json(503, QByteArrayLiteral("{\"message\":\"starting\"}"));
    // A preflight passes unchecked and is answered in route.
    if (head.method == "OPTIONS")
        return std::nullopt;
    const std::optional<Route> to = routeOf(head.path);
    if (!to)
        return noRoute();
    switch (to->service) {
    case Service::Rest:
        // REST checks the token on the head alone, so a bad key is refused before any body is
        // read.
        if (const TokenCheck auth = authenticate(*m_keys, head); !auth.ok())
            return authErrorResponse(auth);
        return std::nullopt;
    case Service::Storage:
        // Reads may need no key (public objects); a body on one is read and ignored.
        if (head.method == "GET" || head.method == "HEAD")
            return std::nullopt;
        // Every other storage method goes through the storage service's own check of the head.
        return m_storage->refusal(head);
    case Service::Admin:
        return m_admin->refusal(head);
    case Service::Auth:
        return m_auth->refusal(head);
    case Service::Realtime:
        // A plain HTTP request on a realtime path gets 400, since realtime is served only through
        // the upgrade handler.
        return upgradeExpected();
    }
    // Reached only for a Service value the switch does not list.
    return noRoute();
}

void App::shutdown()
{
    if (m_down)
        return;
    // Set first, so onDatabaseExit ignores the cluster stop below and a second call returns at
    // once.
    m_down = true;
    m_ready = false;
    if (m_simulator)
        m_simulator->stop();
    // The order runs from the outside in: HTTP stops taking requests, realtime clients are closed,
    // the feed and both pools stop, and the database goes last.
    if (m_http)
        m_http->close();
    if (m_realtime)
        m_realtime->closeAll();
    if (m_feed)
        m_feed->stop();
    if (m_pool)
        m_pool->stop();
    if (m_authPool)
        m_authPool->stop();
    m_visibility.reset(); // its connection too: a smart shutdown waits for every client
    if (m_cluster)
        m_cluster->stop();
}

void App::route(HttpRequest&& req, Responder respond)
{
    // One log line per request: method, path (never the query: it may carry a key), status.
    auto timer = std::make_shared<QElapsedTimer>();
    // Held in a shared_ptr because the Responder is copied, and every copy must read the same
    // start time.
    timer->start();
    // Every path, including 503, OPTIONS and 404, answers through this wrapper, so each request
    // logs exactly one line with its time.
    Responder logged = [respond, timer, method = req.method, path = req.path](HttpResponse r) {
        // One arg() call: a path holds "%2B" and the like, which a chained arg() would fill.
        logLine(QStringLiteral("%1 %2 -> %3 (%4 ms)")
                    .arg(QString::fromLatin1(method), QString::fromUtf8(path), QString::number(r.status),
                         QString::number(double(timer->nsecsElapsed()) / 1e6, 'f', 1)));
        respond(std::move(r));
    };
    if (!m_ready)
        return logged(HttpResponse::json(503, QByteArrayLiteral("{\"message\":\"starting\"}")));
    if (req.method == "OPTIONS") {
        // CORS preflight, for browser-based tools.
        HttpResponse r{200, {}, {}};
        r.setHeader("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
        r.setHeader(
            "Access-Control-Allow-Headers",
            "authorization, x-client-info, apikey, content-type, prefer, accept-profile, content-profile, "
            "x-upsert, cache-control, x-retry-count");
        // Lets a browser reuse the preflight answer for an hour.
        r.setHeader("Access-Control-Max-Age", "3600");
        return logged(r);
    }
    const std::optional<Route> to = routeOf(req.path);
    if (!to)
        return logged(noRoute());
    switch (to->service) {
    case Service::Rest:
        return m_rest->handle(std::move(req), to->subPath, std::move(logged));
    case Service::Storage:
        return m_storage->handle(std::move(req), to->subPath, std::move(logged));
    case Service::Admin:
        // The admin service takes the request and responder by const reference, while the other
        // services take ownership.
        return m_admin->handle(req, to->subPath, logged);
    case Service::Auth:
        return m_auth->handle(std::move(req), to->subPath, std::move(logged));
    case Service::Realtime:
        return logged(upgradeExpected());
    }
}

} // namespace lb
