#pragma once

#include "rest_error.h"

#include <QString>
#include <vector>

namespace lb {

// One entry of select=: `*`, a column, or an embedded resource with its own list.
struct SelectItem {
    enum class Kind { Star, Column, Embed } kind = Kind::Star;
    QString name;
    QString hint; // after '!'
    std::vector<SelectItem> children;
};

// Nesting of select= is refused past this before the parser goes deeper, so a hostile select
// cannot exhaust the stack.
inline constexpr int kMaxSelectNesting = 8;

// select= as a tree; names are not checked against the catalogue here. Throws 400 PGRST100
// with PostgREST's "failed to parse select parameter" message and column, or saying which
// feature this server does not support (aliases, casts, JSON paths, spreads).
std::vector<SelectItem> parseSelect(const QString& text);

// 400 PGRST100 for a select refused for what it would cost.
ApiError selectTooComplex(const QString& what);

} // namespace lb
