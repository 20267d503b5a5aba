// The active orders page's state against the local backend: the live list, the console line per
// ticket, accept/complete/reject end to end with their notices, refused changes, a page left
// mid-action, stale reloads, and the route through the URL opener double.
#include "admin/notices.h"
#include "admin/screens/admin_home_screen.h"
#include "console_capture.h"
#include "core/async.h"
#include "fakes.h"
#include "local_backend.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavelo;
using test::LocalBackend;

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

class TestHomeScreen : public QObject {
    Q_OBJECT

    LocalBackend* m_backend = nullptr;

    void insertOrder(const QString& id, const QString& name, const QVariant& type, const QString& status,
                     int ageSeconds, const QVariant& lat = {}, const QVariant& lng = {})
    {
        m_backend->exec(QStringLiteral("INSERT INTO orders (id, customer_name, phone, address, order_type, status, "
                                       "customer_lat, customer_long, total_price, created_at) VALUES ($1, $2, "
                                       "'0770 123 4567', 'Street 5', $3, $4, $5::float8, $6::float8, 0, "
                                       "now() - make_interval(secs => $7::int))"),
                        {id, name, type, status, lat, lng, QString::number(ageSeconds)});
    }
    void insertLine(const QString& orderId, const QString& name, const QString& price, int quantity)
    {
        m_backend->exec(QStringLiteral("INSERT INTO order_items (order_id, food_id, name, price, quantity) "
                                       "VALUES ($1, $2, $2, $3::numeric, $4::int)"),
                        {orderId, name, price, QString::number(quantity)});
    }
    QString status(const QString& id)
    {
        return m_backend->scalar(QStringLiteral("SELECT coalesce((SELECT status FROM orders WHERE id = $1), 'gone')"),
                                 {id});
    }

