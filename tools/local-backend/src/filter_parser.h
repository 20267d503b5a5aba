#pragma once

#include "catalog.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace lb {

// One `column=[not.]op.value` parameter. Values are request text; they reach SQL only as
// bound parameters.
struct Filter {
    const Column* column = nullptr;
    QString op; // eq neq gt gte lt lte like ilike is in
    bool negate = false;
    QStringList values; // one, except for in (any number); for is: null, not_null, true, false, unknown
};

// Throws 400 42703 for an unknown column and 400 PGRST100 for anything this server cannot read:
// a missing or unsupported operator, an is. value it does not know, a malformed in. list.
Filter parseFilter(const Table& table, const QString& key, const QString& value);

// Throws 400 22021 (see textParam) when a value holds a NUL. Called apart from parseFilter, once
// the select and the body have been read, so their problems are the ones answered.
void checkFilterValues(const std::vector<Filter>& filters);

} // namespace lb
