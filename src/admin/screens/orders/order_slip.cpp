#include "order_slip.h"

#include "admin/screens/orders/order_ticket.h"
#include "models/amount_text.h"
#include "models/customer_text.h"
#include "platform/platform.h"

#include <QRegularExpression>

namespace tavelo {

bool isDelivery(const Order& order)
{
    return order.orderType() == QLatin1String("delivery");
}

QString addressWithoutTags(const QString& address)
{
    // The same tags the order's reading takes the type and the coordinates from.
    static const QRegularExpression typeTag(QStringLiteral("\\[(.*?)\\]"));
    static const QRegularExpression gpsTag(QStringLiteral("GPS\\(([-\\d\\.]+),([-\\d\\.]+)\\)"));
    QString text = address;
    const QRegularExpressionMatch type = typeTag.match(text);
    if (type.hasMatch())
        text.remove(type.capturedStart(), type.capturedLength());
    const QRegularExpressionMatch gps = gpsTag.match(text);
    if (gps.hasMatch())
        text.remove(gps.capturedStart(), gps.capturedLength());
    return text.simplified();
}

TicketSlip orderSlip(const Order& order)
{
    TicketSlip slip;
    slip.number = u'#' + orderNumber(order.id());
    slip.typeLabel = orderTypeLabel(order.orderType());
    const QDateTime placed =
        order.createdAt() ? order.createdAt()->toLocalTime() : Platform::clock().nowLocal();
    slip.dateTime = placed.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    slip.customerName = isolatedText(order.customerName());
    slip.phone = phoneText(order.phone());
    slip.lines.reserve(order.items().size());
    for (const OrderItem& item : order.items())
        slip.lines.append({quantityText(item.quantity()), isolatedText(item.food().name()),
                           amountText(item.food().price() * double(item.quantity()))});
    slip.total = amountText(order.totalPrice());
    if (isDelivery(order)) {
        slip.address = isolatedText(addressWithoutTags(order.address()));
        const QList<QUrl> routes = routeAddresses(order);
        // The web address: a phone's camera opens it in any maps application or browser, where
        // the app-only addresses work on one kind of phone at most.
        if (!routes.isEmpty())
            slip.routeAddress = routes.last().toString();
    }
    return slip;
}

} // namespace tavelo
