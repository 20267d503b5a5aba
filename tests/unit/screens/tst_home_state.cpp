// The active orders page's own rules, fed canned lists through a feed of the test's: console
// lines per new or changed ticket, who is called to a new order, the banner's states, the hold
// of the layout under the pointer, and the page that cannot know yet.
#include "admin/screens/orders/admin_home_screen.h"
#include "console_capture.h"
#include "fakes.h"
#include "model_check.h"
#include "test_env.h"

#include <QTest>

using namespace tavelo;

namespace {

// "a1:p" is a pending order a1, "c2:c" a cooking one; "b3:p*" changed since the list before
// (another customer name).
QList<Order> orders(const QString& spec)
{
    // Each comma-separated part splits at its first colon: "b3:p*" gives id "b3" and flags "p*". A
    // part with no colon gets empty flags and so is a pending order named "Ali". SkipEmptyParts
    // makes an empty spec an empty list.
    QList<Order> out;
    for (const QString& part : spec.split(u',', Qt::SkipEmptyParts)) {
        const QString id = part.section(u':', 0, 0);
        const QString flags = part.section(u':', 1);
        // Only the customer name and the status vary, so a changed ticket differs from an
        // unchanged one in exactly one field. Type, phone, address, items and coordinates stay
        // fixed for every order.
        out.append(Order(id, flags.contains(u'*') ? QStringLiteral("Renamed") : QStringLiteral("Ali"),
                         QStringLiteral("0770"), QStringLiteral("Street"), QStringLiteral("takeaway"),
                         flags.startsWith(u'c') ? OrderStatus::cooking : OrderStatus::pending, {},
                         std::nullopt, std::nullopt));
    }
    return out;
}

// Reduces a list to its ids in order, so comparisons check which tickets show and where, not their
// other fields.
QStringList ids(const QList<Order>& list)
{
    QStringList out;
    for (const Order& o : list)
        out.append(o.id());
    return out;
}

// Feed driven by the test: each helper emits the feed's own signal at once, and the state is
// checked right after the call returns. Both reads replay whatever onRead holds, which starts as
// an empty list.
class CannedFeed : public OrderFeed {
public:
    // Starts true, so a new page begins without an outage; the row "healthy stays ok" depends on
    // this.
    bool healthy = true;
    QList<Order> onRead;
    bool isHealthy() const override { return healthy; }
    QStringList readAsked; // the ids of each readOrders(), joined by commas
    QCoro::Task<void> readNow() override
    {
        emit ordersDelivered(onRead);
        co_return;
    }
    QCoro::Task<void> readOrders(QStringList ids) override
    {
        readAsked.append(ids.join(u','));
        emit ordersDelivered(onRead);
        co_return;
    }
    // Parses a spec with orders() and delivers it as one whole list, as one read would.
    void deliver(const QString& spec) { emit ordersDelivered(orders(spec)); }
    void fail(bool refused = false) { emit readFailed(refused); }
    // The field is set before the signal is emitted, so a handler that asks isHealthy() sees the
    // new value.
    void health(bool value)
    {
        healthy = value;
        emit healthChanged(value);
    }
    void end() { emit ended(); }
};

// The raw feed pointer is taken before the unique_ptr is moved into the state, because `made` is
// empty after the move.
struct Page {
    CannedFeed* feed;
    std::unique_ptr<AdminHomeScreenState> state;
    Page()
    {
        auto made = std::make_unique<CannedFeed>();
        feed = made.get();
        state = std::make_unique<AdminHomeScreenState>(test::context(), std::move(made));
        // The orders model is handed to test::checkModel before any list arrives.
        test::checkModel(state->orders());
    }
};

} // namespace

// One recording alert is installed for the whole class and cleared before each test row, so its
// counts cover a single row.
class TestHomeState : public QObject {
    Q_OBJECT
    test::RecordingNewOrderAlert m_alert;

private slots:
    void initTestCase()
    {
        test::useScratchSettings();
        Platform::setNewOrderAlert(&m_alert);
    }
    // Clears the platform's pointer before m_alert is destroyed with this object.
    void cleanupTestCase() { Platform::setNewOrderAlert(nullptr); }
    // QTest runs init before every data row, so the chimes and notices asserted later come only
    // from that row.
    void init()
    {
        m_alert.chimes = 0;
        m_alert.notices.clear();
    }

