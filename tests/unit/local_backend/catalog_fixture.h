// A catalogue as Catalog::load would read it, for tests that need no database: orders and
// their lines (one-to-many), lines and menu items (many-to-one), a table with two keys to the
// same table (ambiguous embeds) and a column whose name needs quoting.
#pragma once

#include "catalog.h"
#include "rest_error.h"

#include <QString>
#include <functional>

inline lb::Catalog testCatalog()
{
    using lb::Column;
    using lb::Table;
    lb::Catalog c;
    c.tables = {
        Table{QStringLiteral("orders"),
              {{"id", "text", true},
               {"customer_name", "text"},
               {"status", "text", true},
               {"total_price", "numeric"},
               {"created_at", "timestamptz", true},
               {"odd \"name\"", "text"}},
              {"id"}},
        Table{QStringLiteral("order_items"),
              {{"id", "int8", true}, {"order_id", "text"}, {"food_id", "text"}, {"name", "text"}},
              {"id"}},
        Table{QStringLiteral("food_items"), {{"id", "text"}, {"name", "text"}, {"price", "numeric"}}, {"id"}},
        Table{QStringLiteral("transfers"), {{"id", "int4"}, {"from_id", "text"}, {"to_id", "text"}}, {"id"}},
        Table{QStringLiteral("notes"), {{"line", "text"}}, {}},
    };
    c.foreignKeys = {
        {"order_items", {"order_id"}, "orders", {"id"}},
        {"order_items", {"food_id"}, "food_items", {"id"}},
        {"transfers", {"from_id"}, "orders", {"id"}},
        {"transfers", {"to_id"}, "orders", {"id"}},
    };
    return c;
}

// An error as the tests compare it: status, code, message, then details and hint when set.
inline QString describe(const lb::ApiError& e)
{
    QString s = QStringLiteral("%1 %2: %3").arg(e.status).arg(QString::fromUtf8(e.code), e.message);
    if (e.details)
        s += QStringLiteral(" | ") + *e.details;
    if (e.hint)
        s += QStringLiteral(" | hint: ") + *e.hint;
    return s;
}

// What `run` gives: its own description of a result, or the error it throws, described.
inline QString outcome(const std::function<QString()>& run)
{
    try {
        return run();
    } catch (const lb::ApiError& e) {
        return describe(e);
    }
}
