#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

namespace tavelo {

// The fixed menu categories: the key stored in food_items.category and the label shown.
struct MenuCategory {
    QString key;
    QString label;
};

const QList<MenuCategory>& menuCategories();
// [{key, label}, …] for the views.
QVariantList menuCategoriesForQml();

} // namespace tavelo