    // Each row is a series of deliveries; lined[i] holds the ids that print a console line for
    // list i, in print order.
    void consoleLinePerNewOrChangedTicket_data()
    {
        QTest::addColumn<QStringList>("lists");
        QTest::addColumn<QStringList>("lined"); // ids with a line, per list, joined by ","
        QTest::newRow("first list: every ticket") << QStringList{"a1:p,b2:c"} << QStringList{"a1,b2"};
        // An identical second list prints nothing: only new or changed tickets are logged.
        QTest::newRow("the same list again: none")
            << QStringList{"a1:p,b2:c", "a1:p,b2:c"} << QStringList{"a1,b2", ""};
        QTest::newRow("a new one on top") << QStringList{"a1:p", "n9:p,a1:p"} << QStringList{"a1", "n9"};
        QTest::newRow("a status change")
            << QStringList{"a1:p,b2:p", "a1:c,b2:p"} << QStringList{"a1,b2", "a1"};
        QTest::newRow("a renamed customer")
            << QStringList{"a1:p,b2:p", "a1:p,b2:p*"} << QStringList{"a1,b2", "b2"};
        // A removal alone prints no line.
        QTest::newRow("one gone: none") << QStringList{"a1:p,b2:p", "a1:p"} << QStringList{"a1,b2", ""};
        // A change of position alone is not a change.
        QTest::newRow("the same ones in another order: none")
            << QStringList{"a1:p,b2:p,c3:c", "c3:c,a1:p,b2:p"} << QStringList{"a1,b2,c3", ""};
        // After an empty list, a1 prints again. The comparison is against the previous list only,
        // unlike the staff call in "gone and back is no arrival".
        QTest::newRow("emptied, then back") << QStringList{"a1:p", "", "a1:p"} << QStringList{"a1", "", "a1"};
    }
    void consoleLinePerNewOrChangedTicket()
    {
        QFETCH(QStringList, lists);
        QFETCH(QStringList, lined);
        Page page;
        for (qsizetype i = 0; i < lists.size(); ++i) {
            // A fresh capture for each delivery, so the lines gathered belong to that list alone.
            test::ConsoleCapture console;
            page.feed->deliver(lists[i]);
            QStringList got;
            for (const QString& line : console.lines())
                got.append(line.section(u' ', 1, 1).chopped(1)); // "طلب a1: نوع=…" → a1
            QCOMPARE(got.join(u','), lined[i]);
            // The page also shows the delivered list in its given order: "n9:p,a1:p" puts n9
            // first.
            QCOMPARE(ids(page.state->currentOrders()), ids(orders(lists[i])));
        }
    }

    // called[i] holds the ids notified on list i. chimes is the row's total, checked once at the
    // end.
    void newOrdersCallStaff_data()
    {
        QTest::addColumn<QStringList>("lists");
        QTest::addColumn<QStringList>("called"); // ids notified, per list
        QTest::addColumn<int>("chimes");
        // The first list only fills the page; nothing already on it counts as an arrival.
        QTest::newRow("the first list only fills the page")
            << QStringList{"a1:p,b2:p"} << QStringList{""} << 0;
        // n9 is called once; delivering the same list again calls no one.
        QTest::newRow("a new pending order, once")
            << QStringList{"a1:p", "n9:p,a1:p", "n9:p,a1:p"} << QStringList{"", "n9", ""} << 1;
        // Two arrivals in one list give two notices but a single chime.
        QTest::newRow("two at once: one chime")
            << QStringList{"a1:p", "n8:p,n9:p,a1:p"} << QStringList{"", "n8,n9"} << 1;
        QTest::newRow("a new order already cooking calls no one")
            << QStringList{"a1:p", "c5:c,a1:p"} << QStringList{"", ""} << 0;
        // b2 leaves and returns but is never called. Its first appearance counts as already seen.
        QTest::newRow("gone and back is no arrival")
            << QStringList{"a1:p,b2:p", "a1:p", "a1:p,b2:p"} << QStringList{"", "", ""} << 0;
        // An empty first list still counts as the first list, so n9 afterwards is an arrival.
        QTest::newRow("after an empty start") << QStringList{"", "n9:p"} << QStringList{"", "n9"} << 1;
    }
    void newOrdersCallStaff()
    {
        QFETCH(QStringList, lists);
        QFETCH(QStringList, called);
        QFETCH(int, chimes);
        Page page;
        for (qsizetype i = 0; i < lists.size(); ++i) {
            // Marks where this delivery's notices begin, so earlier ones are not compared again.
            const qsizetype before = m_alert.notices.size();
            page.feed->deliver(lists[i]);
            QStringList got;
            // The id is taken from the notice summary after its '#'.
            for (const auto& notice : m_alert.notices.mid(before))
                got.append(notice.summary.section(u'#', 1));
            QStringList expected;
            // Expected ids are cut to six characters, the ticket number's length. The short ids
            // here ("n9") stay whole.
            for (const QString& id : called[i].split(u',', Qt::SkipEmptyParts))
                expected.append(id.left(6));
            QCOMPARE(got, expected);
        }
        QCOMPARE(m_alert.chimes, chimes);
    }

