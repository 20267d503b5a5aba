// Interface-thread time from a delivered list of 1,000 active orders (5 lines each) to the
// updated ticket model: the page's keyed diff, with the console line per changed ticket.
// Medians of many runs; the floor is one full comparison of the two lists, which any diff that
// leaves unchanged rows alone has to do.
#include "admin/screens/orders/admin_home_screen.h"
#include "admin/services/app_context.h"
#include "platform/console.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tavelo;

namespace {

constexpr int kOrders = 1000;
constexpr int kLines = 5;

Order makeOrder(int n, OrderStatus status = OrderStatus::pending)
{
    QList<OrderItem> items;
    for (int i = 0; i < kLines; ++i)
        items.append(
            OrderItem(FoodItem(QString::number(100 + i), QStringLiteral("لحم بعجين %1").arg(i),
                               2500 + i * 250, QString(), QString(), QStringLiteral("Unknown"), true),
                      1 + i % 3));
    return Order(QStringLiteral("%1-7c1e-4d2a-9f00-%2")
                     .arg(n, 8, 16, QLatin1Char('0'))
                     .arg(n, 12, 10, QLatin1Char('0')),
                 QStringLiteral("زبون رقم %1").arg(n),
                 QStringLiteral("0770%1").arg(n, 7, 10, QLatin1Char('0')),
                 QStringLiteral("[delivery] حي الجامعة، شارع %1 GPS(33.3%1,44.4%1)").arg(n),
                 QStringLiteral("delivery"), status, items, 33.3 + n * 1e-4, 44.4 + n * 1e-4);
}

// A fresh list as a new read would build it: equal values, no shared data.
QList<Order> freshList(int first, int count, int changed = -1)
{
    QList<Order> out;
    out.reserve(count);
    for (int n = first + count - 1; n >= first; --n)
        out.append(makeOrder(n, n == changed ? OrderStatus::cooking : OrderStatus::pending));
    return out;
}

double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& measured)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        measured();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 51;
    int consoleLines = 0;
    Console::setSink([&](const QString&) { ++consoleLines; });

    // No backend connection: the page's feed ends at once, and lists are handed in as the feed
    // would deliver them.
    AppContext context;
    AdminHomeScreenState page(context);
    const QList<Order> base = freshList(0, kOrders);
    QList<Order> next;

    struct Case {
        const char* name;
        std::function<QList<Order>()> build;
    };
    const Case cases[] = {
        {"refresh, nothing changed",
         [] {
             return freshList(0, kOrders);
         }},
        {"refresh, one order changed",
         [] {
             return freshList(0, kOrders, 500);
         }},
        {"refresh, one new order on top, oldest gone",
         [] {
             return freshList(1, kOrders);
         }},
    };
    std::printf("%d orders x %d lines, median of %d runs (ms)\n", kOrders, kLines, runs);
    for (const Case& c : cases) {
        const double ms = medianMs(
            runs,
            [&] {
                page._onDelivered(base);
                next = c.build();
                consoleLines = 0;
            },
            [&] { page._onDelivered(next); });
        std::printf("  %-45s %7.3f  (%d ticket line%s)\n", c.name, ms, consoleLines,
                    consoleLines == 1 ? "" : "s");
    }
    // The parts: the ticket model's diff alone, and the page's record of the orders it has
    // called staff to.
    {
        OrderListModel model;
        model.replace(base);
        OrderListModel::Changes changes;
        const double ms = medianMs(
            runs, [&] { next = freshList(0, kOrders); }, [&] { changes = model.replace(next); });
        std::printf("  %-45s %7.3f  (%lld changed)\n", "of which the model's diff, nothing changed", ms,
                    qlonglong(changes.size()));
        NewOrderArrivals arrivals;
        arrivals.take(base);
        qsizetype called = 0;
        const double takeMs = medianMs(
            runs, [&] { next = freshList(0, kOrders); }, [&] { called = arrivals.take(next).size(); });
        std::printf("  %-45s %7.3f  (%lld new)\n", "arrivals lookup by id (the page skips it here)", takeMs,
                    qlonglong(called));
    }
    bool same = false;
    const double floorMs = medianMs(
        runs, [&] { next = freshList(0, kOrders); }, [&] { same = base == next; });
    std::printf("  %-45s %7.3f  (%s)\n", "floor: compare the two lists once", floorMs,
                same ? "equal" : "differ");
    Console::setSink({});
    return 0;
}
