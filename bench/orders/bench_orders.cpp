// The console's side of the orders benchmark (bench/orders/bench.mjs runs it against the same
// local backend as the official JS client and prints both):
//
//   bench_orders latency URL SERVICE_KEY PG RUNS
//     a live feed (OrderWatch) on the active orders; RUNS times an order is inserted with SQL
//     and the time until the feed delivers a list holding it is taken.
//   bench_orders refresh URL SERVICE_KEY PG RUNS
//     RUNS reads of all active orders (fetchActiveOrdersFrom): interface-thread CPU from
//     request to delivered list, the model update (KeyedListModel), the whole process's CPU.
//   bench_orders memory URL SERVICE_KEY PG none|dropped|held
//     the resident size after no read, after a read whose list was let go, or while holding it.
//
// Prints one JSON object on stdout.
#include "core/keyed_list_model.h"
#include "core/repos/order_repository.h"
#include "platform/console.h"
#include "supabase/client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <libpq-fe.h>
#include <malloc.h>
#include <qcoro/qcorotask.h>

using namespace tavelo;

namespace {

double median(QList<double> xs)
{
    std::sort(xs.begin(), xs.end());
    return xs.isEmpty() ? 0 : xs[xs.size() / 2];
}

double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double residentMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toDouble() * 4096 / (1024.0 * 1024.0);
}

struct OrderKey {
    QString operator()(const Order& o) const { return o.id(); }
};
// The keyed diff the page applies, with a data() that shows the id only.
class OrderModel : public KeyedListModel<Order, OrderKey> {
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(rows().at(index.row()).id()) : QVariant();
    }
};

// Spins the event loop until done() or the timeout.
template <typename F> bool spinUntil(F done, int timeoutMs = 10000)
{
    // Blocks between events (the overload with a time limit would spin); the timer wakes the
    // loop now and then to check the time.
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(50);
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

int latency(const std::shared_ptr<supabase::Client>& client, PGconn* pg, int runs)
{
    auto watch = LiveActiveOrders(client).listen();
    bool joined = false;
    QStringList lastIds;
    QString waitingFor;
    double arrivedAt = -1;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(watch.get(), &OrderWatch::channelJoined, [&] { joined = true; });
    QObject::connect(watch.get(), &OrderWatch::ordersDelivered, [&](const QList<Order>& orders) {
        lastIds.clear();
        for (const Order& o : orders)
            lastIds.append(o.id());
        if (!waitingFor.isEmpty() && lastIds.contains(waitingFor) && arrivedAt < 0)
            arrivedAt = clock.nsecsElapsed() / 1e6;
    });
    if (!spinUntil([&] { return joined && !lastIds.isEmpty(); }))
        return 1;
    const int active = int(lastIds.size());
    QList<double> times;
    for (int i = 0; i < runs + 3; ++i) {
        const QByteArray id = "lat-cpp-" + QByteArray::number(i);
        waitingFor = QString::fromLatin1(id);
        arrivedAt = -1;
        const double start = clock.nsecsElapsed() / 1e6;
        const QByteArray sql = "INSERT INTO orders (id, customer_name, address, status) VALUES ('" + id +
                               "', 'bench', '[delivery] x', 'pending')";
        PQclear(PQexec(pg, sql.constData()));
        if (!spinUntil([&] { return arrivedAt >= 0; }))
            return 1;
        if (i >= 3)
            times.append(arrivedAt - start);
        // Back to the same number of active orders, and let the refreshes settle.
        PQclear(PQexec(pg, ("DELETE FROM orders WHERE id = '" + id + "'").constData()));
        spinUntil([&] { return !lastIds.contains(waitingFor); });
        spinUntil([] { return false; }, 150);
    }
    const QJsonObject out{{QStringLiteral("active"), active},
                          {QStringLiteral("runs"), runs},
                          {QStringLiteral("insert_to_list_ms"), median(times)}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

int refresh(const std::shared_ptr<supabase::Client>& client, int runs)
{
    QList<double> uiMs, wallMs, processMs, modelFirstMs, modelSameMs;
    int count = 0;
    for (int i = 0; i < runs + 3; ++i) {
        bool done = false;
        QList<Order> orders;
        const double ui0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double proc0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer wall;
        wall.start();
        auto run = [&]() -> QCoro::Task<void> {
            orders = co_await OrderRepository::fetchActiveOrdersFrom(client);
            done = true;
        };
        run();
        // The loop sleeps while the server works; only the interface thread's own CPU counts.
        spinUntil([&] { return done; }, 30000);
        const double ui1 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double proc1 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const double wall1 = wall.nsecsElapsed() / 1e6;
        count = int(orders.size());

        OrderModel fresh;
        double t0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        fresh.replace(orders);
        const double first = cpuMs(CLOCK_THREAD_CPUTIME_ID) - t0;
        t0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        fresh.replace(orders); // the usual refresh: nothing changed
        const double same = cpuMs(CLOCK_THREAD_CPUTIME_ID) - t0;
        if (i >= 3) {
            uiMs.append(ui1 - ui0);
            processMs.append(proc1 - proc0);
            wallMs.append(wall1);
            modelFirstMs.append(first);
            modelSameMs.append(same);
        }
    }

    const QJsonObject out{{QStringLiteral("orders"), count},
                          {QStringLiteral("runs"), runs},
                          {QStringLiteral("ui_thread_cpu_ms"), median(uiMs)},
                          {QStringLiteral("model_first_fill_ms"), median(modelFirstMs)},
                          {QStringLiteral("model_unchanged_ms"), median(modelSameMs)},
                          {QStringLiteral("process_cpu_ms"), median(processMs)},
                          {QStringLiteral("wall_ms"), median(wallMs)}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// One process per figure, so a figure is not the high-water mark of an earlier read.
// what: "none" (no read), "dropped" (read, list let go), "held" (read, list kept).
int memory(const std::shared_ptr<supabase::Client>& client, const QString& what)
{
    QList<Order> held;
    if (what != QLatin1String("none")) {
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            held = co_await OrderRepository::fetchActiveOrdersFrom(client);
            done = true;
        };
        run();
        spinUntil([&] { return done; }, 30000);
        if (what == QLatin1String("dropped"))
            held.clear();
    }
    malloc_trim(0);
    const QJsonObject out{{QStringLiteral("orders"), int(held.size())},
                          {QStringLiteral("rss_mib"), residentMiB()}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_orders latency|refresh|memory URL SERVICE_KEY PG RUNS|WHAT\n");
        return 2;
    }
    // The console lines are written as in the console, to a sink that drops them.
    Console::setSink([](const QString&) {});
    const QString mode = QString::fromUtf8(argv[1]);
    const auto client =
        supabase::Client::create(QUrl(QString::fromUtf8(argv[2])), QString::fromUtf8(argv[3]));
    const int runs = std::atoi(argv[5]);
    if (mode == QLatin1String("latency")) {
        PGconn* pg = PQconnectdb(argv[4]);
        if (PQstatus(pg) != CONNECTION_OK)
            return 1;
        const int rc = latency(client, pg, runs);
        PQfinish(pg);
        return rc;
    }
    if (mode == QLatin1String("memory"))
        return memory(client, QString::fromUtf8(argv[5]));
    return refresh(client, runs);
}
