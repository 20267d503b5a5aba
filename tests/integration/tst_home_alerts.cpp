// What the active orders page adds so that no order goes unseen, against the local backend: the
// connection banner through the fault route, the new-order alert with a recording double for
// the chime and the notification service, and ticket ages on a hand-set clock.
#include "admin/screens/orders/admin_home_screen.h"
#include "admin/screens/orders/ticket_age.h"
#include "admin/services/app_context.h"
#include "admin/services/new_order_sound.h"
#include "backend_fixture.h"
#include "core/async.h"
#include "core/storage.h"
#include "fakes.h"
#include "home_page.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tavelo;
using Notice = test::RecordingNewOrderAlert::Notice;

class TestHomeAlerts : public test::BackendFixture {
    Q_OBJECT

    test::RecordingNewOrderAlert m_alert;
    test::FixedClock m_clock;

    // Every order here is placed at one time, 2025-03-07 18:00 UTC.
    static test::OrderRow order(const QString& id, const QVariant& type)
    {
        return test::OrderRow(id).type(type).placedAt(QStringLiteral("2025-03-07 18:00:00+00"));
    }

    static bool shows(const AdminHomeScreenState& page, const QString& id)
    {
        for (const Order& o : page.currentOrders())
            if (o.id() == id)
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        BackendFixture::initTestCase();
        Platform::setNewOrderAlert(&m_alert);
        Platform::setClock(&m_clock);
    }
    void cleanupTestCase()
    {
        Platform::setNewOrderAlert(nullptr);
        Platform::setClock(nullptr);
    }
    void init()
    {
        BackendFixture::init();
        m_alert = {};
        test::context().sound().setMuted(false);
    }

    // --- connection banner ---

    void bannerWhileTheSocketIsDown()
    {
        const auto page = test::shownHomePage();
        QCOMPARE(page->connection(), AdminHomeScreenState::ConnectionOk);
        QList<AdminHomeScreenState::Connection> states;
        connect(page.get(), &AdminHomeScreenState::connectionChanged, this,
                [&] { states.append(page->connection()); });
        // A drop before the channel's first join is no outage (the page is still opening), so
        // drop until one finds the channel joined. An outage lasts about the 1 s reconnect.
        for (int i = 0; i < 12 && !states.contains(AdminHomeScreenState::ConnectionDown); ++i) {
            dropSockets();
            QTest::qWaitFor([&] { return states.contains(AdminHomeScreenState::ConnectionDown); }, 1500);
        }
        QVERIFY(states.contains(AdminHomeScreenState::ConnectionDown));
        // Made while the socket is down, or just after: no event tells of it, the rejoin's read does.
        insertOrder(order("made0while0down", "takeaway"));
        QTRY_COMPARE_WITH_TIMEOUT(
            states.mid(states.indexOf(AdminHomeScreenState::ConnectionDown)),
            (QList<AdminHomeScreenState::Connection>{AdminHomeScreenState::ConnectionDown,
                                                     AdminHomeScreenState::ConnectionBack,
                                                     AdminHomeScreenState::ConnectionOk}),
            8000);
        QTRY_VERIFY_WITH_TIMEOUT(shows(*page, "made0while0down"), 4500);
    }

    void backShowsForTwoSeconds()
    {
        const auto page = test::shownHomePage();
        fault(R"({"table":"rpc/active_orders_by_id","status":503,"count":1})");
        insertOrder(order("aaaa0009", "takeaway"));
        QTRY_COMPARE(page->connection(), AdminHomeScreenState::ConnectionDown);
        insertOrder(order("aaaa0010", "takeaway"));
        QTRY_COMPARE(page->connection(), AdminHomeScreenState::ConnectionBack);
        // Negative check: "back" must not give way to "ok" before its time is up.
        QTest::qWait(AdminHomeScreenState::kBackShownMs - 400);
        QCOMPARE(page->connection(), AdminHomeScreenState::ConnectionBack);
        QTRY_COMPARE_WITH_TIMEOUT(page->connection(), AdminHomeScreenState::ConnectionOk, 1000);
    }

