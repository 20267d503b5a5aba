// Reading active orders and their lines from backend rows.
#include "models/order.h"
#include "models/row_format_error.h"
#include "supabase/json.h"

#include <QTest>
#include <QTimeZone>

using namespace tavelo;

namespace {
// JSON written with single quotes, for readable tables.
QByteArray j(const char* text)
{
    // Every single quote becomes a double quote, so a table row like {'id':'a'} reaches the parser
    // as {"id":"a"}; an apostrophe inside a value would be turned too, so no row here carries one.
    return QByteArray(text).replace('\'', '"');
}

// Parses the JSON text and hands its top-level map to Order::fromJson, so each test row goes
// through the same path as a backend row.
Order read(const QByteArray& json)
{
    return Order::fromJson(supabase::json::parse(json).toMap());
}

// Optional values in table columns: an invalid QVariant stands for "absent".
QVariant opt(const std::optional<QString>& v)
{
    // Turns the accessor's optional into the form the table columns use: nullopt becomes an
    // invalid QVariant that equals `none`, and a present text becomes a QString variant that
    // equals QVariant("dinein") and the like.
    return v ? QVariant(*v) : QVariant();
}
QVariant opt(const std::optional<double>& v)
{
    // Present coordinates become double variants, which is why the expected values in the rows are
    // written as reals such as 35.0 even when the column held 35.
    return v ? QVariant(*v) : QVariant();
}
// A default-constructed QVariant is invalid; a column holding it expects the accessor to return
// nullopt.
const QVariant none;
} // namespace

class TestOrder : public QObject {
    Q_OBJECT
private slots:
    // A non-null order_type column is taken as it is, whether empty, oddly spaced or a number in
    // its text form. Otherwise the first [...] pair within one line of the address gives the type.
    // Coordinates follow a separate rule tested in the later rows.
    void typeAndCoordinates_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QVariant>("orderType");
        QTest::addColumn<QVariant>("lat");
        QTest::addColumn<QVariant>("lng");

        QTest::newRow("type tag when order_type is null")
            << j("{'order_type':null,'address':'[takeaway] Main street'}") << QVariant("takeaway") << none
            << none;
        QTest::newRow("first of two bracket pairs")
            << j("{'address':'[dinein] table [5]'}") << QVariant("dinein") << none << none;
        QTest::newRow("empty brackets give an empty type")
            << j("{'address':'[]'}") << QVariant("") << none << none;
        QTest::newRow("no brackets, no type")
            << j("{'order_type':null,'address':'Street 5'}") << none << none << none;
        QTest::newRow("null address, no type") << j("{'address':null}") << none << none << none;
        // "[a\nb]" spans a line break, so it is passed over and the later [dinein] supplies the
        // type.
        QTest::newRow("a tag does not span lines")
            << j("{'address':'[a\\nb] and [dinein]'}") << QVariant("dinein") << none << none;
        QTest::newRow("column wins over the tag") << j("{'order_type':'delivery','address':'[takeaway] x'}")
                                                  << QVariant("delivery") << none << none;
        // An empty but present column still beats the tag, so emptiness alone does not trigger the
        // fallback.
        QTest::newRow("empty column wins over the tag")
            << j("{'order_type':'','address':'[takeaway] x'}") << QVariant("") << none << none;
        QTest::newRow("numeric type in its text form")
            << j("{'order_type':5}") << QVariant("5") << none << none;
        QTest::newRow("type spelled otherwise is kept as is")
            << j("{'order_type':' Delivery'}") << QVariant(" Delivery") << none << none;

