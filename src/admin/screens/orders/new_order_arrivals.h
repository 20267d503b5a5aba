#pragma once

#include "models/order.h"

#include <QList>
#include <QSet>
#include <QString>

namespace tavelo {

// Which orders of a delivered list are new to the page and call staff. The first list only
// fills the page; after it, a pending order whose id no earlier list held is new, once. Lists
// may arrive in any order (a stale read after a fresh one): an id once shown stays known.
class NewOrderArrivals {
public:
    QList<Order> take(const QList<Order>& orders);

private:
    bool m_filled = false;
    QSet<QString> m_shown;
};

// "طلب جديد #a1b2c3": the summary of the desktop notification.
QString newOrderSummary(const Order& order);

} // namespace tavelo
