// The active orders page's state against the local backend: the live list, the console line per
// ticket, accept/complete/reject end to end with their notices, refused changes, a page left
// mid-action, stale reloads, and the route through the URL opener double.
#include "admin/screens/orders/admin_home_screen.h"
#include "admin/services/app_context.h"
#include "admin/services/notices.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "fakes.h"
#include "home_page.h"
#include "supabase/backend_error.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavelo;

namespace {
QStringList ids(const QList<Order>& orders)
{
    QStringList out;
    for (const Order& o : orders)
        out.append(o.id());
    return out;
}
QStringList ticketLines(const test::ConsoleCapture& console)
{
    // The page's own lines ("طلب {id}: ..."), not the repository's ("طلب: id=...").
    return console.startingWith(QStringLiteral("طلب "));
}
} // namespace

class TestHomeScreen : public test::BackendFixture {
    Q_OBJECT

    // The orders here have a phone and an address, no total yet, and were placed that long ago.
    static test::OrderRow order(const QString& id, const QString& name, const QVariant& type, int ageSeconds)
    {
        return test::OrderRow(id)
            .customer(name)
            .phone(QStringLiteral("0770 123 4567"))
            .address(QStringLiteral("Street 5"))
            .type(type)
            .total(0)
            .placedSecondsAgo(ageSeconds);
    }
    // Each line's food id is its name.
    void insertLine(const QString& orderId, const QString& name, const QString& price, int quantity)
    {
        BackendFixture::insertLine(orderId, name, price, quantity, name);
    }

private slots:
    void init()
    {
        BackendFixture::init();
        insertOrder(order("a1b2c3d4-old", "Old", "takeaway", 300));
        insertOrder(order("e5f6a7b8-mid", "Mid", QVariant(), 200)
                        .status(QStringLiteral("cooking"))
                        .position(33.3, 44.4));
        insertOrder(order("c9d0e1f2-new", "New", "delivery", 100));
        insertLine("c9d0e1f2-new", "Pizza", "2500", 2);
        insertLine("c9d0e1f2-new", "Tea", "12.5", 1);
    }

    void emptyUntilTheFeedDelivers()
    {
        AdminHomeScreenState page(test::context());
        QVERIFY(page.isEmpty());
        QSignalSpy empty(&page, &AdminHomeScreenState::emptyChanged);
        QTRY_COMPARE_WITH_TIMEOUT(ids(page.currentOrders()),
                                  QStringList({"c9d0e1f2-new", "e5f6a7b8-mid", "a1b2c3d4-old"}), 10000);
        QVERIFY(!page.isEmpty());
        QCOMPARE(empty.size(), 1);
        const OrderListModel* model = page.orders();
        QCOMPARE(model->data(model->index(0), OrderListModel::TotalTextRole).toString(),
                 QStringLiteral("5012.5 IQD"));
    }

    void oneLinePerNewOrChangedTicket()
    {
        test::ConsoleCapture console;
        auto page = test::shownHomePage();
        QCOMPARE(ticketLines(console),
                 QStringList({QStringLiteral("طلب c9d0e1f2-new: نوع=delivery, lat=null, long=null"),
                              QStringLiteral("طلب e5f6a7b8-mid: نوع=null, lat=33.3, long=44.4"),
                              QStringLiteral("طلب a1b2c3d4-old: نوع=takeaway, lat=null, long=null")}));
        console.clear();
        // A change elsewhere reads that order; only its ticket is redone.
        backend().exec(QStringLiteral("UPDATE orders SET status = 'cooking' WHERE id = 'a1b2c3d4-old'"));
        QTRY_VERIFY_WITH_TIMEOUT(page->currentOrders().at(2).status() == OrderStatus::cooking, 10000);
        QCOMPARE(ticketLines(console),
                 QStringList({QStringLiteral("طلب a1b2c3d4-old: نوع=takeaway, lat=null, long=null")}));
        // A read that finds nothing new (a write that changes no value): no line at all.
        console.clear();
        backend().exec(QStringLiteral("UPDATE orders SET status = status"));
        QTRY_VERIFY_WITH_TIMEOUT(!console.startingWith(QStringLiteral("📊")).isEmpty(), 6000);
        QTest::qWait(300); // negative check: no line comes late either
        QCOMPARE(ticketLines(console), QStringList());
    }

