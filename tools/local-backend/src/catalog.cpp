/*
 * Reads the public schema's tables and views, their columns, primary keys, foreign keys into
 * public and plain functions from the PostgreSQL system catalogs in one query that returns a
 * single JSON text, and builds an immutable Catalog from it. Name lookups are linear scans, and
 * near-miss suggestions use the edit distance below with a cutoff. CatalogCache holds the current
 * Catalog behind a mutex and swaps it whole on reload, keeping the old one when a reload fails, so
 * a reader holding a shared_ptr keeps a consistent snapshot.
 */
#include "catalog.h"

#include "log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lb {

namespace {

// Returns positional arrays so load() can read them by index. Columns are [table, column, type
// name, has default] sorted by table then attnum, so each table's columns are contiguous; identity
// columns count as having a default. Constraints are [kind, table, columns, referenced table,
// referenced columns], and only primary keys and foreign keys into public are kept. Functions are
// [name, oid, returns set, v/c/s, input args, count of defaults].
const char* kCatalogSql = R"SQL(
SELECT json_build_object(
  'columns', (SELECT coalesce(json_agg(json_build_array(c.relname, a.attname, t.typname, a.atthasdef OR a.attidentity <> '')
                                       ORDER BY c.relname, a.attnum), '[]')
              FROM pg_class c
              JOIN pg_namespace n ON n.oid = c.relnamespace
              JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
              JOIN pg_type t ON t.oid = a.atttypid
              WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v', 'm', 'f')),
  'constraints', (SELECT coalesce(json_agg(json_build_array(
                      con.contype, src.relname,
                      (SELECT json_agg(a.attname ORDER BY k.o) FROM unnest(con.conkey) WITH ORDINALITY k(n, o)
                         JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.n),
                      dst.relname,
                      (SELECT json_agg(a.attname ORDER BY k.o) FROM unnest(con.confkey) WITH ORDINALITY k(n, o)
                         JOIN pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.n))), '[]')
                  FROM pg_constraint con
                  JOIN pg_class src ON src.oid = con.conrelid
                  JOIN pg_namespace sn ON sn.oid = src.relnamespace
                  LEFT JOIN pg_class dst ON dst.oid = con.confrelid
                  LEFT JOIN pg_namespace dn ON dn.oid = dst.relnamespace
                  WHERE sn.nspname = 'public' AND (con.contype = 'p' OR (con.contype = 'f' AND dn.nspname = 'public'))),
  -- Arguments: input ones (modes i, b, v) are what a call names; output ones (o, b, t) make
  -- the result a row even when there is a single one.
  'functions', (SELECT coalesce(json_agg(json_build_array(
                    p.proname, p.oid::text, p.proretset,
                    CASE WHEN p.prorettype = 'void'::regtype THEN 'v'
                         WHEN rt.typrelid <> 0 OR coalesce(p.proargmodes && ARRAY['o', 'b', 't']::"char"[], false) THEN 'c'
                         ELSE 's' END,
                    (SELECT coalesce(json_agg(json_build_array(coalesce(p.proargnames[a.i], ''), format_type(a.t, NULL),
                                                                coalesce(p.proargmodes[a.i], 'i') = 'v')
                                              ORDER BY a.i), '[]')
                       FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY AS a(t, i)
                       WHERE coalesce(p.proargmodes[a.i], 'i') IN ('i', 'b', 'v')),
                    p.pronargdefaults) ORDER BY p.proname, p.oid), '[]')
                FROM pg_proc p
                JOIN pg_namespace n ON n.oid = p.pronamespace
                JOIN pg_type rt ON rt.oid = p.prorettype
                WHERE n.nspname = 'public' AND p.prokind = 'f')
)::text
)SQL";

// Any non-array value, such as the JSON null a primary key row has for its referenced columns,
// gives an empty list.
QStringList toStringList(const QJsonValue& v)
{
    QStringList out;
    for (const auto& e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

// Levenshtein distance kept in two rows: prev holds the distances from the first i-1 characters of
// a to every prefix of b, and cur is filled for i. Example: "tabel" against "table" gives 2, since
// two substitutions are needed and a swap of neighbours is not a single step.
int editDistance(const QString& a, const QString& b)
{
    std::vector<int> prev(size_t(b.size()) + 1), cur(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        prev[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            cur[size_t(j)] =
                std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1, prev[size_t(j - 1)] + cost});
        }
        // After the swap, prev holds the newest row, so the final answer sits at prev[b.size()].
        // When a is empty, the loop never runs and the result is b.size().
        std::swap(prev, cur);
    }
    return prev[size_t(b.size())];
}

// Returns the first column whose name matches exactly, case included, or nullptr.
const Column* Table::column(QStringView n) const
{
    for (const auto& c : columns) {
        if (c.name == n)
            return &c;
    }
    return nullptr;
}

const Table* Catalog::table(QStringView n) const
{
    for (const auto& t : tables) {
        if (t.name == n)
            return &t;
    }
    return nullptr;
}

namespace {

// Keeps the first candidate with the smallest distance below 4, so on a tie the earlier one wins.
// An exact match has distance 0 and is returned as well. The result is empty when no candidate
// lies within 3 edits.
template <typename Range, typename NameOf>
QString closestName(const QString& name, const Range& range, NameOf nameOf)
{
    QString best;
    int bestDistance = 4; // suggest only near misses
    for (const auto& item : range) {
        const QString& candidate = nameOf(item);
        const int d = editDistance(name, candidate);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

} // namespace

QString Catalog::closestTable(const QString& name) const
{
    return closestName(name, tables, [](const Table& t) -> const QString& { return t.name; });
}

// Overloads come back in catalog order, by name and then oid.
std::vector<const Function*> Catalog::functionsNamed(QStringView n) const
{
    std::vector<const Function*> out;
    for (const auto& f : functions) {
        if (f.name == n)
            out.push_back(&f);
    }
    return out;
}

QString Catalog::closestFunction(const QString& name) const
{
    return closestName(name, functions, [](const Function& f) -> const QString& { return f.name; });
}

// error may be null. A failed query or any row count other than one yields nullptr.
std::shared_ptr<const Catalog> Catalog::load(PgConn& conn, QString* error)
{
    PgResult r = conn.exec(kCatalogSql);
    if (!r.ok() || r.rows() != 1) {
        if (error)
            *error = r.error(conn.raw()).message;
        return nullptr;
    }
    // Text that does not parse gives an empty object and therefore an empty catalog, not an error.
    const QJsonObject doc = QJsonDocument::fromJson(r.bytes(0, 0)).object();
    auto cat = std::make_shared<Catalog>();
    for (const auto& v : doc.value(QStringLiteral("columns")).toArray()) {
        const QJsonArray row = v.toArray();
        const QString tableName = row.at(0).toString();
        // Relies on the query's ordering by table name: a new Table starts only when the name
        // changes. A relation with no columns never appears in tables.
        if (cat->tables.empty() || cat->tables.back().name != tableName)
            cat->tables.push_back(Table{tableName, {}, {}});
        cat->tables.back().columns.push_back(
            Column{row.at(1).toString(), row.at(2).toString(), row.at(3).toBool()});
    }
    for (const auto& v : doc.value(QStringLiteral("constraints")).toArray()) {
        const QJsonArray row = v.toArray();
        const QString kind = row.at(0).toString();
        // The query keeps only kinds p and f, so every other row is a foreign key.
        if (kind == QLatin1String("p")) {
            for (auto& t : cat->tables) {
                if (t.name == row.at(1).toString())
                    t.primaryKey = toStringList(row.at(2));
            }
        } else {
            cat->foreignKeys.push_back(ForeignKey{row.at(1).toString(), toStringList(row.at(2)),
                                                  row.at(3).toString(), toStringList(row.at(4))});
        }
    }
    for (const auto& v : doc.value(QStringLiteral("functions")).toArray()) {
        const QJsonArray row = v.toArray();
        Function f;
        f.name = row.at(0).toString();
        f.oid = row.at(1).toString().toLatin1();
        f.returnsSet = row.at(2).toBool();
        // Composite covers row-typed results and any function with output arguments, even a single
        // one.
        const QString kind = row.at(3).toString();
        f.returns = kind == QLatin1String("v")   ? Function::Returns::Void
                    : kind == QLatin1String("c") ? Function::Returns::Composite
                                                 : Function::Returns::Scalar;
        // hasDefault starts false here and is set from the default count below.
        for (const auto& a : row.at(4).toArray())
            f.args.push_back(Function::Arg{a.toArray().at(0).toString(), a.toArray().at(1).toString(), false,
                                           a.toArray().at(2).toBool()});
        // Defaults belong to the last pronargdefaults input arguments.
        const qsizetype defaults = row.at(5).toInt();
        for (qsizetype i = qsizetype(f.args.size()) - defaults; i < qsizetype(f.args.size()); ++i) {
            if (i >= 0)
                f.args[size_t(i)].hasDefault = true;
        }
        cat->functions.push_back(std::move(f));
    }
    return cat;
}

void CatalogCache::set(std::shared_ptr<const Catalog> c)
{
    std::lock_guard lock(m_mutex);
    m_catalog = std::move(c);
}

// Returns a copy of the pointer under the lock, so the snapshot stays alive after a later set().
// The result is null until the first set().
std::shared_ptr<const Catalog> CatalogCache::get() const
{
    std::lock_guard lock(m_mutex);
    return m_catalog;
}

// On failure the error is logged and the current catalogue is returned, which may be null if none
// was ever set.
std::shared_ptr<const Catalog> CatalogCache::reload(PgConn& conn)
{
    QString error;
    auto fresh = Catalog::load(conn, &error);
    if (!fresh) {
        logLine(QStringLiteral("catalogue reload failed: %1").arg(error));
        return get();
    }
    set(fresh);
    return fresh;
}

} // namespace lb
