#pragma once

#include "models/food_item.h"

#include <QList>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace supabase {
class Client;
}

namespace tavelo {

// Menu items in food_items, on the client it holds (the service key where one is configured,
// else the shared client). Virtual, so that a page can be fed a canned menu in a test.
class FoodRepository {
public:
    explicit FoodRepository(std::shared_ptr<supabase::Client> client = nullptr);
    virtual ~FoodRepository();

    // Items of one category, by name descending with nameless ones last. Never fails: an error,
    // also one bad row, gives [] and a console line, and sets *failed when given, so a page can
    // tell an empty category from one it could not read.
    virtual QCoro::Task<QList<FoodItem>> fetchByCategory(QString category, bool* failed = nullptr) const;
    // true when the backend reports a changed row. Never fails.
    virtual QCoro::Task<bool> update(FoodItem item) const;
    // Failures reach the caller.
    virtual QCoro::Task<void> add(FoodItem item) const;
    virtual QCoro::Task<void> deleteItem(QString id) const;

private:
    std::shared_ptr<supabase::Client> m_client;
};

} // namespace tavelo