    void actionsEndToEnd_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("position"); // where the ticket stood
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("statusAfter");
        QTest::addColumn<QString>("records");
        QTest::newRow("accept") << "approve" << 0 << "c9d0e1f2-new"
                                << "جاري التحضير 👨🍳"
                                << "cooking"
                                << "0";
        QTest::newRow("complete") << "complete" << 1 << "e5f6a7b8-mid"
                                  << "تم تسليم الطلب ✅"
                                  << "gone"
                                  << "1";
        QTest::newRow("reject") << "cancel" << 2 << "a1b2c3d4-old"
                                << "تم الإلغاء ❌"
                                << "gone"
                                << "0";
    }
    void actionsEndToEnd()
    {
        QFETCH(QString, action);
        QFETCH(int, position);
        QFETCH(QString, id);
        QFETCH(QString, notice);
        QFETCH(QString, statusAfter);
        QFETCH(QString, records);
        auto page = test::shownHomePage();
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        test::ConsoleCapture console;
        QCOMPARE(page->currentOrders().at(position).id(), id);
        bool done = false;
        if (action == u"approve")
            done = tavelo::waitFor(page->_approve(id));
        else if (action == u"complete")
            done = tavelo::waitFor(page->_complete(id));
        else
            done = tavelo::waitFor(page->_cancel(id));
        QVERIFY(done);
        QCOMPARE(status(id), statusAfter);
        QCOMPARE(count(QStringLiteral("order_records WHERE id = $1"), {id}), records);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), notice);
        QCOMPARE(notices.first().at(1).toInt(), 4000);
        // The order was read again (alone) and is shown as it is now.
        QVERIFY(console.contains(
            QStringLiteral("📊 تم جلب %1 طلب من قاعدة البيانات").arg(statusAfter == u"gone" ? 0 : 1)));
        if (statusAfter == u"gone")
            QVERIFY(!ids(page->currentOrders()).contains(id));
        else
            QCOMPARE(page->currentOrders().at(position).status(), OrderStatus::cooking);
    }

    void failedActionsAreShown_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("fault"); // "" for an order that is gone meanwhile
        QTest::addColumn<QString>("notice");
        // Both runs of the change fail (the service key makes setStatus try twice).
        QTest::newRow("accept refused")
            << "approve"
            << "c9d0e1f2-new"
            << QByteArray(R"({"table":"orders","method":"PATCH","status":503,"message":"down"})")
            << "تعذر قبول الطلب #c9d0e1";
        QTest::newRow("accept of an order that is gone")
            << "approve"
            << "c9d0e1f2-new" << QByteArray() << "تعذر قبول الطلب #c9d0e1";
        QTest::newRow("complete refused")
            << "complete"
            << "e5f6a7b8-mid" << QByteArray(R"({"table":"rpc/complete_order","status":503,"message":"down"})")
            << "تعذر إكمال الطلب #e5f6a7";
        QTest::newRow("reject refused")
            << "cancel"
            << "a1b2c3d4-old" << QByteArray(R"({"table":"rpc/reject_order","status":503,"message":"down"})")
            << "تعذر رفض الطلب #a1b2c3";
    }
    void failedActionsAreShown()
    {
        QFETCH(QString, action);
        QFETCH(QString, id);
        QFETCH(QByteArray, fault);
        QFETCH(QString, notice);
        auto page = test::shownHomePage();
        const Order before = *std::find_if(page->currentOrders().begin(), page->currentOrders().end(),
                                           [&](const Order& o) { return o.id() == id; });
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        if (fault.isEmpty()) {
            // Another console took it: the page still shows it when staff press.
            backend().exec(QStringLiteral("DELETE FROM order_items WHERE order_id = $1"), {id});
            backend().exec(QStringLiteral("DELETE FROM orders WHERE id = $1"), {id});
        } else {
            backend().admin(QStringLiteral("faults/rest"), fault);
        }
        test::ConsoleCapture console;
        bool done = true;
        if (action == u"approve")
            done = tavelo::waitFor(page->_approve(id));
        else if (action == u"complete")
            done = tavelo::waitFor(page->_complete(id));
        else
            done = tavelo::waitFor(page->_cancel(id));
        QVERIFY(!done);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), notice);
        QCOMPARE(notices.first().at(1).toInt(), 4000);
        // The reason on the console; the ticket as the database holds it after the reload.
        const QStringList reasons =
            console.startingWith(QStringLiteral("❌ ") + notice + QStringLiteral(": "));
        QCOMPARE(reasons.size(), 1);
        QVERIFY2(reasons.first().contains(fault.isEmpty() ? QStringLiteral("not_changed")
                                                          : QStringLiteral("down")),
                 qPrintable(reasons.first()));
        QVERIFY(console.startingWith(QStringLiteral("📊 تم جلب")).size() >= 1);
        const QStringList shown = ids(page->currentOrders());
        if (fault.isEmpty()) {
            QVERIFY(!shown.contains(id));
        } else {
            QVERIFY(shown.contains(id));
            QCOMPARE(status(id), before.status() == OrderStatus::cooking ? QStringLiteral("cooking")
                                                                         : QStringLiteral("pending"));
            QCOMPARE(count(QStringLiteral("order_items WHERE order_id = $1"), {id}),
                     QString::number(before.items().size()));
        }
    }

    void failedReloadLeavesTheListAsItWas()
    {
        auto page = test::shownHomePage();
        const QList<Order> before = page->currentOrders();
        fault(R"({"table":"rpc/active_orders_snapshot","status":503,"count":1})");
        QSignalSpy shown(page.get(), &AdminHomeScreenState::ordersShown);
        backend().exec(QStringLiteral("UPDATE orders SET status = 'cooking' WHERE id = 'c9d0e1f2-new'"));
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(page->_loadOrders()));
        QCOMPARE(page->currentOrders(), before);
        QCOMPARE(page->isUnknown(), false);
    }

    void unknownUntilAListArrives_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refused");
        QTest::newRow("outage") << 503 << false;
        QTest::newRow("key or session refused") << 401 << true;
    }
    void unknownUntilAListArrives()
    {
        QFETCH(int, status);
        QFETCH(bool, refused);
        // An outage before the first list: the page must not say there are no orders; nor
        // call a refusal an outage.
        fault(QStringLiteral(R"({"table":"rpc/active_orders_snapshot","status":%1})").arg(status).toUtf8());
        AdminHomeScreenState page(test::context());
        QSignalSpy unknown(&page, &AdminHomeScreenState::unknownChanged);
        QVERIFY(unknown.wait(10000));
        QTRY_VERIFY(page.isUnknown());
        QCOMPARE(page.isRefused(), refused);
        QVERIFY(page.isEmpty());
        backend().admin(QStringLiteral("faults/rest"), QByteArray(), "DELETE");
        QTRY_COMPARE_WITH_TIMEOUT(page.currentOrders().size(), 3, 6000);
        QVERIFY(!page.isUnknown());
        QVERIFY(!page.isRefused());
    }

    void badRowIsATicketOfItsOwn()
    {
        insertOrder(order("bad0bad0-gps", "Broken", "delivery", 50));
        backend().exec(QStringLiteral(
            "UPDATE orders SET address = '[delivery] GPS(1.2.3,44.36)' WHERE id = 'bad0bad0-gps'"));
        test::ConsoleCapture console;
        auto page = test::shownHomePage();
        QCOMPARE(ids(page->currentOrders()),
                 QStringList({"bad0bad0-gps", "c9d0e1f2-new", "e5f6a7b8-mid", "a1b2c3d4-old"}));
        QVERIFY(!page->currentOrders().first().isReadable());
        QVERIFY(page->currentOrders().at(1).isReadable());
        QCOMPARE(console.startingWith(QStringLiteral("⚠️ تعذر قراءة الطلب bad0bad0-gps: "))
                     .size(),
                 1);
        QCOMPARE(page->connection(), AdminHomeScreenState::ConnectionOk);
        // A new order still arrives, and the bad one can be rejected.
        insertOrder(order("f1f1f1f1-next", "Next", "takeaway", 0));
        QTRY_COMPARE_WITH_TIMEOUT(page->currentOrders().first().id(), QStringLiteral("f1f1f1f1-next"), 6000);
        QVERIFY(tavelo::waitFor(page->_cancel(QStringLiteral("bad0bad0-gps"))));
        QVERIFY(!ids(page->currentOrders()).contains(QStringLiteral("bad0bad0-gps")));
        QCOMPARE(page->connection(), AdminHomeScreenState::ConnectionOk);
    }

    void readsNeverStarveActions()
    {
        auto page = test::shownHomePage();
        test::ConsoleCapture console;
        // Every read of the orders is slow; six orders arrive at once. The first rule, used once,
        // tells when the first of their reads has reached the backend.
        fault(R"({"table":"rpc/active_orders_by_id","delay_ms":2500,"count":1})");
        fault(R"({"table":"rpc/active_orders_by_id","delay_ms":2500})");
        fault(R"({"table":"rpc/active_orders_snapshot","delay_ms":2500})");
        for (int i = 0; i < 6; ++i)
            insertOrder(order(QStringLiteral("burst%1-000").arg(i), "Burst", "takeaway", 0));
        QTRY_COMPARE(armedRestFaults(), 2); // a read is under way
        page->approve(QStringLiteral("a1b2c3d4-old"));
        // The accept reaches the database long before the reads end: it waits behind none.
        QTRY_COMPARE_WITH_TIMEOUT(status(QStringLiteral("a1b2c3d4-old")), QStringLiteral("cooking"), 2000);
        QCOMPARE(console.startingWith(QStringLiteral("📊")).size(), 0);
        // One read ran, one waited behind it: the first to end is alone.
        QTRY_COMPARE_WITH_TIMEOUT(console.startingWith(QStringLiteral("📊")).size(), 1, 5000);
        QTest::qWait(1000); // negative check: no second read ends beside it
        QCOMPARE(console.startingWith(QStringLiteral("📊")).size(), 1);
        // The read after it shows everything, the accept included.
        QTRY_COMPARE_WITH_TIMEOUT(page->currentOrders().size(), 9, 6000);
        backend().admin(QStringLiteral("faults/rest"), QByteArray(), "DELETE");
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(page->currentOrders().begin(), page->currentOrders().end(),
                                             [](const Order& o) {
                                                 return o.id() == u"a1b2c3d4-old" &&
                                                        o.status() == OrderStatus::cooking;
                                             }),
                                 6000);
    }

    void noOlderStateAfterANewerOne()
    {
        auto page = test::shownHomePage();
        QStringList seen; // the order's status in every list shown
        connect(page.get(), &AdminHomeScreenState::ordersShown, this, [&] {
            for (const Order& o : page->currentOrders())
                if (o.id() == u"c9d0e1f2-new")
                    seen.append(orderStatusText(o.status()));
        });
        // A read started by a change is slow; the accept and its reload come while it runs.
        fault(R"({"table":"rpc/active_orders_by_id","delay_ms":1500,"count":1})");
        backend().exec(
            QStringLiteral("UPDATE orders SET customer_name = 'Renamed' WHERE id = 'e5f6a7b8-mid'"));
        QTRY_COMPARE(armedRestFaults(), 0); // the slow read is under way
        QVERIFY(tavelo::waitFor(page->_approve(QStringLiteral("c9d0e1f2-new"))));
        QCOMPARE(seen.last(), QStringLiteral("OrderStatus.cooking"));
        QTest::qWait(500); // negative check: no older state follows
        QCOMPARE(seen.last(), QStringLiteral("OrderStatus.cooking"));
        QVERIFY(!seen.mid(seen.indexOf(QStringLiteral("OrderStatus.cooking")))
                     .contains(QStringLiteral("OrderStatus.pending")));
    }

    void heldLayoutKeepsTicketsInPlace()
    {
        auto page = test::shownHomePage();
        page->setHoldLayout(true);
        QSignalSpy waiting(page.get(), &AdminHomeScreenState::waitingCountChanged);
        insertOrder(order("0new0new-held", "Held", "dinein", 0));
        QVERIFY(waiting.wait(6000));
        QCOMPARE(page->waitingCount(), 1);
        QCOMPARE(ids(page->currentOrders()), QStringList({"c9d0e1f2-new", "e5f6a7b8-mid", "a1b2c3d4-old"}));
        // A change to a ticket already shown still shows at once.
        backend().exec(QStringLiteral("UPDATE orders SET status = 'cooking' WHERE id = 'a1b2c3d4-old'"));
        QTRY_COMPARE_WITH_TIMEOUT(page->currentOrders().at(2).status(), OrderStatus::cooking, 6000);
        QCOMPARE(page->currentOrders().size(), 3);
        page->setHoldLayout(false);
        QCOMPARE(ids(page->currentOrders()),
                 QStringList({"0new0new-held", "c9d0e1f2-new", "e5f6a7b8-mid", "a1b2c3d4-old"}));
        QCOMPARE(page->waitingCount(), 0);
    }

    void pageLeftDuringAnAction()
    {
        auto page = test::shownHomePage();
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        fault(R"({"table":"orders","method":"PATCH","delay_ms":800,"count":1})");
        test::ConsoleCapture console;
        page->approve(QStringLiteral("c9d0e1f2-new"));
        page.reset(); // another page is chosen while the change is under way
        QTRY_COMPARE_WITH_TIMEOUT(status(QStringLiteral("c9d0e1f2-new")), QStringLiteral("cooking"), 5000);
        QTest::qWait(300); // negative check: no notice for a page that is gone
        QCOMPARE(notices.size(), 0);
        QVERIFY(console.startingWith(QStringLiteral("Unhandled error")).isEmpty());
    }

    void olderReloadIsDropped()
    {
        auto page = test::shownHomePage();
        // The first reload's read is held back; a second one, started later, sees a new order.
        fault(R"({"table":"rpc/active_orders_snapshot","delay_ms":1500,"count":1})");
        QCoro::Task<void> slow = page->_loadOrders();
        insertOrder(order("f0f0f0f0-newest", "Newest", "dinein", 0));
        tavelo::waitFor(page->_loadOrders());
        QCOMPARE(page->currentOrders().first().id(), QStringLiteral("f0f0f0f0-newest"));
        tavelo::waitFor(std::move(slow));
        QCOMPARE(page->currentOrders().first().id(), QStringLiteral("f0f0f0f0-newest"));
        QCOMPARE(page->currentOrders().size(), 4);
    }

    void trackAsksInOrderAndOpensTheFirstThatCan_data()
    {
        QTest::addColumn<QString>("openable"); // scheme the platform can open, "" for none
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("opened");
        // Nothing could open any address: staff are told, not left with a dead button.
        QTest::addColumn<QStringList>("notices");
        const QStringList none;
        const QStringList noMap{
            QStringLiteral("تعذر فتح الخريطة: لا يوجد تطبيق خرائط أو متصفح لفتح العنوان")};
        const QString nav = QStringLiteral("google.navigation:q=33.3,44.4");
        const QString app = QStringLiteral("comgooglemaps://?daddr=33.3,44.4&directionsmode=driving");
        const QString web = QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=33.3,44.4");
        QTest::newRow("map application") << "google.navigation" << 1 << nav << none;
        QTest::newRow("its own scheme") << "comgooglemaps" << 2 << app << none;
        QTest::newRow("browser") << "https" << 3 << web << none;
        QTest::newRow("nothing") << "" << 3 << "" << noMap;
    }
    void trackAsksInOrderAndOpensTheFirstThatCan()
    {
        QFETCH(QString, openable);
        QFETCH(int, asked);
        QFETCH(QString, opened);
        QFETCH(QStringList, notices);
        test::FakeUrlLauncher launcher;
        test::Installed<UrlLauncher> installed(&launcher, &Platform::setUrlLauncher);
        launcher.openable = [&](const QUrl& url) {
            return url.scheme() == openable;
        };
        auto page = test::shownHomePage();
        QCOMPARE(page->currentOrders().at(1).id(), QStringLiteral("e5f6a7b8-mid"));
        QSignalSpy shownNotices(&test::context().notices(), &Notices::requested);
        tavelo::waitFor(page->_track(page->currentOrders().at(1)));
        QStringList noticeTexts;
        for (const QList<QVariant>& n : shownNotices)
            noticeTexts.append(n.at(0).toString());
        QCOMPARE(noticeTexts, notices);
        const QStringList all{QStringLiteral("google.navigation:q=33.3,44.4"),
                              QStringLiteral("comgooglemaps://?daddr=33.3,44.4&directionsmode=driving"),
                              QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=33.3,44.4")};
        QStringList askedUrls;
        for (const QUrl& u : launcher.asked)
            askedUrls.append(u.toString());
        QCOMPARE(askedUrls, all.mid(0, asked));
        QCOMPARE(launcher.opened.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(launcher.opened.first().toString(), opened);
    }

    void trackWithoutBothCoordinatesDoesNothing()
    {
        test::FakeUrlLauncher launcher;
        launcher.openable = [](const QUrl&) {
            return true;
        };
        test::Installed<UrlLauncher> installed(&launcher, &Platform::setUrlLauncher);
        backend().exec(QStringLiteral("UPDATE orders SET customer_lat = 33.3 WHERE id = 'c9d0e1f2-new'"));
        auto page = test::shownHomePage();
        page->track(QStringLiteral("c9d0e1f2-new"));
        QTest::qWait(50); // negative check: nothing is asked, not even a little later
        QVERIFY(launcher.asked.isEmpty());
        QVERIFY(launcher.opened.isEmpty());
    }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
