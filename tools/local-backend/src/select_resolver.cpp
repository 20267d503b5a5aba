/*
 * Turns parsed select items into a SelectNode tree checked against the catalogue. resolveNode
 * handles one table's list. resolveEmbed finds the single foreign key between the parent and the
 * embedded table, then recurses into that embed's children. One EmbedBudget is threaded through
 * the whole tree: count totals embeds anywhere in it, and depth tracks the current nesting. Both
 * limits are checked before any lookup or recursion.
 */
#include "select_resolver.h"

#include <QSet>

namespace lb {

namespace {

// count only grows, while depth is raised around each embed's children and restored afterwards.
struct EmbedBudget {
    int depth = 0;
    int count = 0;
};

Embed resolveEmbed(const Catalog& cat, const Table& parent, const SelectItem& item, EmbedBudget& budget);

SelectNode resolveNode(const Catalog& cat, const Table& table, const std::vector<SelectItem>& items,
                       EmbedBudget& budget)
{
    SelectNode node;
    node.table = &table;
    // Columns are deduplicated by name, so "id,*" keeps id first and then the rest in table order.
    // Embeds are not deduplicated.
    QSet<QString> seen;
    auto addColumn = [&](const Column* c) {
        if (!seen.contains(c->name)) {
            seen.insert(c->name);
            node.columns.push_back(c);
        }
    };
    for (const auto& item : items) {
        switch (item.kind) {
        case SelectItem::Kind::Star:
            for (const auto& c : table.columns)
                addColumn(&c);
            break;
        case SelectItem::Kind::Column:
            addColumn(&requireColumn(table, item.name));
            break;
        case SelectItem::Kind::Embed:
            node.embeds.push_back(resolveEmbed(cat, table, item, budget));
            break;
        }
    }
    return node;
}

Embed resolveEmbed(const Catalog& cat, const Table& parent, const SelectItem& item, EmbedBudget& budget)
{
    // A top-level embed goes from depth 0 to 1, so the fifth nested level is refused. The
    // seventeenth embed anywhere in the select is refused regardless of depth.
    if (budget.depth + 1 > kMaxEmbedDepth)
        throw selectTooComplex(QStringLiteral("embeds nested more than %1 levels deep").arg(kMaxEmbedDepth));
    if (++budget.count > kMaxEmbeds)
        throw selectTooComplex(QStringLiteral("more than %1 embedded resources").arg(kMaxEmbeds));
    const Table* target = cat.table(item.name);
    auto noRelation = [&] {
        ApiError e;
        e.status = 400;
        e.code = "PGRST200";
        e.message = QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                        .arg(parent.name, item.name);
        e.details =
            QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' in the schema "
                           "'public', but no matches were found.")
                .arg(parent.name, item.name);
        return e;
    };
    // The table lookup comes before the hint check, so an unknown table reports PGRST200 even when
    // its hint is also unsupported.
    if (!target)
        throw noRelation();
    bool inner = false;
    if (item.hint == QLatin1String("inner"))
        inner = true;
    else if (!item.hint.isEmpty() && item.hint != QLatin1String("left"))
        throw queryError(
            QStringLiteral("embedding hints other than !inner and !left are not supported by this server"));

    std::vector<Embed> candidates;
    // Both directions are tested for every key. Embedding a table in itself through one
    // self-referencing key matches both tests, giving two candidates and therefore the 300
    // response.
    for (const auto& fk : cat.foreignKeys) {
        if (fk.fromTable == target->name && fk.toTable == parent.name) {
            Embed e; // one-to-many: the embedded rows point at the parent
            e.toMany = true;
            for (qsizetype i = 0; i < fk.fromColumns.size(); ++i)
                e.on.emplace_back(fk.fromColumns[i], fk.toColumns[i]);
            candidates.push_back(std::move(e));
        }
        if (fk.fromTable == parent.name && fk.toTable == target->name) {
            Embed e; // many-to-one: the parent points at the embedded row
            e.toMany = false;
            for (qsizetype i = 0; i < fk.fromColumns.size(); ++i)
                e.on.emplace_back(fk.toColumns[i], fk.fromColumns[i]);
            candidates.push_back(std::move(e));
        }
    }
    if (candidates.empty())
        throw noRelation();
    if (candidates.size() > 1) {
        ApiError e;
        e.status = 300;
        e.code = "PGRST201";
        e.message =
            QStringLiteral("Could not embed because more than one relationship was found for '%1' and '%2'")
                .arg(parent.name, item.name);
        throw e;
    }
    // On error the budget is left altered, which does not matter because the whole resolve is
    // abandoned.
    Embed e = std::move(candidates.front());
    e.table = target;
    e.inner = inner;
    ++budget.depth;
    e.node = resolveNode(cat, *target, item.children, budget);
    --budget.depth;
    return e;
}

} // namespace

SelectNode resolveSelect(const Catalog& catalog, const Table& table, const std::vector<SelectItem>& items)
{
    EmbedBudget budget;
    return resolveNode(catalog, table, items, budget);
}

} // namespace lb
