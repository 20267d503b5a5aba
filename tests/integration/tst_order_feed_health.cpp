// Health of the live order feed against the local backend's fault route: a dropped Realtime
// socket, failed reads, reads that take too long, and the way back.
#include "admin/services/app_context.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/repos/order_repository.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using namespace tavelo;

namespace {

// What one watch told, in order: "list:<ids>", "healthy", "unhealthy".
struct Story {
    QStringList events;
    int joined = 0;
    void attach(OrderWatch* watch, QObject* context)
    {
        QObject::connect(watch, &OrderWatch::ordersDelivered, context, [this](const QList<Order>& orders) {
            QStringList ids;
            for (const Order& o : orders)
                ids.append(o.id());
            events.append(QStringLiteral("list:") + ids.join(QLatin1Char(',')));
        });
        QObject::connect(watch, &OrderWatch::healthChanged, context, [this](bool healthy) {
            events.append(healthy ? QStringLiteral("healthy") : QStringLiteral("unhealthy"));
        });
        QObject::connect(watch, &OrderWatch::channelJoined, context, [this] { ++joined; });
    }
    QStringList health() const { return events.filter(QRegularExpression(QStringLiteral("healthy$"))); }
};

} // namespace

class TestOrderFeedHealth : public test::BackendFixture {
    Q_OBJECT

    // On the connection the test made.
    static std::shared_ptr<OrderRepository> repo() { return test::context().orderRepository(); }

    // A watch that has its first list and has joined, with nothing to report.
    std::unique_ptr<OrderWatch> liveWatch(Story& story)
    {
        auto watch = repo()->liveActiveOrders().listen();
        story.attach(watch.get(), this);
        [&] {
            QTRY_COMPARE(story.joined, 1);
            QTRY_COMPARE(story.events.size(), 1);
        }();
        return watch;
    }

private slots:

    void openingIsHealthyWithoutAFlicker()
    {
        Story story;
        const auto watch = liveWatch(story);
        QVERIFY(watch->isHealthy());
        QCOMPARE(story.events, QStringList{"list:"}); // the first join is no outage
    }

    void droppedSocketUntilRejoined()
    {
        Story story;
        const auto watch = liveWatch(story);
        dropSockets();
        QTRY_COMPARE(story.health(), QStringList{"unhealthy"});
        QVERIFY(!watch->isHealthy());
        // Made while the socket is down: the rejoin's own read shows it, right as health returns.
        insertOrder(test::OrderRow("aaaa0001"));
        QTRY_COMPARE_WITH_TIMEOUT(story.health(), (QStringList{"unhealthy", "healthy"}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(story.events.last(), QStringLiteral("list:aaaa0001"), 1000);
        QVERIFY(watch->isHealthy());
    }

    void failedReadUntilOneSucceeds()
    {
        Story story;
        const auto watch = liveWatch(story);
        test::ConsoleCapture console;
        fault(R"({"table":"rpc/active_orders_by_id","status":503,"count":1})");
        insertOrder(test::OrderRow("bbbb0002")); // its read fails
        QTRY_COMPARE(story.health(), QStringList{"unhealthy"});
        QCOMPARE(console.startingWith(QStringLiteral("Unhandled error: ")).size(), 1);
        insertOrder(test::OrderRow("cccc0003")); // this one succeeds: the list and health come back together
        QTRY_COMPARE(story.health(), (QStringList{"unhealthy", "healthy"}));
        const qsizetype back = story.events.indexOf(QStringLiteral("healthy"));
        QVERIFY(story.events.at(back - 1).startsWith(QStringLiteral("list:")));
        QVERIFY(story.events.at(back - 1).contains(QStringLiteral("bbbb0002")));
    }

    void noReadForTenSeconds()
    {
        Story story;
        const auto watch = liveWatch(story);
        // Reads hang without failing, the marker's too; the socket stays up.
        fault(R"({"table":"rpc/active_orders_snapshot","delay_ms":13000})");
        fault(R"({"table":"rpc/active_orders_by_id","delay_ms":13000})");
        fault(R"({"table":"rpc/active_orders_marker","delay_ms":13000})");
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(story.health(), QStringList{"unhealthy"}, 12000);
        QVERIFY2(clock.elapsed() >= 9000, qPrintable(QString::number(clock.elapsed())));
        clearFaults();
        insertOrder(test::OrderRow("dddd0004"));
        QTRY_COMPARE_WITH_TIMEOUT(story.health(), (QStringList{"unhealthy", "healthy"}), 3000);
        QVERIFY(watch->isHealthy());
    }
};

QTEST_GUILESS_MAIN(TestOrderFeedHealth)
#include "tst_order_feed_health.moc"
