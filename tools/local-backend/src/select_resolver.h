#pragma once

#include "catalog.h"
#include "select_parser.h"

#include <QString>
#include <utility>
#include <vector>

namespace lb {

struct Embed;

// A select checked against the catalogue: the columns of one table and its embeds.
struct SelectNode {
    const Table* table = nullptr;
    std::vector<const Column*> columns; // each once, in the order first named
    std::vector<Embed> embeds;
};

// An embedded resource, joined by the one foreign key between it and its parent.
struct Embed {
    const Table* table = nullptr;
    bool toMany = true; // its rows point at the parent (an array), else the parent points at it
    bool inner = false; // !inner: parents without a match are left out
    std::vector<std::pair<QString, QString>> on; // (column of embedded table, column of parent)
    SelectNode node;
};

// Each embed level multiplies the work (an embed chained back and forth grows the query
// exponentially), so deep or many embeds are refused before the planner sees them.
inline constexpr int kMaxEmbedDepth = 4;
inline constexpr int kMaxEmbeds = 16;

// Throws 400 42703 for an unknown column, 400 PGRST200 for an embed without a foreign key,
// 300 PGRST201 for one with several, 400 PGRST100 for an unsupported hint or too many embeds.
SelectNode resolveSelect(const Catalog& catalog, const Table& table, const std::vector<SelectItem>& items);

} // namespace lb