    // A page whose first list has arrived.
    std::unique_ptr<AdminHomeScreenState> shownPage()
    {
        auto page = std::make_unique<AdminHomeScreenState>();
        QSignalSpy shown(page.get(), &AdminHomeScreenState::ordersShown);
        if (!shown.wait(10000))
            qWarning("the feed delivered no list");
        return page;
    }

private slots:
    void initTestCase()
    {
        test::useScratchSettings();
        m_backend = &LocalBackend::shared();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->error()));
    }
    void init()
    {
        m_backend->reset();
        test::connectConsole(m_backend, true);
        insertOrder("a1b2c3d4-old", "Old", "takeaway", "pending", 300);
        insertOrder("e5f6a7b8-mid", "Mid", QVariant(), "cooking", 200, 33.3, 44.4);
        insertOrder("c9d0e1f2-new", "New", "delivery", "pending", 100);
        insertLine("c9d0e1f2-new", "Pizza", "2500", 2);
        insertLine("c9d0e1f2-new", "Tea", "12.5", 1);
    }

    void emptyUntilTheFeedDelivers()
    {
        AdminHomeScreenState page;
        QVERIFY(page.isEmpty());
        QSignalSpy empty(&page, &AdminHomeScreenState::emptyChanged);
        QTRY_COMPARE_WITH_TIMEOUT(ids(page.currentOrders()),
                                  QStringList({"c9d0e1f2-new", "e5f6a7b8-mid", "a1b2c3d4-old"}), 10000);
        QVERIFY(!page.isEmpty());
        QCOMPARE(empty.size(), 1);
        const OrderListModel* model = page.orders();
        QCOMPARE(model->data(model->index(0), OrderListModel::TotalTextRole).toString(), QStringLiteral("5012.5 IQD"));
    }

    void oneLinePerNewOrChangedTicket()
    {
        test::ConsoleCapture console;
        auto page = shownPage();
        QCOMPARE(ticketLines(console),
                 QStringList({QStringLiteral("طلب c9d0e1f2-new: نوع=delivery, lat=null, long=null"),
                              QStringLiteral("طلب e5f6a7b8-mid: نوع=null, lat=33.3, long=44.4"),
                              QStringLiteral("طلب a1b2c3d4-old: نوع=takeaway, lat=null, long=null")}));
        console.clear();
        // A change elsewhere brings a whole new list; only the changed order's ticket is redone.
        QSignalSpy shown(page.get(), &AdminHomeScreenState::ordersShown);
        m_backend->exec(QStringLiteral("UPDATE orders SET status = 'cooking' WHERE id = 'a1b2c3d4-old'"));
        QTRY_VERIFY_WITH_TIMEOUT(page->currentOrders().at(2).status() == OrderStatus::cooking, 10000);
        QCOMPARE(ticketLines(console),
                 QStringList({QStringLiteral("طلب a1b2c3d4-old: نوع=takeaway, lat=null, long=null")}));
        // The 4-second refresh with nothing new: no line at all.
        console.clear();
        shown.clear();
        QVERIFY(shown.wait(6000));
        QCOMPARE(ticketLines(console), QStringList());
    }

    void actionsEndToEnd_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("statusAfter");
        QTest::addColumn<QString>("records");
        QTest::newRow("accept") << "approve" << 0 << "c9d0e1f2-new" << "جاري التحضير 👨🍳" << "cooking" << "0";
        QTest::newRow("complete") << "complete" << 1 << "e5f6a7b8-mid" << "تم تسليم الطلب ✅" << "gone" << "1";
        QTest::newRow("reject") << "cancel" << 2 << "a1b2c3d4-old" << "تم الإلغاء ❌" << "gone" << "0";
    }
    void actionsEndToEnd()
    {
        QFETCH(QString, action);
        QFETCH(int, position);
        QFETCH(QString, id);
        QFETCH(QString, notice);
        QFETCH(QString, statusAfter);
        QFETCH(QString, records);
        auto page = shownPage();
        QSignalSpy notices(Notices::instance(), &Notices::requested);
        test::ConsoleCapture console;
        if (action == u"approve")
            tavelo::waitFor(page->_approve(position));
        else if (action == u"complete")
            tavelo::waitFor(page->_complete(position));
        else
            tavelo::waitFor(page->_cancel(position));
        QCOMPARE(status(id), statusAfter);
        QCOMPARE(m_backend->scalar(QStringLiteral("SELECT count(*) FROM order_records WHERE id = $1"), {id}), records);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), notice);
        QCOMPARE(notices.first().at(1).toInt(), 4000);
        // The reload has run and its list is shown.
        QVERIFY(console.contains(QStringLiteral("📊 تم جلب %1 طلب من قاعدة البيانات").arg(statusAfter == u"gone" ? 2 : 3)));
        if (statusAfter == u"gone")
            QVERIFY(!ids(page->currentOrders()).contains(id));
        else
            QCOMPARE(page->currentOrders().at(position).status(), OrderStatus::cooking);
    }

    void refusedApprovalShowsNothingAndReloads()
    {
        auto page = shownPage();
        QSignalSpy notices(Notices::instance(), &Notices::requested);
        // Both runs of the change fail (the service key makes setStatus try twice).
        m_backend->admin(QStringLiteral("faults/rest"),
                         R"({"table":"orders","method":"PATCH","status":503,"code":"PGRST001","message":"down"})");
        test::ConsoleCapture console;
        tavelo::waitFor(page->_approve(0));
        QCOMPARE(notices.size(), 0);
        QCOMPARE(status(QStringLiteral("c9d0e1f2-new")), QStringLiteral("pending"));
        QVERIFY(console.contains(QStringLiteral("📊 تم جلب 3 طلب من قاعدة البيانات")));
        QCOMPARE(page->currentOrders().at(0).status(), OrderStatus::pending);
    }

    void pageLeftDuringAnAction()
    {
        auto page = shownPage();
        QSignalSpy notices(Notices::instance(), &Notices::requested);
        m_backend->admin(QStringLiteral("faults/rest"), R"({"table":"orders","method":"PATCH","delay_ms":800,"count":1})");
        test::ConsoleCapture console;
        page->approve(0);
        page.reset(); // another page is chosen while the change is under way
        QTRY_COMPARE_WITH_TIMEOUT(status(QStringLiteral("c9d0e1f2-new")), QStringLiteral("cooking"), 5000);
        QTest::qWait(300);
        QCOMPARE(notices.size(), 0);
        QVERIFY(console.startingWith(QStringLiteral("Unhandled error")).isEmpty());
    }

    void olderReloadIsDropped()
    {
        auto page = shownPage();
        // The first reload's read is held back; a second one, started later, sees a new order.
        m_backend->admin(QStringLiteral("faults/rest"), R"({"table":"orders","method":"GET","delay_ms":1500,"count":1})");
        QCoro::Task<void> slow = page->_loadOrders();
        insertOrder("f0f0f0f0-newest", "Newest", "dinein", "pending", 0);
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
        const QString nav = QStringLiteral("google.navigation:q=33.3,44.4");
        const QString app = QStringLiteral("comgooglemaps://?daddr=33.3,44.4&directionsmode=driving");
        const QString web = QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=33.3,44.4");
        QTest::newRow("map application") << "google.navigation" << 1 << nav;
        QTest::newRow("its own scheme") << "comgooglemaps" << 2 << app;
        QTest::newRow("browser") << "https" << 3 << web;
        QTest::newRow("nothing") << "" << 3 << "";
    }
    void trackAsksInOrderAndOpensTheFirstThatCan()
    {
        QFETCH(QString, openable);
        QFETCH(int, asked);
        QFETCH(QString, opened);
        test::FakeUrlLauncher launcher;
        test::Installed<UrlLauncher> installed(&launcher, &Platform::setUrlLauncher);
        launcher.openable = [&](const QUrl& url) { return url.scheme() == openable; };
        auto page = shownPage();
        QCOMPARE(page->currentOrders().at(1).id(), QStringLiteral("e5f6a7b8-mid"));
        tavelo::waitFor(page->_track(page->currentOrders().at(1)));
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
        launcher.openable = [](const QUrl&) { return true; };
        test::Installed<UrlLauncher> installed(&launcher, &Platform::setUrlLauncher);
        m_backend->exec(QStringLiteral("UPDATE orders SET customer_lat = 33.3 WHERE id = 'c9d0e1f2-new'"));
        auto page = shownPage();
        page->track(0);
        QTest::qWait(50);
        QVERIFY(launcher.asked.isEmpty());
        QVERIFY(launcher.opened.isEmpty());
    }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
