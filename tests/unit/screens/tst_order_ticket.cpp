// How an order becomes a ticket: grid columns, type label and colour, number, location element,
// route addresses, the console line, customer texts and lines as drawn, unreadable rows,
// spoken names, and the ticket model's keyed refresh.
#include "admin/screens/orders/order_list_model.h"
#include "admin/screens/orders/order_ticket.h"

#include <QSignalSpy>
#include <QTest>
#include <limits>

using namespace tavelo;

namespace {
// Fixed customer, phone and address. Defaults are no type, no coordinates, pending and no items,
// so each test sets only what it varies.
Order order(const QString& id, std::optional<QString> type = std::nullopt,
            std::optional<double> lat = std::nullopt, std::optional<double> lng = std::nullopt,
            OrderStatus status = OrderStatus::pending, QList<OrderItem> items = {})
{
    return Order(id, QStringLiteral("زبون"), QStringLiteral("0770"), QStringLiteral("شارع"), std::move(type),
                 status, std::move(items), lat, lng);
}
// The name fills both of FoodItem's first two fields. The price and quantity go through unchanged,
// so lines can carry negative or infinite values.
OrderItem line(const QString& name, double price, qint64 quantity)
{
    return OrderItem(FoodItem(name, name, price, QString(), QString(), QStringLiteral("Unknown"), true),
                     quantity);
}
} // namespace