    // Each event character yields one state: states[i] is the connection after event i.
    void bannerFollowsTheFeed_data()
    {
        using C = AdminHomeScreenState::Connection;
        QTest::addColumn<QString>("events"); // u: unhealthy, h: healthy, e: ended
        QTest::addColumn<QList<C>>("states");
        // Healthy with no outage before stays Ok; Back is shown only after a Down.
        QTest::newRow("healthy stays ok") << "h" << QList<C>{C::ConnectionOk};
        QTest::newRow("down, then back") << "uh" << QList<C>{C::ConnectionDown, C::ConnectionBack};
        QTest::newRow("down twice stays down") << "uu" << QList<C>{C::ConnectionDown, C::ConnectionDown};
        QTest::newRow("back, then down again")
            << "uhu" << QList<C>{C::ConnectionDown, C::ConnectionBack, C::ConnectionDown};
        // Once the feed has ended, later health changes leave it at NoConnection.
        QTest::newRow("no client: nothing else counts")
            << "euh" << QList<C>{C::NoConnection, C::NoConnection, C::NoConnection};
    }
    void bannerFollowsTheFeed()
    {
        QFETCH(QString, events);
        QFETCH(QList<AdminHomeScreenState::Connection>, states);
        Page page;
        for (qsizetype i = 0; i < events.size(); ++i) {
            // Any character other than 'u' or 'h' ends the feed.
            if (events[i] == u'u')
                page.feed->health(false);
            else if (events[i] == u'h')
                page.feed->health(true);
            else
                page.feed->end();
            QCOMPARE(page.state->connection(), states[i]);
        }
    }

    // Back is a passing state. QTRY polls for up to 3000 ms, leaving margin over the two seconds.
    void backTurnsOkAfterTwoSeconds()
    {
        Page page;
        page.feed->health(false);
        page.feed->health(true);
        QCOMPARE(page.state->connection(), AdminHomeScreenState::ConnectionBack);
        QTRY_COMPARE_WITH_TIMEOUT(page.state->connection(), AdminHomeScreenState::ConnectionOk, 3000);
    }

    void heldLayout_data()
    {
        QTest::addColumn<QString>("shown");   // before the hold
        QTest::addColumn<QString>("arrives"); // while held
        QTest::addColumn<QString>("held");    // ids shown while held
        // waiting is the count of new orders held back while the layout is held.
        QTest::addColumn<int>("waiting");
        // Two arrivals during the hold wait; the shown rows stay a1,b2.
        QTest::newRow("new ones wait") << "a1:p,b2:p"
                                       << "n8:p,n9:p,a1:p,b2:p"
                                       << "a1,b2" << 2;
        // A status change applies in place during the hold.
        QTest::newRow("a change shows at once") << "a1:p,b2:p"
                                                << "a1:c,b2:p"
                                                << "a1,b2" << 0;
        // a1's removal shows at once while n9 waits: shown "b2", waiting 1.
        QTest::newRow("a removal shows at once") << "a1:p,b2:p"
                                                 << "n9:p,b2:p"
                                                 << "b2" << 1;
        QTest::newRow("nothing new") << "a1:p"
                                     << "a1:p"
                                     << "a1" << 0;
    }
    void heldLayout()
    {
        QFETCH(QString, shown);
        QFETCH(QString, arrives);
        QFETCH(QString, held);
        QFETCH(int, waiting);
        Page page;
        page.feed->deliver(shown);
        // The hold starts after the first list is shown, so only the second delivery is affected.
        page.state->setHoldLayout(true);
        page.feed->deliver(arrives);
        QCOMPARE(ids(page.state->currentOrders()).join(u','), held);
        QCOMPARE(page.state->waitingCount(), waiting);
        // Only the status-change row arrives with "a1:c". There, a1's row must already be cooking
        // while held.
        if (arrives.contains(QLatin1String("a1:c")))
            QCOMPARE(page.state->currentOrders().first().status(), OrderStatus::cooking);
        // Releasing the hold shows the latest arrival in full, waiting orders included, and clears
        // the count.
        page.state->setHoldLayout(false);
        QCOMPARE(ids(page.state->currentOrders()), ids(orders(arrives)));
        QCOMPARE(page.state->waitingCount(), 0);
    }

    // Unknown means only "failed before any list": a fresh page is not unknown. After a list
    // arrives, even an empty one, a failure no longer makes it unknown.
    void unknownOnlyBeforeTheFirstList()
    {
        Page page;
        QVERIFY(!page.state->isUnknown());
        page.feed->fail();
        QVERIFY(page.state->isUnknown());
        QVERIFY(page.state->isEmpty());
        // An empty QString parses to an empty list, which still counts as a delivered list.
        page.feed->deliver(QString());
        QVERIFY(!page.state->isUnknown()); // known to be empty
        page.feed->fail();
        QVERIFY(!page.state->isUnknown());
    }
};

// No widgets are involved, so a GUI-less test main is enough.
QTEST_GUILESS_MAIN(TestHomeState)
#include "tst_home_state.moc"
