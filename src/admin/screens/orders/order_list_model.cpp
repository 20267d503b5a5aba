/*
 * Turns each order row of the ticket list into the values the QML tickets bind to, one role at a
 * time, reading ages on the page's clock or else the platform's. refreshAges re-announces only the
 * time-dependent roles on each tick.
 */
#include "order_list_model.h"

#include "admin/screens/orders/order_ticket.h"
#include "admin/screens/orders/ticket_age.h"
#include "models/amount_text.h"
#include "models/customer_text.h"
#include "platform/platform.h"

#include <QVariantMap>

namespace tavelo {

namespace {
// One map per line item: the quantity badge, the name isolated for drawing, and a spoken form that
// joins the badge and the bare name with a space.
QVariantList itemRows(const Order& order)
{
    QVariantList out;
    out.reserve(order.items().size());
    for (const OrderItem& item : order.items()) {
        const QString quantity = quantityText(item.quantity());
        out.append(QVariantMap{
            {QStringLiteral("quantityText"), quantity},
            {QStringLiteral("name"), isolatedText(item.food().name())},
            {QStringLiteral("spoken"), quantity + u' ' + withoutDirectionControls(item.food().name())}});
    }
    return out;
}
} // namespace

QVariant OrderListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index, or a row past the end of the list, yields an empty value.
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const Order& order = rows().at(index.row());
    switch (role) {
    case OrderIdRole:
        return order.id();
    case NumberRole:
        return orderNumber(order.id());
    case TypeLabelRole:
        return orderTypeLabel(order.orderType());
    case TypeColorRole:
        return orderTypeColor(order.orderType());
    // Qt's plain display role shares the customer name case.
    case Qt::DisplayRole:
    case CustomerNameRole:
        return isolatedText(order.customerName());
    case PhoneRole:
        return phoneText(order.phone());
    case AddressRole:
        return isolatedText(order.address());
    case ItemsRole:
        return itemRows(order);
    case TotalTextRole:
        return amountText(order.totalPrice());
    case LocationRole:
        return QVariant::fromValue(locationElement(order));
    case CookingRole:
        return order.status() == OrderStatus::cooking;
    case StatusSpokenRole:
        return orderStatusSpoken(order.status());
    case AgeTextRole:
        return ticketAgeLabel(order, nowMs());
    case AgeLevelRole: {
        // An order without created_at has no age, so its ticket stays Normal instead of warning.
        const std::optional<qint64> age = ticketAgeMs(order, nowMs());
        return QVariant::fromValue(age ? ticketAgeLevel(order.status(), *age) : TicketAge::Normal);
    }
    case ReadErrorRole:
        // The reason may quote the row's own texts.
        return order.isReadable() ? QString() : isolatedText(order.readError());
    case SpokenNameRole:
        // The spoken name holds the same age label as AgeTextRole, which is why refreshAges also
        // announces this role.
        return ticketSpokenName(order, ticketAgeLabel(order, nowMs()));
    default:
        return {};
    }
}

QHash<int, QByteArray> OrderListModel::roleNames() const
{
    return {{OrderIdRole, "orderId"},           {NumberRole, "number"},
            {TypeLabelRole, "typeLabel"},       {TypeColorRole, "typeColor"},
            {CustomerNameRole, "customerName"}, {PhoneRole, "phone"},
            {AddressRole, "address"},           {ItemsRole, "items"},
            {TotalTextRole, "totalText"},       {LocationRole, "location"},
            {CookingRole, "cooking"},           {StatusSpokenRole, "statusSpoken"},
            {AgeTextRole, "ageText"},           {AgeLevelRole, "ageLevel"},
            {ReadErrorRole, "readError"},       {SpokenNameRole, "spokenName"}};
}

void OrderListModel::refreshAges()
{
    // With no rows there is no valid range to announce, so nothing is emitted.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {AgeTextRole, AgeLevelRole, SpokenNameRole});
}

qint64 OrderListModel::nowMs() const
{
    // Until setClock is called the model reads the platform clock; once it is set, the stored
    // pointer must outlive the model.
    return m_clock ? m_clock->nowMs() : Platform::clock().nowMs();
}

} // namespace tavelo
