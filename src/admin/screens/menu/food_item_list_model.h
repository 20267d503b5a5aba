#pragma once

#include "core/keyed_list_model.h"
#include "models/food_item.h"

#include <QtQml/qqmlregistration.h>

namespace tavelo {

struct FoodItemKey {
    QString operator()(const FoodItem& item) const { return item.id(); }
};

// The item cards of the menu page.
class FoodItemListModel : public KeyedListModel<FoodItem, FoodItemKey> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // item id, text
        NameRole,                  // display name
        PriceTextRole,             // "2500 IQD"
        ImageUrlRole,              // picture address, may be empty
        AvailableRole,             // bool
    };
    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace tavelo