class TestOrderTicket : public QObject {
    Q_OBJECT
private slots:
    // Widths up to 500 give one column, above 500 up to 800 two, up to 1100 three, beyond that
    // four. 500.5 → 2 shows the bound is strict and not rounded.
    void columns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        for (auto [w, c] : std::initializer_list<std::pair<double, int>>{
                 {0, 1}, {500, 1}, {500.5, 2}, {501, 2}, {800, 2}, {801, 3}, {1100, 3}, {1101, 4}, {3000, 4}})
            QTest::addRow("%g", w) << w << c;
    }
    void columns()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QCOMPARE(ticketColumns(width), columns);
    }

    // Only the exact lowercase types get their own label and colour; anything else shows its text
    // as is, in grey. Colours are in #AARRGGBB form.
    void typeLabelAndColour_data()
    {
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("colour");
        QTest::newRow("takeaway") << std::optional<QString>("takeaway") << "سفري"
                                  << "#FFFF9800";
        QTest::newRow("dinein") << std::optional<QString>("dinein") << "صالة"
                                << "#FF2196F3";
        QTest::newRow("delivery") << std::optional<QString>("delivery") << "توصيل"
                                  << "#FF23AA49";
        // Matching is case-sensitive: "Delivery" falls to the grey default and keeps its own text.
        QTest::newRow("capital D") << std::optional<QString>("Delivery") << "Delivery"
                                   << "#FF9E9E9E";
        // No trimming: a leading space makes the type unknown.
        QTest::newRow("leading space") << std::optional<QString>(" delivery") << " delivery"
                                       << "#FF9E9E9E";
        // An empty type is still present: its label is the empty text, not the label used for an
        // absent type.
        QTest::newRow("empty text") << std::optional<QString>("") << ""
                                    << "#FF9E9E9E";
        // Only an absent type gets the fallback label.
        QTest::newRow("absent") << std::optional<QString>() << "عام"
                                << "#FF9E9E9E";
    }
    void typeLabelAndColour()
    {
        QFETCH(std::optional<QString>, type);
        QFETCH(QString, label);
        QFETCH(QString, colour);
        QCOMPARE(orderTypeLabel(type), label);
        QCOMPARE(orderTypeColor(type), colour);
    }

    // Ticket numbers are the id's first six characters, or the whole id when it is shorter.
    void number()
    {
        QCOMPARE(orderNumber(QStringLiteral("a1b2c3d4-e5")), QStringLiteral("a1b2c3"));
        QCOMPARE(orderNumber(QStringLiteral("a1b2c3")), QStringLiteral("a1b2c3"));
        QCOMPARE(orderNumber(QStringLiteral("42")), QStringLiteral("42")); // shorter: whole
        QCOMPARE(orderNumber(QString()), QString());
    }

    // Both coordinates give Route, whatever the type. Exactly "delivery" with either one missing
    // gives MissingNotice. Any other type without both gives NoLocation.
    void location_data()
    {
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<std::optional<double>>("lat");
        QTest::addColumn<std::optional<double>>("lng");
        QTest::addColumn<TicketLocation::Kind>("element");
        const std::optional<double> none;
        QTest::newRow("takeaway with both") << std::optional<QString>("takeaway") << std::optional(33.3)
                                            << std::optional(44.4) << TicketLocation::Route;
        QTest::newRow("no type with both") << std::optional<QString>() << std::optional(33.3)
                                           << std::optional(44.4) << TicketLocation::Route;
        QTest::newRow("delivery, latitude only") << std::optional<QString>("delivery") << std::optional(33.3)
                                                 << none << TicketLocation::MissingNotice;
        QTest::newRow("delivery, longitude only") << std::optional<QString>("delivery") << none
                                                  << std::optional(44.4) << TicketLocation::MissingNotice;
        QTest::newRow("delivery, none")
            << std::optional<QString>("delivery") << none << none << TicketLocation::MissingNotice;
        // Case-sensitive here too: "Delivery" is not a delivery, so nothing is shown.
        QTest::newRow("Delivery, none")
            << std::optional<QString>("Delivery") << none << none << TicketLocation::NoLocation;
        QTest::newRow("dinein, none")
            << std::optional<QString>("dinein") << none << none << TicketLocation::NoLocation;
    }
    void location()
    {
        QFETCH(std::optional<QString>, type);
        QFETCH(std::optional<double>, lat);
        QFETCH(std::optional<double>, lng);
        QFETCH(TicketLocation::Kind, element);
        QCOMPARE(locationElement(order("o1", type, lat, lng)), element);
    }

    // Three route links in a fixed order, all built from "lat,lng". 33.0 keeps its ".0", so the
    // text is not the shortest number form.
    void routeAddressesInOrder()
    {
        const QList<QUrl> urls = routeAddresses(order("o1", std::nullopt, 33.0, -44.25));
        QCOMPARE(urls.size(), 3);
        QCOMPARE(urls.at(0).toString(), QStringLiteral("google.navigation:q=33.0,-44.25"));
        QCOMPARE(urls.at(1).toString(),
                 QStringLiteral("comgooglemaps://?daddr=33.0,-44.25&directionsmode=driving"));
        QCOMPARE(urls.at(2).toString(),
                 QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=33.0,-44.25"));
        // Without a longitude there is no route at all, not a partial one.
        QVERIFY(routeAddresses(order("o1", std::nullopt, 33.0, std::nullopt)).isEmpty());
    }

    // The line prints the raw type, lat and long, with "null" for each absent value. 44.0 keeps
    // its ".0".
    void consoleLine()
    {
        QCOMPARE(ticketConsoleLine(order("abc123", QStringLiteral("delivery"), 33.3125, 44.0)),
                 QStringLiteral("طلب abc123: نوع=delivery, lat=33.3125, long=44.0"));
        // An id holding "%1" must come out literally, so the id cannot have gone through a later
        // QString::arg.
        QCOMPARE(ticketConsoleLine(order("x%1", std::nullopt, std::nullopt, 44.5)),
                 QStringLiteral("طلب x%1: نوع=null, lat=null, long=44.5"));
    }

    // Total: 2500×2 + 12.5×1 = 5012.5. An order with no items shows "0 IQD". Item names come
    // wrapped in FSI…PDI.
    void modelRoles()
    {
        OrderListModel model;
        model.replace(
            {order("a1b2c3d4", QStringLiteral("takeaway"), std::nullopt, std::nullopt, OrderStatus::cooking,
                   {line(QStringLiteral("بيتزا"), 2500, 2), line(QStringLiteral("شاي"), 12.5, 1)}),
             order("zz")});
        // Reads one role of one row.
        const auto role = [&](int row, int r) {
            return model.data(model.index(row), r);
        };
        QCOMPARE(role(0, OrderListModel::NumberRole).toString(), QStringLiteral("a1b2c3"));
        QCOMPARE(role(0, OrderListModel::TotalTextRole).toString(), QStringLiteral("5012.5 IQD"));
        QCOMPARE(role(1, OrderListModel::TotalTextRole).toString(), QStringLiteral("0 IQD"));
        QCOMPARE(role(0, OrderListModel::CookingRole).toBool(), true);
        QCOMPARE(role(1, OrderListModel::CookingRole).toBool(), false);
        const QVariantList items = role(0, OrderListModel::ItemsRole).toList();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).toMap().value("quantityText").toString(), QStringLiteral("2x"));
        QCOMPARE(items.at(0).toMap().value("name").toString(),
                 QChar(0x2068) + QStringLiteral("بيتزا") + QChar(0x2069));
        // The second order has no type, so it takes the fallback label.
        QCOMPARE(role(1, OrderListModel::TypeLabelRole).toString(), QStringLiteral("عام"));
    }

    // What the lines and the total show: a negative quantity keeps its sign in the badge and
    // the total, a price read as infinite (1e400) shows no number.
    void linesAndTotal_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("total");
        // Infinity stands in for a price read out of range.
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("plain") << 2500.0 << qint64(2) << "2x"
                               << "5000 IQD";
        QTest::newRow("negative quantity") << 2500.0 << qint64(-2) << "-2x"
                                           << "-5000 IQD";
        QTest::newRow("zero quantity") << 2500.0 << qint64(0) << "0x"
                                       << "0 IQD";
        QTest::newRow("infinite price") << inf << qint64(1) << "1x"
                                        << "-";
        // In IEEE arithmetic infinity × 0 is NaN, yet the total still shows "-".
        QTest::newRow("infinite price, none ordered") << inf << qint64(0) << "0x"
                                                      << "-";
    }
    void linesAndTotal()
    {
        QFETCH(double, price);
        QFETCH(qint64, quantity);
        QFETCH(QString, badge);
        QFETCH(QString, total);
        OrderListModel model;
        model.replace({order("o1", std::nullopt, std::nullopt, std::nullopt, OrderStatus::pending,
                             {line(QStringLiteral("بيتزا"), price, quantity)})});
        // value(0) yields an empty map if no item came back, so the comparisons below fail instead
        // of reading out of range.
        const QVariantMap item =
            model.data(model.index(0), OrderListModel::ItemsRole).toList().value(0).toMap();
        QCOMPARE(item.value("quantityText").toString(), badge);
        // The spoken text is the badge, a space and the plain name, with no isolate marks.
        QCOMPARE(item.value("spoken").toString(), badge + QStringLiteral(" بيتزا"));
        QCOMPARE(model.data(model.index(0), OrderListModel::TotalTextRole).toString(), total);
    }

    // Customer texts reach the views set apart from the surrounding direction, the phone left to
    // right without controls; the spoken name and the console line keep to the plain text.
    void customerTextsAsDrawn()
    {
        // RLO is the right-to-left override; FSI, LRI and PDI are the first-strong isolate,
        // left-to-right isolate and pop-isolate marks.
        const QChar rlo(0x202E), fsi(0x2068), lri(0x2066), pdi(0x2069);
        OrderListModel model;
        // Every customer text carries an RLO, including one in the middle of the address and one
        // in the item name.
        model.replace({Order(
            QStringLiteral("a1b2c3d4"), rlo + QStringLiteral("أحمد"), rlo + QStringLiteral("07701234567"),
            QStringLiteral("شارع ") + rlo + QStringLiteral("14"), QStringLiteral("delivery"),
            OrderStatus::pending, {line(rlo + QStringLiteral("شاي"), 250, 1)}, std::nullopt, std::nullopt)});
        const auto role = [&](int r) {
            return model.data(model.index(0), r);
        };
        // The RLO is dropped and the name is isolated. The phone is wrapped as left-to-right. The
        // address's inner RLO is removed, leaving "شارع 14" whole.
        QCOMPARE(role(OrderListModel::CustomerNameRole).toString(), fsi + QStringLiteral("أحمد") + pdi);
        QCOMPARE(role(OrderListModel::PhoneRole).toString(), lri + QStringLiteral("07701234567") + pdi);
        QCOMPARE(role(OrderListModel::AddressRole).toString(), fsi + QStringLiteral("شارع 14") + pdi);
        const QVariantMap item = role(OrderListModel::ItemsRole).toList().value(0).toMap();
        QCOMPARE(item.value("name").toString(), fsi + QStringLiteral("شاي") + pdi);
        QCOMPARE(item.value("spoken").toString(), QStringLiteral("1x شاي"));
        // The spoken name joins number, type label, customer name, total and status with the
        // Arabic comma, all free of control marks.
        QCOMPARE(role(OrderListModel::SpokenNameRole).toString(),
                 QStringLiteral("#a1b2c3، توصيل، أحمد، المجموع 250 IQD، بانتظار القبول"));
        // A readable order has an empty read error.
        QCOMPARE(role(OrderListModel::ReadErrorRole).toString(), QString());
    }

    // The age follows the type label, and an empty age leaves no empty slot. An unreadable row
    // speaks only its number, a fixed notice and the reason.
    void spokenNames_data()
    {
        QTest::addColumn<Order>("order");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("pending with its age")
            << order("a1b2c3d4", QStringLiteral("takeaway"), std::nullopt, std::nullopt, OrderStatus::pending,
                     {line(QStringLiteral("بيتزا"), 2500, 2)})
            << "منذ 5 د"
            << "#a1b2c3، سفري، منذ 5 د، زبون، المجموع 5000 IQD، بانتظار القبول";
        QTest::newRow("cooking without an age")
            << order("b2c3d4e5", std::nullopt, std::nullopt, std::nullopt, OrderStatus::cooking) << ""
            << "#b2c3d4، عام، زبون، المجموع 0 IQD، قيد التحضير";
        QTest::newRow("unreadable row")
            << Order::unreadable(QStringLiteral("c3d4e5f6"),
                                 QStringLiteral("column 'phone': expected text, got integer"))
            << "منذ 5 د"
            << "#c3d4e5، تعذر قراءة هذا الطلب، column 'phone': expected text, got integer";
    }
    void spokenNames()
    {
        QFETCH(Order, order);
        QFETCH(QString, age);
        // QTEST compares against the "spoken" column by name.
        QTEST(ticketSpokenName(order, age), "spoken");
    }

    // A row the reading rules refused is a ticket of its own: number, reason, reject only.
    void unreadableRow()
    {
        const QChar rlo(0x202E), fsi(0x2068), pdi(0x2069);
        const QString reason =
            QStringLiteral("GPS tag: '") + rlo + QStringLiteral("1.2.3' is not a decimal number");
        OrderListModel model;
        model.replace({Order::unreadable(QStringLiteral("a1b2c3d4"), reason), order("zz")});
        const auto role = [&](int row, int r) {
            return model.data(model.index(row), r);
        };
        // The reason's RLO is removed and the reason is isolated. The readable second row has
        // none.
        QCOMPARE(role(0, OrderListModel::ReadErrorRole).toString(),
                 fsi + QStringLiteral("GPS tag: '1.2.3' is not a decimal number") + pdi);
        QCOMPARE(role(1, OrderListModel::ReadErrorRole).toString(), QString());
        QCOMPARE(role(0, OrderListModel::NumberRole).toString(), QStringLiteral("a1b2c3"));
        // An unreadable row offers no location and is never shown as cooking, whatever
        // Order::unreadable stores.
        QCOMPARE(role(0, OrderListModel::LocationRole).value<TicketLocation::Kind>(),
                 TicketLocation::NoLocation);
        QCOMPARE(role(0, OrderListModel::CookingRole).toBool(), false);
        QCOMPARE(role(0, OrderListModel::SpokenNameRole).toString(),
                 QStringLiteral("#a1b2c3، تعذر قراءة هذا الطلب، GPS tag: '1.2.3' is not a decimal number"));
    }

    // The age is part of the spoken name: the clock's tick must refresh both.
    void ageRefreshReachesSpokenName()
    {
        OrderListModel model;
        model.replace({order("o1"), order("o2")});
        // dataChanged's third argument is its role list.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.refreshAges();
        // Two rows, one signal: the refresh covers the whole range at once rather than row by row.
        QCOMPARE(changed.size(), 1);
        const auto roles = changed.first().at(2).value<QList<int>>();
        QVERIFY(roles.contains(OrderListModel::AgeTextRole));
        QVERIFY(roles.contains(OrderListModel::SpokenNameRole));
    }

    void refreshTouchesOnlyWhatChanged()
    {
        OrderListModel model;
        const QList<Order> first{order("o3"), order("o2"), order("o1")};
        // Rows are newest first: o3, o2, o1.
        model.replace(first);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.replace(first); // the 4-second refresh with nothing new
        QCOMPARE(changed.size() + inserted.size() + removed.size() + reset.size(), 0);

        // o4 is new, o1 is gone and o2 is now cooking. Each should be a single keyed edit, not a
        // reset.
        model.replace({order("o4"), order("o3"),
                       order("o2", std::nullopt, std::nullopt, std::nullopt, OrderStatus::cooking)});
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(changed.size(), 1);
        // Row 2 is o2's row in the new list; o4 on top pushed it down from row 1.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(reset.size(), 0);
    }
};

QTEST_MAIN(TestOrderTicket)
#include "tst_order_ticket.moc"
