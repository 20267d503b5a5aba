#pragma once

#include "catalog.h"

#include <QString>
#include <vector>

namespace lb {

struct OrderTerm {
    const Column* column = nullptr;
    bool desc = false;
    enum class Nulls { Default, First, Last } nulls = Nulls::Default;
};

// order=col[.asc|.desc][.nullsfirst|.nullslast], several comma-separated. Throws 400 42703 for
// an unknown column and 400 PGRST100 for an unknown modifier or an embedded resource's column.
std::vector<OrderTerm> parseOrder(const Table& table, const QString& text);

} // namespace lb
