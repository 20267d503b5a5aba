#include "order_slip.h"

#include "admin/screens/orders/order_ticket.h"
#include "models/amount_text.h"
#include "models/customer_text.h"

namespace tavelo {

bool isDelivery(const Order& order)
{
    return order.orderType() == QLatin1String("delivery");
}

TicketSlip orderSlip(const Order& order, const QDateTime& now)
{
    TicketSlip slip;
    slip.number = u'#' + orderNumber(order.id());
    slip.typeLabel = orderTypeLabel(order.orderType());
    const QDateTime placed = order.createdAt() ? order.createdAt()->toLocalTime() : now;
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
