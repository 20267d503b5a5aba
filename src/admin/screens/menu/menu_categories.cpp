/*
 * Holds the three fixed menu categories in one function-local static list, built on first use and
 * returned by reference, and converts it into key/label maps for QML.
 */
#include "menu_categories.h"

#include <QVariantMap>

namespace tavelo {

const QList<MenuCategory>& menuCategories()
{
    static const QList<MenuCategory> categories{
        {QStringLiteral("Lahm Bi Ajeen"), QStringLiteral("لحم بعجين")},
        {QStringLiteral("Pizza"), QStringLiteral("بيتزا")},
        {QStringLiteral("Drinks"), QStringLiteral("مشروبات")},
    };
    return categories;
}

QVariantList menuCategoriesForQml()
{
    QVariantList list;
    for (const auto& c : menuCategories())
        list.append(QVariantMap{{QStringLiteral("key"), c.key}, {QStringLiteral("label"), c.label}});
    return list;
}

} // namespace tavelo
