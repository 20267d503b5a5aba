#pragma once

#include "models/food_item.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace tavelo {

// Menu items in food_items. No state: each call asks SupabaseManager for a client (service
// key first, else the shared client).
class FoodRepository {
public:
    // Items of one category, by name descending with nameless ones last. Never fails: an error,
    // also one bad row, gives [] and a console line, and sets *failed when given, so a page can
    // tell an empty category from one it could not read.
    QCoro::Task<QList<FoodItem>> fetchByCategory(QString category, bool* failed = nullptr) const;
    // true when the backend reports a changed row. Never fails.
    QCoro::Task<bool> update(FoodItem item) const;
    // Failures reach the caller.
    QCoro::Task<void> add(FoodItem item) const;
    QCoro::Task<void> deleteItem(QString id) const;
};

} // namespace tavelo
