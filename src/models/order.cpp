/*
 * Reads orders and their lines from backend rows and derives what the console shows from them.
 * Order::fromJson reads the order_items list through OrderItem::fromJson, then takes the order
 * type and coordinates from their columns or, when those lack values, from tags written into the
 * address text. readTimestamp turns created_at into UTC. Malformed lines, a non-list order_items
 * or an unusable GPS number throw RowFormatError, while a missing or unknown status becomes
 * pending. addressWithoutTags removes the same tags for display.
 */
#include "order.h"

#include "models/amount_text.h"
#include "models/console_text.h"
#include "models/row_reading.h"

#include <QCborArray>
#include <QRegularExpression>
#include <QTimeZone>

namespace tavelo {

namespace {

// Patterns are per thread: rows are read on worker threads as well as on the interface thread.
const QRegularExpression& typeTagPattern()
{
    // The shortest text between a "[" and the next "]" on the same line.
    thread_local const QRegularExpression pattern(QStringLiteral("\\[([^\\n\\r\\x{2028}\\x{2029}]*?)\\]"));
    return pattern;
}

const QRegularExpression& gpsTagPattern()
{
    // Captures the two numbers of a tag such as GPS(33.31,44.36); the character class is loose, so
    // gpsNumber checks each capture.
    thread_local const QRegularExpression pattern(QStringLiteral("GPS\\(([-0-9.]+),([-0-9.]+)\\)"));
    return pattern;
}

// Null or missing gives nullopt; a present value goes on to requireNumber, so a value of the wrong
// kind fails there instead of counting as missing.
std::optional<double> optionalNumber(const QCborMap& row, const QString& column)
{
    const QCborValue value = row.value(column);
    if (rows::isAbsent(value))
        return std::nullopt;
    return rows::requireNumber(row, column);
}

double gpsNumber(const QString& text)
{
    // The pattern lets through texts such as "1.2.3" or "-": those are not numbers.
    const std::optional<double> number = parseDecimal(text);
    // A bad number throws, rejecting the whole row instead of leaving one coordinate unset.
    if (!number)
        throw RowFormatError(QStringLiteral("GPS tag: '%1' is not a decimal number").arg(text));
    return *number;
}

} // namespace

QString orderStatusText(OrderStatus status)
{
    switch (status) {
    case OrderStatus::pending:
        return QStringLiteral("OrderStatus.pending");
    case OrderStatus::cooking:
        return QStringLiteral("OrderStatus.cooking");
    case OrderStatus::completed:
        return QStringLiteral("OrderStatus.completed");
    }
    // Reached only for a value outside the three enumerators.
    return QString();
}

std::optional<QDateTime> readTimestamp(const QCborValue& value)
{
    // Any kind other than a string, null included, gives no timestamp instead of an error.
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    // PostgreSQL writes up to six fractional digits; Qt reads three. The digits beyond the
    // millisecond are cut, so the value is rounded down, never up into the future.
    thread_local const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    const QTime time = QTime::fromString(match.captured(2), Qt::ISODate);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Fraction digits are cut to three and padded on the right: ".5" gives 500 ms, ".123456" gives
    // 123, and no fraction gives 0.
    const int ms = match.captured(3).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    int offsetSeconds = 0;
    const QString zone = match.captured(4);
    if (!zone.isEmpty() && zone != QLatin1String("Z")) {
        // The offset is read with or without its colon: "+03:00", "+0300" and "+03" all give 10800
        // seconds, and "-05:30" gives -19800.
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (digits.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // The captured time has whole seconds and ms is at most 999, so adding it cannot pass
    // midnight; converting to UTC lets stamps written with different offsets compare directly.
    QDateTime stamp(date, time.addMSecs(ms), QTimeZone(offsetSeconds));
    return stamp.toUTC();
}

// The text inside the first bracket pair on one line: "Street 5 [delivery]" gives "delivery", "[]"
// gives an empty string, and no address or no tag gives nullopt.
std::optional<QString> extractOrderType(const std::optional<QString>& address)
{
    if (!address)
        return std::nullopt;
    const QRegularExpressionMatch match = typeTagPattern().match(*address);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

OrderItem::OrderItem(FoodItem food, qint64 quantity, QString lineId)
    : m_food(std::move(food)), m_quantity(quantity), m_lineId(std::move(lineId))
{
}

OrderItem OrderItem::fromJson(const QCborMap& row)
{
    const QCborValue foodId = row.value(QLatin1String("food_id"));
    const QCborValue nameValue = row.value(QLatin1String("name"));
    QString id;
    // food_id is used when present; otherwise the name must be text and is used as the id.
    if (!rows::isAbsent(foodId)) {
        id = rows::valueText(foodId);
    } else {
        if (!nameValue.isString())
            throw RowFormatError(QStringLiteral("order line: no food_id and name is %1, not text")
                                     .arg(rows::kindName(nameValue)));
        id = nameValue.toString();
    }
    QString name = rows::optionalText(row, QStringLiteral("name"));
    // A missing price counts as 0.0, so the line adds nothing to the total.
    const double price = optionalNumber(row, QStringLiteral("price")).value_or(0.0);

    qint64 quantity = 1;
    const QCborValue quantityValue = row.value(QLatin1String("quantity"));
    // Quantity is 1 when absent.
    if (!rows::isAbsent(quantityValue)) {
        if (!quantityValue.isInteger()) // 2.0 is a real, not a quantity
            throw RowFormatError(QStringLiteral("column 'quantity': expected an integer, got %1")
                                     .arg(rows::kindName(quantityValue)));
        quantity = quantityValue.toInteger();
    }
    // The line id is kept only for text or integer ids; any other kind, null included, gives an
    // empty line id instead of an error.
    const QCborValue lineId = row.value(QLatin1String("id"));
    // A line holds only what the order row gives: empty description and image, category "Unknown",
    // and available.
    return OrderItem(FoodItem(std::move(id), std::move(name), price, QString(), QString(),
                              QStringLiteral("Unknown"), true),
                     quantity, lineId.isString() || lineId.isInteger() ? rows::valueText(lineId) : QString());
}

Order::Order(QString id, QString customerName, QString phone, QString address,
             std::optional<QString> orderType, OrderStatus status, QList<OrderItem> items,
             std::optional<double> customerLat, std::optional<double> customerLong,
             std::optional<QDateTime> createdAt)
    : m_id(std::move(id)), m_customerName(std::move(customerName)), m_phone(std::move(phone)),
      m_address(std::move(address)), m_orderType(std::move(orderType)), m_status(status),
      m_items(std::move(items)), m_customerLat(customerLat), m_customerLong(customerLong),
      m_createdAt(std::move(createdAt))
{
}

// Keeps a row that could not be read in the list: an empty pending order with its id, creation
// time and a reason, which becomes "unreadable row" when empty.
Order Order::unreadable(QString id, QString reason, std::optional<QDateTime> createdAt)
{
    Order order(std::move(id), {}, {}, {}, std::nullopt, OrderStatus::pending, {}, std::nullopt, std::nullopt,
                std::move(createdAt));
    order.m_readError = reason.isEmpty() ? QStringLiteral("unreadable row") : std::move(reason);
    return order;
}

Order Order::fromJson(const QCborMap& row)
{
    // 1. Lines, in the order the backend gave them.
    QList<OrderItem> items;
    const QCborValue lines = row.value(QLatin1String("order_items"));
    // Missing or null order_items gives an order with no lines; a present non-list, or any element
    // that is not a map, rejects the whole order.
    if (!rows::isAbsent(lines)) {
        if (!lines.isArray())
            throw RowFormatError(
                QStringLiteral("column 'order_items': expected a list, got %1").arg(rows::kindName(lines)));
        const QCborArray array = lines.toArray();
        items.reserve(array.size());
        for (const QCborValue& line : array) {
            if (!line.isMap())
                throw RowFormatError(
                    QStringLiteral("order_items element: expected a map, got %1").arg(rows::kindName(line)));
            items.append(OrderItem::fromJson(line.toMap()));
        }
    }

    const QCborValue addressValue = row.value(QLatin1String("address"));
    // The address is converted once and feeds both tag lookups below.
    const std::optional<QString> addressForm = rows::textOrAbsent(addressValue);

    // 2. Order type: the column wins, even when empty; else the address's type tag.
    std::optional<QString> orderType;
    const QCborValue typeValue = row.value(QLatin1String("order_type"));
    // A present order_type becomes text whatever it holds, so an empty column gives an empty type
    // and never falls back to the address tag.
    if (!rows::isAbsent(typeValue))
        orderType = rows::valueText(typeValue);
    else
        orderType = extractOrderType(addressForm);

    // 3. Coordinates: a GPS tag replaces both as soon as one column lacks a value.
    std::optional<double> lat = optionalNumber(row, QStringLiteral("customer_lat"));
    std::optional<double> lng = optionalNumber(row, QStringLiteral("customer_long"));
    // For example customer_lat 33.3 with customer_long null and address "X GPS(33.31,44.36)" gives
    // 33.31 and 44.36, both from the tag, so the pair stays together; without a tag the one
    // present column is kept.
    if (!lat || !lng) {
        const QRegularExpressionMatch gps = gpsTagPattern().match(addressForm.value_or(QString()));
        if (gps.hasMatch()) {
            lat = gpsNumber(gps.captured(1));
            lng = gpsNumber(gps.captured(2));
        }
    }

    // 4.–6.
    const QCborValue idValue = row.value(QLatin1String("id"));
    QString id = rows::textOrAbsent(idValue).value_or(QString());
    QString customerName = rows::optionalText(row, QStringLiteral("customer_name"));
    QString phone = rows::optionalText(row, QStringLiteral("phone"));
    QString address = rows::optionalText(row, QStringLiteral("address"));

    const QCborValue statusValue = row.value(QLatin1String("status"));
    OrderStatus status = OrderStatus::pending;
    // Only the exact texts "cooking" and "completed" change the status; anything else, another
    // kind or another casing included, leaves pending.
    if (statusValue.isString()) {
        const QString text = statusValue.toString();
        if (text == QLatin1String("cooking"))
            status = OrderStatus::cooking;
        else if (text == QLatin1String("completed"))
            status = OrderStatus::completed;
    }

    return Order(std::move(id), std::move(customerName), std::move(phone), std::move(address),
                 std::move(orderType), status, std::move(items), lat, lng,
                 readTimestamp(row.value(QLatin1String("created_at"))));
}

// Sums price times quantity over the lines; a line with an infinite price can make the total
// infinite or NaN, which amountText shows as "-".
double Order::totalPrice() const
{
    double total = 0.0;
    for (const OrderItem& item : m_items)
        total += item.food().price() * double(item.quantity());
    return total;
}

// Removes the first type tag, then the first GPS tag in what remains, and collapses white space:
// "Street 5 [delivery] GPS(1,2)" gives "Street 5".
QString addressWithoutTags(const QString& address)
{
    QString text = address;
    const QRegularExpressionMatch type = typeTagPattern().match(text);
    if (type.hasMatch())
        text.remove(type.capturedStart(), type.capturedLength());
    const QRegularExpressionMatch gps = gpsTagPattern().match(text);
    if (gps.hasMatch())
        text.remove(gps.capturedStart(), gps.capturedLength());
    return text.simplified();
}

} // namespace tavelo