    void bannerWhileReadsFail()
    {
        const auto page = test::shownHomePage();
        fault(R"({"table":"rpc/active_orders_by_id","status":503})");
        fault(R"({"table":"rpc/active_orders_snapshot","status":503})");
        insertOrder(order("aaaa0001", "takeaway"));
        QTRY_COMPARE(page->connection(), AdminHomeScreenState::ConnectionDown);
        QVERIFY(!shows(*page, "aaaa0001"));
        // Still down: another failure keeps it there, and nothing says "back".
        insertOrder(order("aaaa0002", "takeaway"));
        QTest::qWait(500); // negative check: no "back" within that time
        QCOMPARE(page->connection(), AdminHomeScreenState::ConnectionDown);
        clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(page->connection(), AdminHomeScreenState::ConnectionBack,
                                  5000); // the 4 s tick reads
        QVERIFY(shows(*page, "aaaa0001") && shows(*page, "aaaa0002"));
        QTRY_COMPARE_WITH_TIMEOUT(page->connection(), AdminHomeScreenState::ConnectionOk, 2500);
    }

    void bannerStaysWithoutAClient()
    {
        test::connectConsole(nullptr, false);
        AdminHomeScreenState page(test::context());
        QTRY_COMPARE(page.connection(), AdminHomeScreenState::NoConnection);
        // Negative check: nothing turns it into "back" or "ok", not even after the time of "back".
        QTest::qWait(AdminHomeScreenState::kBackShownMs + 200);
        QCOMPARE(page.connection(), AdminHomeScreenState::NoConnection);
    }

    // --- new-order alert ---

    void alertsOncePerNewOrder()
    {
        insertOrder(order("open0001", "takeaway"));
        insertOrder(order("open0002", "dinein"));
        const auto page = test::shownHomePage();
        QTest::qWait(300); // negative check: the list the page opened with calls no one
        QCOMPARE(m_alert.chimes, 0);
        QVERIFY(m_alert.notices.isEmpty());

        insertOrder(order("a1b2c3d4-new", "delivery"));
        insertLine("a1b2c3d4-new", "Pizza", "2500", 5);
        QTRY_COMPARE(m_alert.notices.size(), 1);
        // The order may show before its lines: its notice has the total at that moment.
        QCOMPARE(m_alert.notices[0].summary, QStringLiteral("طلب جديد #a1b2c3"));
        QVERIFY2(m_alert.notices[0].body.startsWith(QStringLiteral("توصيل · ")),
                 qPrintable(m_alert.notices[0].body));
        QCOMPARE(m_alert.chimes, 1);

        // Re-read after every change and every 4 s: the same orders never call again.
        insertOrder(
            order("cook0001", "takeaway").status(QStringLiteral("cooking"))); // taken elsewhere already
        QTRY_VERIFY(shows(*page, "cook0001"));
        QTest::qWait(4500); // negative check: no call, through a 4-second read too
        QCOMPARE(m_alert.notices.size(), 1);
        QCOMPARE(m_alert.chimes, 1);

        // Gone from one list and back in the next (a reload racing the feed): still no alert.
        backend().exec(QStringLiteral("UPDATE orders SET status = 'completed' WHERE id = 'a1b2c3d4-new'"));
        QTRY_VERIFY(!shows(*page, "a1b2c3d4-new"));
        backend().exec(QStringLiteral("UPDATE orders SET status = 'pending' WHERE id = 'a1b2c3d4-new'"));
        QTRY_VERIFY(shows(*page, "a1b2c3d4-new"));
        QTest::qWait(300); // negative check: no late call either
        QCOMPARE(m_alert.notices.size(), 1);
    }

