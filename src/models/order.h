#pragma once

#include "models/food_item.h"

#include <QCborMap>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace tavelo {

// Compared by identity only; the numeric values carry no meaning.
enum class OrderStatus { pending, cooking, completed };

// "OrderStatus.pending", "OrderStatus.cooking", "OrderStatus.completed".
QString orderStatusText(OrderStatus status);

// One line of an order: the dish as the line itself describes it (not looked up in the menu)
// and its quantity. Immutable.
class OrderItem {
public:
    OrderItem(FoodItem food, qint64 quantity, QString lineId = {});

    // Reads one embedded order_items row; throws RowFormatError on a value of the wrong kind.
    // Missing values: name "", price 0, quantity 1.
    static OrderItem fromJson(const QCborMap& row);

    const FoodItem& food() const { return m_food; }
    qint64 quantity() const { return m_quantity; }
    // The line's own id (order_items.id) as text; "" when the row has none. A change event of
    // a removed line names only this.
    const QString& lineId() const { return m_lineId; }

    bool operator==(const OrderItem&) const = default;

private:
    FoodItem m_food;
    qint64 m_quantity;
    QString m_lineId;
};

// One active order with its lines. Immutable; built anew on every read.
class Order {
public:
    Order(QString id, QString customerName, QString phone, QString address, std::optional<QString> orderType,
          OrderStatus status, QList<OrderItem> items, std::optional<double> customerLat,
          std::optional<double> customerLong, std::optional<QDateTime> createdAt = std::nullopt);

    // Reads one orders row with its lines embedded under "order_items". Forgiving where a
    // value is missing, strict where it has the wrong kind (throws RowFormatError). The order
    // type and the coordinates fall back to the tags inside the address.
    static Order fromJson(const QCborMap& row);
    // An order row the reading rules refuse: kept as a ticket of its own (it can be opened
    // and rejected) instead of failing the whole list. id is the row's id as text ("" when
    // even that is unreadable); reason says what is wrong with the row.
    static Order unreadable(QString id, QString reason, std::optional<QDateTime> createdAt = std::nullopt);

    const QString& id() const { return m_id; }
    const QString& customerName() const { return m_customerName; }
    const QString& phone() const { return m_phone; }
    // As stored, tags included.
    const QString& address() const { return m_address; }
    const std::optional<QString>& orderType() const { return m_orderType; }
    OrderStatus status() const { return m_status; }
    const QList<OrderItem>& items() const { return m_items; }
    const std::optional<double>& customerLat() const { return m_customerLat; }
    const std::optional<double>& customerLong() const { return m_customerLong; }
    // When the order was placed (UTC); absent when the row has no created_at or one that is
    // not a time stamp. Never a reason to refuse the row: it only feeds the ticket's age.
    const std::optional<QDateTime>& createdAt() const { return m_createdAt; }

    // Why the row could not be read; empty for every order read normally.
    const QString& readError() const { return m_readError; }
    bool isReadable() const { return m_readError.isEmpty(); }

    // Sum of price × quantity over the lines, in list order; the row's total_price is not used.
    double totalPrice() const;

    bool operator==(const Order&) const = default;

private:
    QString m_id;
    QString m_customerName;
    QString m_phone;
    QString m_address;
    std::optional<QString> m_orderType;
    OrderStatus m_status;
    QList<OrderItem> m_items;
    std::optional<double> m_customerLat;
    std::optional<double> m_customerLong;
    std::optional<QDateTime> m_createdAt;
    QString m_readError;
};

// The type tag of an address: the text inside its first pair of square brackets on one line
// ("[delivery] Street 5" gives "delivery", "[]" gives ""); nullopt without a tag or address.
std::optional<QString> extractOrderType(const std::optional<QString>& address);

// The address without its type tag and GPS tag (the ones the order's reading takes the type
// and the coordinates from), spaces tidied.
QString addressWithoutTags(const QString& address);

// A created_at value as the backend writes it ("2025-03-07T18:05:09.123456+00:00"); a time
// without an offset is taken as UTC. Anything else, text that is no time included, gives nullopt.
std::optional<QDateTime> readTimestamp(const QCborValue& value);

} // namespace tavelo

Q_DECLARE_METATYPE(tavelo::Order)
