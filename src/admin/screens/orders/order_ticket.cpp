/*
 * Pure rules that turn an order into ticket pieces: width to columns, type to label and colour, id
 * to number, coordinates to a location element and map addresses, plus the console and spoken
 * texts. The list model and the slip both call them.
 */
#include "order_ticket.h"

#include "models/amount_text.h"
#include "models/customer_text.h"

namespace tavelo {

namespace {
const QString kTakeaway = QStringLiteral("takeaway");
const QString kDineIn = QStringLiteral("dinein");
const QString kDelivery = QStringLiteral("delivery");

QString optionalReal(const std::optional<double>& value)
{
    return value ? realText(*value) : QStringLiteral("null");
}
} // namespace

int ticketColumns(double availableWidth)
{
    // The comparisons are strict: exactly 1100 gives 3 columns, exactly 800 gives 2, and exactly
    // 500 gives 1.
    if (availableWidth > 1100)
        return 4;
    if (availableWidth > 800)
        return 3;
    if (availableWidth > 500)
        return 2;
    return 1;
}

QString orderTypeLabel(const std::optional<QString>& orderType)
{
    if (!orderType)
        return QStringLiteral("عام");
    if (*orderType == kTakeaway)
        return QStringLiteral("سفري");
    if (*orderType == kDineIn)
        return QStringLiteral("صالة");
    if (*orderType == kDelivery)
        return QStringLiteral("توصيل");
    // An unknown type shows its raw text, and matching is case-sensitive, so "Delivery" stays as
    // it is spelled.
    return *orderType;
}

QString orderTypeColor(const std::optional<QString>& orderType)
{
    // Comparing the optional to a string is false when the optional is empty, so an order with no
    // type falls through to grey.
    if (orderType == kTakeaway)
        return QStringLiteral("#FFFF9800");
    if (orderType == kDineIn)
        return QStringLiteral("#FF2196F3");
    if (orderType == kDelivery)
        return QStringLiteral("#FF23AA49");
    return QStringLiteral("#FF9E9E9E");
}

QString orderNumber(const QString& id)
{
    // left() returns the whole string when it is shorter, so "abc" numbers as "abc".
    return id.left(6);
}

TicketLocation::Kind locationElement(const Order& order)
{
    // Coordinates win over type: any order with both gets the route button, and a delivery without
    // them gets the notice.
    if (order.customerLat() && order.customerLong())
        return TicketLocation::Route;
    if (order.orderType() == kDelivery)
        return TicketLocation::MissingNotice;
    return TicketLocation::NoLocation;
}

QList<QUrl> routeAddresses(const Order& order)
{
    if (!order.customerLat() || !order.customerLong())
        return {};
    const QString lat = realText(*order.customerLat());
    const QString lng = realText(*order.customerLong());
    // All three addresses are built from the same coordinates; the slip takes the last one, the
    // web address.
    return {
        QUrl(QStringLiteral("google.navigation:q=%1,%2").arg(lat, lng)),
        QUrl(QStringLiteral("comgooglemaps://?daddr=%1,%2&directionsmode=driving").arg(lat, lng)),
        QUrl(QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=%1,%2").arg(lat, lng)),
    };
}

QString ticketConsoleLine(const Order& order)
{
    return QStringLiteral("طلب %1: نوع=%2, lat=%3, long=%4")
        .arg(order.id(), order.orderType().value_or(QStringLiteral("null")),
             optionalReal(order.customerLat()), optionalReal(order.customerLong()));
}

QString quantityText(qint64 quantity)
{
    return QString::number(quantity) + u'x';
}

QString unreadableTitle()
{
    return QStringLiteral("تعذر قراءة هذا الطلب");
}

QString ticketSpokenName(const Order& order, const QString& ageLabel)
{
    const QString separator = QStringLiteral("، ");
    // Both spoken forms begin with the number; an unreadable row then gives only the title and the
    // reason, and skips the rest.
    QStringList parts{u'#' + orderNumber(order.id())};
    if (!order.isReadable()) {
        parts << unreadableTitle() << withoutDirectionControls(order.readError());
        return parts.join(separator);
    }
    parts << orderTypeLabel(order.orderType());
    // An empty age label (no created_at) is left out, so no empty part sits between separators.
    if (!ageLabel.isEmpty())
        parts << ageLabel;
    parts << withoutDirectionControls(order.customerName())
          << QStringLiteral("المجموع ") + amountText(order.totalPrice()) << orderStatusSpoken(order.status());
    return parts.join(separator);
}

QString orderStatusSpoken(OrderStatus status)
{
    switch (status) {
    case OrderStatus::cooking:
        return QStringLiteral("قيد التحضير");
    case OrderStatus::completed:
        return QStringLiteral("مكتمل");
    case OrderStatus::pending:
        break;
    }
    // Pending, and any value outside the switch, reads as waiting for approval.
    return QStringLiteral("بانتظار القبول");
}

} // namespace tavelo