        // When either coordinate column is missing or null, the first GPS(lat,lng) tag in the
        // address supplies both values, replacing the one column that was set: 33.1 is dropped for
        // 35.5.
        QTest::newRow("one column missing: the GPS tag gives both")
            << j("{'customer_lat':33.1,'customer_long':null,'address':'x GPS(35.5,44.25) y'}") << none
            << QVariant(35.5) << QVariant(44.25);
        // With no tag to fall back on, the single set column stays, giving lat 33.1 and no lng.
        QTest::newRow("one column, no tag: that one only")
            << j("{'customer_lat':33.1,'customer_long':null,'address':'x'}") << none << QVariant(33.1)
            << none;
        QTest::newRow("both columns: the tag is ignored")
            << j("{'customer_lat':1.5,'customer_long':2.5,'address':'GPS(35.5,44.25)'}") << none
            << QVariant(1.5) << QVariant(2.5);
        QTest::newRow("integer coordinates become reals")
            << j("{'customer_lat':35,'customer_long':44}") << none << QVariant(35.0) << QVariant(44.0);
        // Only the first GPS tag counts, giving -33.25 and -44.0, and the [delivery] tag is read
        // from the same address independently.
        QTest::newRow("negative tag values, first tag")
            << j("{'address':'[delivery] GPS(-33.25,-44) GPS(1,2)'}") << QVariant("delivery")
            << QVariant(-33.25) << QVariant(-44.0);
        // The space after the comma breaks the pattern, so nothing is read and the row is still
        // accepted rather than refused.
        QTest::newRow("tag with spaces does not match")
            << j("{'address':'GPS(35.5, 44.25)'}") << none << none << none;
    }
    // Each row checks the type and both coordinates, then checks that the address text is returned
    // untouched.
    void typeAndCoordinates()
    {
        QFETCH(QByteArray, row);
        QFETCH(QVariant, orderType);
        QFETCH(QVariant, lat);
        QFETCH(QVariant, lng);
        const Order order = read(row);
        QCOMPARE(opt(order.orderType()), orderType);
        QCOMPARE(opt(order.customerLat()), lat);
        QCOMPARE(opt(order.customerLong()), lng);
        // The address is kept exactly as stored, tags included.
        const QCborValue address = supabase::json::parse(row).toMap().value(QStringLiteral("address"));
        // A null or missing address must read as an empty QString; numeric addresses are refused
        // in wrongKindFails, so no row here reaches this with a number.
        QCOMPARE(order.address(), address.isString() ? address.toString() : QString());
    }

    // Only the exact lowercase texts 'cooking' and 'completed' give their own status; every other
    // value, including case variants, unknown words, empty, null, missing and numbers, falls back
    // to pending instead of refusing the row.
    void status_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("status");
        QTest::newRow("pending") << j("{'status':'pending'}") << "OrderStatus.pending";
        QTest::newRow("capital Cooking") << j("{'status':'Cooking'}") << "OrderStatus.pending";
        QTest::newRow("cancelled") << j("{'status':'cancelled'}") << "OrderStatus.pending";
        QTest::newRow("empty") << j("{'status':''}") << "OrderStatus.pending";
        QTest::newRow("null") << j("{'status':null}") << "OrderStatus.pending";
        QTest::newRow("missing") << j("{}") << "OrderStatus.pending";
        QTest::newRow("a number") << j("{'status':1}") << "OrderStatus.pending";
        QTest::newRow("cooking") << j("{'status':'cooking'}") << "OrderStatus.cooking";
        QTest::newRow("completed") << j("{'status':'completed'}") << "OrderStatus.completed";
    }
    void status()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, status);
        // orderStatusText gives the enum value as "OrderStatus.name", which is the form the status
        // column expects.
        QCOMPARE(orderStatusText(read(row).status()), status);
    }

    // A numeric id is written in decimal, 42 giving "42", while a null or missing id,
    // customer_name or phone reads as an empty string.
    void fields_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::newRow("texts") << j("{'id':'a1b2c3d4','customer_name':'سارة','phone':'0770'}") << "a1b2c3d4"
                               << "سارة"
                               << "0770";
        QTest::newRow("numeric id in decimal") << j("{'id':42}") << "42"
                                               << ""
                                               << "";
        QTest::newRow("missing and null read empty") << j("{'id':null,'customer_name':null}") << ""
                                                     << ""
                                                     << "";
    }
    void fields()
    {
        QFETCH(QByteArray, row);
        const Order order = read(row);
        // QTEST compares against the column of that name in the current data row.
        QTEST(order.id(), "id");
        QTEST(order.customerName(), "name");
        QTEST(order.phone(), "phone");
    }

    // When food_id is present it gives the food's id, 17 giving "17"; without it the name doubles
    // as the id. A missing or null price reads 0 and a missing or null quantity reads 1.
    void lines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("foodId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("price");
        QTest::addColumn<qint64>("quantity");
        QTest::newRow("numeric food_id")
            << j("{'food_id':17,'name':'Pizza','price':2500,'quantity':2}") << "17"
            << "Pizza" << 2500.0 << qint64(2);
        QTest::newRow("no food_id: the name") << j("{'name':'Tea','price':12.5}") << "Tea"
                                              << "Tea" << 12.5 << qint64(1);
        QTest::newRow("no price, no quantity")
            << j("{'food_id':'f','name':null,'price':null,'quantity':null}") << "f"
            << "" << 0.0 << qint64(1);
    }
    void lines()
    {
        QFETCH(QByteArray, line);
        // Lines are read on their own through OrderItem::fromJson, with no enclosing order row.
        const OrderItem item = OrderItem::fromJson(supabase::json::parse(line).toMap());
        QTEST(item.food().id(), "foodId");
        QTEST(item.food().name(), "name");
        QTEST(item.food().price(), "price");
        QTEST(item.quantity(), "quantity");
        // Fields a line row never carries take fixed values: category "Unknown", an empty
        // description and picture, and marked available.
        QCOMPARE(item.food().category(), QStringLiteral("Unknown"));
        QCOMPARE(item.food().description(), QString());
        QCOMPARE(item.food().imageUrl(), QString());
        QVERIFY(item.food().isAvailable());
    }

    // The total is recomputed from the lines as the sum of price times quantity, and total_price
    // is ignored: 2500×2 + 1000×1 = 6000 although the row stores 1. Null, missing or empty
    // order_items give no lines and a total of 0.
    void totalPrice_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<double>("total");
        QTest::addColumn<int>("lines");
        QTest::newRow("lines, not the stored total")
            << j("{'total_price':1,'order_items':[{'name':'a','price':2500,'quantity':2},"
                 "{'name':'b','price':1000,'quantity':1}]}")
            << 6000.0 << 2;
        QTest::newRow("a fraction") << j("{'order_items':[{'name':'a','price':6.25,'quantity':2}]}") << 12.5
                                    << 1;
        QTest::newRow("null lines") << j("{'order_items':null}") << 0.0 << 0;
        QTest::newRow("no lines key") << j("{}") << 0.0 << 0;
        QTest::newRow("empty list") << j("{'order_items':[]}") << 0.0 << 0;
    }
    void totalPrice()
    {
        QFETCH(QByteArray, row);
        const Order order = read(row);
        QTEST(order.totalPrice(), "total");
        QTEST(int(order.items().size()), "lines");
    }

    // Lines keep the order they have in the row and are not sorted: b, a, c in gives b, a, c out.
    void linesKeepTheirOrder()
    {
        const Order order = read(j("{'order_items':[{'name':'b'},{'name':'a'},{'name':'c'}]}"));
        QStringList names;
        for (const OrderItem& item : order.items())
            names.append(item.food().name());
        QCOMPARE(names, QStringList({"b", "a", "c"}));
    }

    // Each row must be refused: a value of the wrong JSON kind where a kind is fixed, a line with
    // neither food_id nor a text name, a text price, a non-integer quantity, numeric texts such as
    // phone, and a malformed GPS tag whenever the tag would be read.
    void wrongKindFails_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::newRow("order_items not a list") << j("{'order_items':{'name':'a'}}");
        QTest::newRow("a line not a map") << j("{'order_items':['a']}");
        QTest::newRow("food_id and name both null") << j("{'order_items':[{'food_id':null,'name':null}]}");
        QTest::newRow("no food_id, numeric name") << j("{'order_items':[{'name':5}]}");
        QTest::newRow("numeric name beside a food_id") << j("{'order_items':[{'food_id':1,'name':5}]}");
        QTest::newRow("text price") << j("{'order_items':[{'name':'a','price':'10'}]}");
        // 2.0 is refused although it is whole, so quantity must arrive as a JSON integer.
        QTest::newRow("real quantity") << j("{'order_items':[{'name':'a','quantity':2.0}]}");
        QTest::newRow("text quantity") << j("{'order_items':[{'name':'a','quantity':'2'}]}");
        QTest::newRow("latitude as text") << j("{'customer_lat':'33.1','customer_long':44}");
        QTest::newRow("longitude as bool") << j("{'customer_lat':33.1,'customer_long':true}");
        QTest::newRow("numeric customer_name") << j("{'customer_name':7}");
        QTest::newRow("numeric phone") << j("{'phone':7701234567}");
        QTest::newRow("numeric address") << j("{'address':12}");
        QTest::newRow("GPS tag 1.2.3") << j("{'address':'GPS(1.2.3,44)'}");
        QTest::newRow("GPS tag of a bare minus") << j("{'address':'GPS(-,44)'}");
        // With only customer_lat set the tag is consulted, so its malformed second value refuses
        // the row.
        QTest::newRow("bad GPS tag although one column is set")
            << j("{'customer_lat':1,'address':'GPS(1,4-4)'}");
    }
    void wrongKindFails()
    {
        QFETCH(QByteArray, row);
        // Reading must throw RowFormatError; returning an order fails the row.
        QVERIFY_THROWS_EXCEPTION(RowFormatError, read(row));
    }

    // Counterpart to the last refused row: with both coordinate columns set the tag is never
    // parsed, so GPS(1.2.3,44) is tolerated and the integers 1 and 2 come back as reals.
    void badTagIgnoredWhenBothColumnsAreSet()
    {
        const Order order = read(j("{'customer_lat':1,'customer_long':2,'address':'GPS(1.2.3,44)'}"));
        QCOMPARE(order.customerLat(), std::optional<double>(1.0));
        QCOMPARE(order.customerLong(), std::optional<double>(2.0));
    }

    // created_at only feeds the ticket's age: any value that is not a time stamp means "no
    // age" and never refuses the row.
    void createdAt_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<qint64>("utcMs"); // -1: absent
        // base is the expected moment in UTC milliseconds; each row expects base plus its
        // fraction, after its stated offset is moved to UTC.
        const qint64 base =
            QDateTime(QDate(2025, 3, 7), QTime(18, 5, 9), QTimeZone::utc()).toMSecsSinceEpoch();

        // Six fraction digits are cut, not rounded: .123987 gives +123 ms.
        QTest::newRow("PostgreSQL form, microseconds cut to milliseconds")
            << j("{'created_at':'2025-03-07T18:05:09.123987+00:00'}") << base + 123;
        // 21:05:09 at +03:00 is 18:05:09 UTC, so the expected value is base with nothing added.
        QTest::newRow("offset east of UTC") << j("{'created_at':'2025-03-07T21:05:09+03:00'}") << base;
        // A space may stand in for the T and the offset may lack its colon: 16:05:09.5 at -02:00
        // is 18:05:09.5 UTC, base + 500.
        QTest::newRow("offset west, without colon")
            << j("{'created_at':'2025-03-07 16:05:09.5-0200'}") << base + 500;
        QTest::newRow("Z") << j("{'created_at':'2025-03-07T18:05:09Z'}") << base;
        // A one-digit fraction counts as tenths, so .1 adds 100 ms, and a stamp with no offset is
        // read as UTC.
        QTest::newRow("no offset is UTC") << j("{'created_at':'2025-03-07T18:05:09.1'}") << base + 100;
        QTest::newRow("missing") << j("{'id':'a'}") << qint64(-1);
        QTest::newRow("null") << j("{'created_at':null}") << qint64(-1);
        // A numeric epoch value is not taken as a stamp; it gives no age and no error.
        QTest::newRow("a number") << j("{'created_at':1741370709}") << qint64(-1);
        QTest::newRow("text that is no time") << j("{'created_at':'yesterday'}") << qint64(-1);
        // A date that cannot exist and an offset beyond the clock's range both read as absent, not
        // as an error.
        QTest::newRow("impossible date") << j("{'created_at':'2025-02-30T10:00:00Z'}") << qint64(-1);
        QTest::newRow("impossible offset") << j("{'created_at':'2025-03-07T18:05:09+25:00'}") << qint64(-1);
    }
    void createdAt()
    {
        QFETCH(QByteArray, row);
        QFETCH(qint64, utcMs);
        const Order order = read(row);
        // The -1 marker means createdAt() must be empty; otherwise it must hold that exact UTC
        // millisecond.
        if (utcMs < 0) {
            QVERIFY(!order.createdAt());
        } else {
            QVERIFY(order.createdAt());
            QCOMPARE(order.createdAt()->toMSecsSinceEpoch(), utcMs);
        }
    }

    // The same row read twice compares equal, and a row that differs only in status compares
    // unequal, so status takes part in operator==.
    void equalRowsGiveEqualOrders()
    {
        const QByteArray row = j("{'id':'a','status':'cooking','address':'[x] GPS(1,2)','order_items':"
                                 "[{'food_id':1,'name':'t','price':1,'quantity':3}]}");
        QCOMPARE(read(row), read(row));
        QVERIFY(!(read(row) == read(j("{'id':'a','status':'pending','address':'[x] GPS(1,2)','order_items':"
                                      "[{'food_id':1,'name':'t','price':1,'quantity':3}]}"))));
    }
};

// Builds a main that runs every private slot under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestOrder)
#include "tst_order.moc"
