// A ticket's age: its text and colour level at the boundaries, and which orders call staff.
#include "admin/screens/orders/new_order_arrivals.h"
#include "admin/screens/orders/ticket_age.h"

#include <QTest>
#include <QTimeZone>
#include <ctime>

using namespace tavelo;

// Registers OrderStatus as a metatype so it can be a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(tavelo::OrderStatus)

namespace {
// Ages and clock readings in these tests are in milliseconds, as ticketAgeText and ticketAgeMs
// take them.
constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;

// Only the id, the status and the creation time vary; the default empty createdAt is how a test
// makes an order with no age.
Order order(const QString& id, OrderStatus status = OrderStatus::pending,
            std::optional<QDateTime> createdAt = {})
{
    return Order(id, QString(), QString(), QString(), std::nullopt, status, {}, std::nullopt, std::nullopt,
                 createdAt);
}

// Keeps list order, so comparing the result also checks the order in which arrivals are returned.
QStringList ids(const QList<Order>& orders)
{
    QStringList out;
    for (const Order& o : orders)
        out.append(o.id());
    return out;
}
} // namespace

class TestTicketAge : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Three hours east of UTC all year: a time shown in UTC, or a date taken in UTC, shows.
        qputenv("TZ", "Asia/Baghdad");
        // tzset makes the C library read TZ again; without it, local-time conversions could keep
        // the zone in effect before qputenv.
        tzset();
    }

    void text_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("text");
        QTest::newRow("just placed") << qint64(0) << "الآن";
        // Anything under one full minute shows the just-placed text; 59.999 s is the last such
        // value.
        QTest::newRow("59.999 s") << kMinute - 1 << "الآن";
        QTest::newRow("one minute") << kMinute << "منذ 1 د";
        // Minutes are truncated: 5 min 59 s gives 5, not 6.
        QTest::newRow("minutes round down") << 5 * kMinute + 59 * kSecond << "منذ 5 د";
        QTest::newRow("last minute of the hour") << kHour - 1 << "منذ 59 د";
        QTest::newRow("one hour") << kHour << "منذ 1 س";
        // There is no day unit: 26 h 30 min is still shown in hours, truncated to 26.
        QTest::newRow("a day and more stays in hours") << 26 * kHour + 30 * kMinute << "منذ 26 س";
    }
    void text()
    {
        QFETCH(qint64, age);
        QTEST(ticketAgeText(age), "text");
    }

    void level_data()
    {
        QTest::addColumn<OrderStatus>("status");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<TicketAge::Level>("level");
        const auto pending = OrderStatus::pending, cooking = OrderStatus::cooking;
        // Each threshold is checked exactly at its value and 1 ms before it: pending turns Warning
        // at 5 min and Late at 10, cooking at 15 and 25.
        QTest::newRow("pending, 4:59.999") << pending << 5 * kMinute - 1 << TicketAge::Normal;
        QTest::newRow("pending, 5:00") << pending << 5 * kMinute << TicketAge::Warning;
        QTest::newRow("pending, 9:59.999") << pending << 10 * kMinute - 1 << TicketAge::Warning;
        QTest::newRow("pending, 10:00") << pending << 10 * kMinute << TicketAge::Late;
        QTest::newRow("cooking, 14:59.999") << cooking << 15 * kMinute - 1 << TicketAge::Normal;
        QTest::newRow("cooking, 15:00") << cooking << 15 * kMinute << TicketAge::Warning;
        QTest::newRow("cooking, 24:59.999") << cooking << 25 * kMinute - 1 << TicketAge::Warning;
        QTest::newRow("cooking, 25:00") << cooking << 25 * kMinute << TicketAge::Late;
        // A completed order stays Normal whatever its age.
        QTest::newRow("completed never warns") << OrderStatus::completed << 5 * kHour << TicketAge::Normal;
    }
    void level()
    {
        QFETCH(OrderStatus, status);
        QFETCH(qint64, age);
        QTEST(ticketAgeLevel(status, age), "level");
    }

    void ageFromTheClock()
    {
        const QDateTime placed(QDate(2025, 3, 7), QTime(18, 0), QTimeZone::utc());
        // The clock reads 90 s after the order was placed, so the expected age is 90000 ms.
        const qint64 now = placed.toMSecsSinceEpoch() + 90 * kSecond;
        QCOMPARE(ticketAgeMs(order("a", OrderStatus::pending, placed), now),
                 std::optional<qint64>(90 * kSecond));
        QCOMPARE(ticketAgeMs(order("a"), now), std::optional<qint64>()); // no created_at, no age
        // The backend's clock ahead of ours: no wait yet, never a negative age.
        QCOMPARE(ticketAgeMs(order("a", OrderStatus::pending, placed.addSecs(120)), now),
                 std::optional<qint64>(0));
    }

    // Placed 21:00 local (18:00 UTC); the label at a clock some way after or before it.
    void label_data()
    {
        // placedFromNow is the creation time minus now, so a negative value means the order was
        // placed in the past.
        QTest::addColumn<qint64>("placedFromNow");
        QTest::addColumn<QString>("label");
        QTest::newRow("placed 90 s ago") << -90 * kSecond << "منذ 1 د";
        // Creation times up to 5 minutes ahead of the clock are taken as clock disagreement and
        // show the just-placed text.
        QTest::newRow("2 minutes ahead: the clocks disagree") << 2 * kMinute << "الآن";
        QTest::newRow("5 minutes ahead") << 5 * kMinute << "الآن";
        // One second past that, the label is the local clock time: 18:05 UTC plus three hours is
        // 21:05.
        QTest::newRow("just over 5 minutes ahead") << 5 * kMinute + kSecond << "21:05";
        // 18:00 + 2:30 is 20:30 UTC, which is 23:30 locally on the same local date, so no date is
        // shown.
        QTest::newRow("later today, in local time") << 2 * kHour + 30 * kMinute << "23:30";
        // 21:00 UTC is 00:00 local on 8 March; the date appears because the local date differs,
        // though the UTC date does not.
        QTest::newRow("tomorrow by the local date, today in UTC") << 3 * kHour << "2025-03-08 00:00";
        QTest::newRow("a year ahead") << 365 * 24 * kHour << "2026-03-07 21:00";
    }
    void label()
    {
        QFETCH(qint64, placedFromNow);
        const qint64 now = QDateTime(QDate(2025, 3, 7), QTime(18, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        const QDateTime placed = QDateTime::fromMSecsSinceEpoch(now + placedFromNow, QTimeZone::utc());
        QTEST(ticketAgeLabel(order("a", OrderStatus::pending, placed), now), "label");
        // Without a creation time the label is empty.
        QCOMPARE(ticketAgeLabel(order("a"), now), QString());
    }

    void arrivals()
    {
        const auto cooking = OrderStatus::cooking;
        NewOrderArrivals arrivals;
        // The first take only records the ids it is given and returns none of them.
        QVERIFY(arrivals.take({order("open1"), order("open2")}).isEmpty()); // the opening list
        // Only the id not seen before is returned; open1 and open2 were recorded by the first
        // take.
        QCOMPARE(ids(arrivals.take({order("n1"), order("open1"), order("open2")})), QStringList{"n1"});
        QVERIFY(arrivals.take({order("n1"), order("open1")}).isEmpty()); // delivered again
        QVERIFY(arrivals.take({order("open1")}).isEmpty());              // a stale list without n1 ...
        QVERIFY(arrivals.take({order("n1"), order("open1")}).isEmpty()); // ... then n1 once more
        // Several at once, in list order; an order first seen cooking was taken elsewhere.
        QCOMPARE(ids(arrivals.take({order("n3"), order("c1", cooking), order("n2")})),
                 (QStringList{"n3", "n2"}));
        // c1 was recorded when first seen cooking, so turning pending later does not announce it.
        QVERIFY(arrivals.take({order("c1", OrderStatus::pending)}).isEmpty());
        // The summary uses the first six characters of the id after '#'.
        QCOMPARE(newOrderSummary(order("a1b2c3d4-e5f6")), QStringLiteral("طلب جديد #a1b2c3"));
    }

    void emptyOpeningListStillFills()
    {
        NewOrderArrivals arrivals;
        // An empty first take still counts as the opening list, so the next take returns n1.
        QVERIFY(arrivals.take({}).isEmpty());
        QCOMPARE(ids(arrivals.take({order("n1")})), QStringList{"n1"});
    }
};

QTEST_GUILESS_MAIN(TestTicketAge)
#include "tst_ticket_age.moc"
