#pragma once

#include "core/keyed_list_model.h"
#include "models/order.h"

#include <QtQml/qqmlregistration.h>

namespace tavelo {

class Clock;

struct OrderKey {
    QString operator()(const Order& order) const { return order.id(); }
};

// The tickets of the active orders page, one row per order in the order of the current list.
class OrderListModel : public KeyedListModel<Order, OrderKey> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        OrderIdRole = Qt::UserRole + 1, // identifier, text
        NumberRole,                     // "a1b2c3": what follows "#" on the ticket
        TypeLabelRole,                  // "سفري", "عام", or the type's own text
        TypeColorRole,                  // "#AARRGGBB"
        CustomerNameRole,               // customer texts as drawn: set apart from their
        PhoneRole,                      // surroundings (see customer_text.h), the phone
        AddressRole,                    // left to right; the address with its tags
        ItemsRole,                      // list of {quantityText: "2x", name, spoken}
        TotalTextRole,                  // "750 IQD"
        LocationRole,                   // TicketLocation::Kind: route button, notice or nothing
        CookingRole,                    // bool: border and the complete button
        StatusSpokenRole,               // the state in words, for screen readers
        AgeTextRole,                    // "منذ 5 د", or "18:05" ahead of the clock; "" without created_at
        AgeLevelRole,                   // TicketAge::Level: normal, warning (orange) or late (red)
        ReadErrorRole,                  // why the row could not be read; "" for a normal order
        SpokenNameRole,                 // the whole ticket in words, for screen readers
    };
    using KeyedListModel::KeyedListModel;

    // The clock the ages are read on (the page's); the platform's until set.
    void setClock(const Clock& clock) { m_clock = &clock; }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Ages follow the clock: tell the views the age roles (and the spoken names that hold
    // them) of every row changed, and nothing
    // else, so no ticket is built anew.
    void refreshAges();

private:
    qint64 nowMs() const;
    const Clock* m_clock = nullptr;
};

} // namespace tavelo
