/*
 * Maps each food item row to the roles the item cards read; DisplayRole gives the name, like
 * NameRole.
 */
#include "food_item_list_model.h"

#include "models/amount_text.h"

namespace tavelo {

QVariant FoodItemListModel::data(const QModelIndex& index, int role) const
{
    // An invalid or out-of-range index, and any unknown role, yields an empty QVariant.
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const FoodItem& item = rows().at(index.row());
    switch (role) {
    case IdRole:
        return item.id();
    case Qt::DisplayRole:
    case NameRole:
        return item.name();
    case PriceTextRole:
        return amountText(item.price());
    case ImageUrlRole:
        return item.imageUrl();
    case AvailableRole:
        return item.isAvailable();
    default:
        return {};
    }
}

QHash<int, QByteArray> FoodItemListModel::roleNames() const
{
    // These are the names QML delegates use; the id is exposed as "itemId".
    return {{IdRole, "itemId"},
            {NameRole, "name"},
            {PriceTextRole, "priceText"},
            {ImageUrlRole, "imageUrl"},
            {AvailableRole, "available"}};
}

} // namespace tavelo