    void noticeCarriesTypeAndTotal()
    {
        const auto page = test::shownHomePage();
        // Order and lines in one transaction, so the first list that shows it is complete.
        backend().exec(
            QStringLiteral("WITH o AS (INSERT INTO orders (id, customer_name, order_type) VALUES "
                           "('f00dbeef1', 'Ali', 'takeaway') "
                           "RETURNING id) INSERT INTO order_items (order_id, name, price, quantity) "
                           "SELECT id, 'Tea', 12.5, 3 FROM o"));
        QTRY_COMPARE(m_alert.notices.size(), 1);
        QCOMPARE(m_alert.notices[0],
                 (Notice{QStringLiteral("طلب جديد #f00dbe"), QStringLiteral("سفري · 37.5 IQD")}));
        // Seen before its lines are written: no total yet, rather than a wrong "0 IQD".
        insertOrder(order("f00dbeef2", "dinein"));
        QTRY_COMPARE(m_alert.notices.size(), 2);
        QCOMPARE(m_alert.notices[1], (Notice{QStringLiteral("طلب جديد #f00dbe"), QStringLiteral("صالة")}));
    }

    void mutedStillNotifies()
    {
        const auto page = test::shownHomePage();
        test::context().sound().setMuted(true);
        QVERIFY(Storage::loadNewOrderSoundMuted()); // what the next start reads
        insertOrder(order("mute0001", QVariant()));
        QTRY_COMPARE(m_alert.notices.size(), 1);
        QCOMPARE(m_alert.notices[0].body, QStringLiteral("عام"));
        QCOMPARE(m_alert.chimes, 0);
        test::context().sound().setMuted(false);
        QVERIFY(!Storage::loadNewOrderSoundMuted());
        insertOrder(order("mute0002", QVariant()));
        QTRY_COMPARE(m_alert.notices.size(), 2);
        QCOMPARE(m_alert.chimes, 1);
    }

    // --- ticket age ---

    void agesFollowTheClockWithoutNewRows()
    {
        const qint64 placed =
            QDateTime::fromString(QStringLiteral("2025-03-07T18:00:00Z"), Qt::ISODate).toMSecsSinceEpoch();
        m_clock.ms = placed + 4 * 60 * 1000 + 59 * 1000; // 4:59
        insertOrder(order("pend0001", "takeaway"));
        insertOrder(order("cook0001", "takeaway").status(QStringLiteral("cooking")));
        backend().exec(QStringLiteral(
            "INSERT INTO orders (id, customer_name, created_at) VALUES ('noage001', 'x', null)"));
        const auto page = test::shownHomePage();
        const OrderListModel* model = page->orders();
        auto age = [&](const QString& id, int role) {
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->data(model->index(row), OrderListModel::OrderIdRole).toString() == id)
                    return model->data(model->index(row), role);
            return QVariant();
        };
        QCOMPARE(age("pend0001", OrderListModel::AgeTextRole).toString(), QStringLiteral("منذ 4 د"));
        QCOMPARE(age("pend0001", OrderListModel::AgeLevelRole).value<TicketAge::Level>(), TicketAge::Normal);
        QCOMPARE(age("noage001", OrderListModel::AgeTextRole).toString(), QString());

        const QTimer* tick = page->findChild<QTimer*>(QStringLiteral("ageTimer"));
        QVERIFY(tick && tick->isActive());
        QCOMPARE(tick->interval(), 30000);

        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        m_clock.ms = placed + 15 * 60 * 1000; // 15:00
        page->_tickAges();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][2].value<QList<int>>(),
                 (QList<int>{OrderListModel::AgeTextRole, OrderListModel::AgeLevelRole,
                             OrderListModel::SpokenNameRole}));
        QCOMPARE(inserted.size() + reset.size(), 0);
        QCOMPARE(age("pend0001", OrderListModel::AgeTextRole).toString(), QStringLiteral("منذ 15 د"));
        QCOMPARE(age("pend0001", OrderListModel::AgeLevelRole).value<TicketAge::Level>(), TicketAge::Late);
        QCOMPARE(age("cook0001", OrderListModel::AgeLevelRole).value<TicketAge::Level>(), TicketAge::Warning);
        m_clock.ms = 1'700'000'000'000;
    }
};

QTEST_GUILESS_MAIN(TestHomeAlerts)
#include "tst_home_alerts.moc"
