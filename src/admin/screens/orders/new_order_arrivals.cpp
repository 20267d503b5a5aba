/*
 * Picks the orders that should call staff out of each delivered list, keeping every id ever seen;
 * also builds the notification summary.
 */
#include "new_order_arrivals.h"

namespace tavelo {

QList<Order> NewOrderArrivals::take(const QList<Order>& orders)
{
    QList<Order> arrivals;
    for (const Order& order : orders) {
        if (m_shown.contains(order.id()))
            continue;
        m_shown.insert(order.id());
        // The first list only records ids and never alerts.
        if (m_filled && order.status() == OrderStatus::pending)
            arrivals.append(order);
    }
    m_filled = true;
    return arrivals;
}

QString newOrderSummary(const Order& order)
{
    return QStringLiteral("طلب جديد #") + order.id().left(6);
}

} // namespace tavelo
