/*
 * Builds parameterised SQL for REST reads and writes from a resolved SelectNode plus filters,
 * ordering, paging and a body. A SqlWriter per statement collects parameters and hands out $n
 * placeholders and table aliases; t0 is always the root table. selectList recurses through embeds,
 * adding lateral joins and !inner conditions that callers splice into their WHERE. Each statement
 * yields one row: a JSON body as text, the count of rows in it, and a total or an inserted count.
 * The three write builders pass their mutation through finishWrite.
 */
#include "sql_writer.h"

#include "rest_error.h"

#include <QHash>
#include <QList>

namespace lb {

// Text containing NUL is rejected up front with 400 and SQLSTATE 22021 rather than being sent.
PgParam textParam(const QString& value)
{
    // A text parameter ends at its first NUL; what follows would silently be dropped.
    if (value.contains(QChar(0))) {
        ApiError e;
        e.status = 400;
        e.code = "22021";
        e.message = QStringLiteral("invalid byte sequence for encoding \"UTF8\": 0x00");
        throw e;
    }
    return value.toUtf8();
}

namespace {

class SqlWriter {
public:
    // params[i] is $(i+1). Every part of one statement must bind through the same writer, because
    // numbering restarts at 1 for each writer.
    std::vector<PgParam> params;

    QByteArray bind(const QString& value)
    {
        params.emplace_back(textParam(value));
        return "$" + QByteArray::number(params.size());
    }
    QByteArray bindBytes(const QByteArray& value)
    {
        params.emplace_back(value);
        return "$" + QByteArray::number(params.size());
    }
    // The first alias handed out is t1, so embed aliases never collide with the root's t0.
    QByteArray newAlias() { return "t" + QByteArray::number(++m_alias); }

private:
    int m_alias = 0;
};

QByteArray qualified(const Table& t)
{
    return "\"public\"." + quoteIdent(t.name);
}

QByteArray col(const QByteArray& alias, const QString& name)
{
    return quoteIdent(QString::fromLatin1(alias)) + "." + quoteIdent(name);
}

// The select list of a node read from `alias`, with its embeds as lateral joins. Rows of an
// embed are aggregated as jsonb (like PostgREST, so their keys come in jsonb order).
QByteArray selectList(const SelectNode& node, const QByteArray& alias, SqlWriter& w, QByteArray& joins,
                      QByteArray& conditions)
{
    // Own columns come first and embeds after them. Each embed becomes one output column named
    // after its table.
    QList<QByteArray> items;
    for (const Column* c : node.columns)
        items << col(alias, c->name);
    for (const Embed& e : node.embeds) {
        const QByteArray ea = w.newAlias();
        QByteArray innerJoins, innerConditions;
        const QByteArray innerList = selectList(e.node, ea, w, innerJoins, innerConditions);
        QByteArray where;
        // Each pair compares the embedded table's column with the parent's. Conditions from nested
        // !inner embeds, which start with " AND ", are appended to this subquery's WHERE.
        for (const auto& [child, parent] : e.on)
            where += (where.isEmpty() ? "" : " AND ") + col(ea, child) + " = " + col(alias, parent);
        where += innerConditions;
        const QByteArray row = quoteIdent(QString::fromLatin1(ea + "_row"));
        const QByteArray agg = quoteIdent(QString::fromLatin1(ea + "_agg"));
        // An embed that selects nothing still needs a valid select list, so it selects NULL.
        const QByteArray inner = "SELECT " + (innerList.isEmpty() ? QByteArray("NULL") : innerList) +
                                 " FROM " + qualified(*e.table) + " AS " +
                                 quoteIdent(QString::fromLatin1(ea)) + innerJoins + " WHERE " + where;
        // To-many embeds aggregate all matching rows, and json_agg over zero rows is NULL; that
        // NULL is turned into [] only in the output column. To-one embeds keep at most one row via
        // LIMIT 1 and stay NULL when nothing matches. Example: orders with select=id,items(name)
        // joins t1 WHERE "t1"."order_id" = "t0"."id" and outputs "items".
        if (e.toMany) {
            joins += " LEFT JOIN LATERAL (SELECT json_agg(" + row + ")::jsonb AS \"body\" FROM (" + inner +
                     ") AS " + row + ") AS " + agg + " ON TRUE";
            items << "COALESCE(" + agg + ".\"body\", '[]'::jsonb) AS " + quoteIdent(e.table->name);
        } else {
            joins += " LEFT JOIN LATERAL (SELECT to_jsonb(" + row + ") AS \"body\" FROM (" + inner +
                     " LIMIT 1) AS " + row + ") AS " + agg + " ON TRUE";
            items << agg + ".\"body\" AS " + quoteIdent(e.table->name);
        }
        // The test reads the raw body before COALESCE, so under !inner a to-many embed with no
        // rows drops its parent. The condition is passed up to the caller's WHERE.
        if (e.inner)
            conditions += " AND " + agg + ".\"body\" IS NOT NULL";
    }
    return items.join(", ");
}

QByteArray filterSql(const Filter& f, const QByteArray& alias, SqlWriter& w)
{
    const QByteArray c = col(alias, f.column->name);
    QByteArray expr;
    // Any value other than the four listed falls through to IS UNKNOWN.
    if (f.op == QLatin1String("is")) {
        const QString& v = f.values.front();
        expr = c + (v == QLatin1String("null")       ? " IS NULL"
                    : v == QLatin1String("not_null") ? " IS NOT NULL"
                    : v == QLatin1String("true")     ? " IS TRUE"
                    : v == QLatin1String("false")    ? " IS FALSE"
                                                     : " IS UNKNOWN");
    } else if (f.op == QLatin1String("in")) {
        // An empty list becomes FALSE, because "IN ()" is not valid SQL.
        if (f.values.isEmpty()) {
            expr = "FALSE";
        } else {
            QList<QByteArray> ps;
            for (const auto& v : f.values)
                ps << w.bind(v);
            expr = c + " IN (" + ps.join(", ") + ")";
        }
    } else if (f.op == QLatin1String("like") || f.op == QLatin1String("ilike")) {
        QString pattern = f.values.front();
        // '*' stands for '%', so "ab*" becomes "ab%". Any '%' or '_' already present passes
        // through as a pattern character.
        pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
        expr = c + (f.op == QLatin1String("like") ? " LIKE " : " ILIKE ") + w.bind(pattern);
    } else {
        static const QHash<QString, QByteArray> ops{
            {QStringLiteral("eq"), "="},   {QStringLiteral("neq"), "<>"}, {QStringLiteral("gt"), ">"},
            {QStringLiteral("gte"), ">="}, {QStringLiteral("lt"), "<"},   {QStringLiteral("lte"), "<="}};
        // The value is always bound as a parameter, never spliced into the SQL text.
        expr = c + " " + ops.value(f.op) + " " + w.bind(f.values.front());
    }
    return f.negate ? "NOT (" + expr + ")" : expr;
}

QByteArray whereSql(const std::vector<Filter>& filters, SqlWriter& w)
{
    QByteArray where;
    for (const auto& f : filters)
        where += (where.isEmpty() ? " WHERE " : " AND ") + filterSql(f, "t0", w);
    return where;
}

QByteArray aggregateSql(bool singleObject)
{
    // With singleObject the first element is taken, and zero rows give 'null'. Otherwise zero rows
    // give '[]', since json_agg of no rows is NULL.
    return singleObject ? QByteArray("coalesce((json_agg(\"pgrst_t\")->0)::text, 'null')")
                        : QByteArray("coalesce(json_agg(\"pgrst_t\"), '[]')::text");
}

// A write wrapped so it answers like a read: its rows (return=representation, with embeds
// read from the written rows) or no body, how many, and how many an upsert inserted.
SqlPlan finishWrite(QByteArray mutation, bool upsert, const SelectNode& select, SqlWriter& w,
                    const Prefer& prefer, bool singleObject)
{
    SqlPlan plan;
    plan.isWrite = true;
    // Only writeUpdate's empty-body placeholder starts with SELECT. It gets no RETURNING clause
    // and reports zero inserted rows.
    const bool returnsRows = !mutation.startsWith("SELECT");
    mutation += returnsRows ? QByteArray(" RETURNING \"t0\".*") : QByteArray();
    // A row inserted by this statement has xmax 0; a row updated through ON CONFLICT DO UPDATE
    // does not. This lets an upsert count its inserts.
    mutation += returnsRows ? (upsert ? QByteArray(", (\"t0\".xmax = 0) AS \"pgrst__inserted\"")
                                      : QByteArray(", TRUE AS \"pgrst__inserted\""))
                            : QByteArray("");
    // For a plain insert, update or delete every returned row is marked TRUE, so this count equals
    // the row count.
    const QByteArray insertedCount =
        returnsRows ? QByteArray("(SELECT count(*) FROM \"pgrst_source\" WHERE \"pgrst__inserted\")")
                    : QByteArray("0");
    // The written rows come back under alias t0, so the same selectList and embeds apply. Embedded
    // tables are read as the statement's snapshot sees them, not including this CTE's changes.
    if (prefer.ret == Prefer::Return::Representation) {
        QByteArray joins, conditions;
        const QByteArray list = selectList(select, "t0", w, joins, conditions);
        plan.sql = "WITH \"pgrst_source\" AS (" + mutation + ") SELECT " + aggregateSql(singleObject) +
                   ", (SELECT count(*) FROM \"pgrst_source\"), " + insertedCount + " FROM (SELECT " + list +
                   " FROM \"pgrst_source\" AS \"t0\"" + joins +
                   (conditions.isEmpty() ? QByteArray() : " WHERE TRUE" + conditions) + ") AS \"pgrst_t\"";
    } else {
        // With no body requested, the row still carries both counts.
        plan.sql = "WITH \"pgrst_source\" AS (" + mutation +
                   ") SELECT NULL::text, (SELECT count(*) FROM \"pgrst_source\"), " + insertedCount;
    }
    plan.params = std::move(w.params);
    plan.upsert = upsert;
    return plan;
}

} // namespace

SqlPlan writeRead(const Table& table, const SelectNode& select, const std::vector<Filter>& filters,
                  const std::vector<OrderTerm>& order, const Page& page, const Prefer& prefer,
                  bool singleObject)
{
    SqlWriter w;
    QByteArray joins, conditions;
    const QByteArray list = selectList(select, "t0", w, joins, conditions);
    QByteArray where = whereSql(filters, w);
    // Inner-embed conditions begin with " AND ", so when there are no filters " WHERE TRUE" is
    // added to give them a head.
    if (!conditions.isEmpty())
        where += (where.isEmpty() ? QByteArray(" WHERE TRUE") : QByteArray()) + conditions;
    QByteArray orderBy;
    for (const auto& t : order) {
        // With default nulls nothing is added, and PostgreSQL's default applies: NULLS LAST for
        // ASC and NULLS FIRST for DESC.
        orderBy += (orderBy.isEmpty() ? " ORDER BY " : ", ") + col("t0", t.column->name) +
                   (t.desc ? " DESC" : " ASC") +
                   (t.nulls == OrderTerm::Nulls::First  ? " NULLS FIRST"
                    : t.nulls == OrderTerm::Nulls::Last ? " NULLS LAST"
                                                        : "");
    }
    QByteArray pageSql;
    // Any present limit is emitted, even 0. An offset of 0 is omitted, and both are bound as
    // decimal text.
    if (page.limit)
        pageSql += " LIMIT " + w.bindBytes(QByteArray::number(*page.limit));
    if (page.offset > 0)
        pageSql += " OFFSET " + w.bindBytes(QByteArray::number(page.offset));
    // The count sees the same rows without the page; embeds matter only for !inner.
    const QByteArray total = prefer.count == Prefer::Count::None
                                 ? QByteArray("NULL::bigint")
                                 : "(SELECT count(*) FROM " + qualified(table) + " AS \"t0\"" +
                                       (conditions.isEmpty() ? QByteArray() : joins) + where + ")";
    // Each lateral join yields at most one row per parent, so only !inner conditions can change
    // the total. The joins are therefore added to the count only then. Because the count reuses
    // the same text, it reuses the same $n parameters.
    SqlPlan plan;
    // An aggregate without GROUP BY, so the result is exactly one row even when the page is empty:
    // the body, the page's row count, and the total.
    plan.sql = "SELECT " + aggregateSql(singleObject) + ", count(*), " + total + " FROM (SELECT " +
               (list.isEmpty() ? QByteArray("") : list) + " FROM " + qualified(table) + " AS \"t0\"" + joins +
               where + orderBy + pageSql + ") AS \"pgrst_t\"";
    plan.params = std::move(w.params);
    // The offset is passed on to the caller with the plan.
    plan.offset = page.offset;
    return plan;
}

SqlPlan writeInsert(const Table& table, const SelectNode& select, const Body& body,
                    const QStringList& conflictTarget, const Prefer& prefer, bool singleObject)
{
    SqlWriter w;
    // The body array is bound first, so it is always $1.
    const QByteArray payload = w.bindBytes(body.arrayText);
    QList<QByteArray> quoted;
    for (const auto& k : body.keys)
        quoted << quoteIdent(k);
    QByteArray mutation;
    // json_array_elements gives one row per element with no columns, and INSERT with an empty
    // select list fills each row with defaults.
    if (body.keys.isEmpty()) {
        // Objects without keys: one row of defaults each.
        mutation = "INSERT INTO " + qualified(table) + " AS \"t0\" SELECT FROM json_array_elements(" +
                   payload + "::json)";
    } else {
        // Only keys present in the body become target columns, so every other column takes its
        // default.
        mutation = "INSERT INTO " + qualified(table) + " AS \"t0\" (" + quoted.join(", ") + ") SELECT " +
                   quoted.join(", ") + " FROM json_populate_recordset(NULL::" + qualified(table) + ", " +
                   payload + "::json)";
    }
    const bool upsert = !conflictTarget.isEmpty();
    if (upsert) {
        QList<QByteArray> t;
        for (const auto& c : conflictTarget)
            t << quoteIdent(c);
        mutation += " ON CONFLICT (" + t.join(", ") + ")";
        // With no keys there is nothing to set. Otherwise, for keys id,name with conflict target
        // id, the statement gets SET "id" = EXCLUDED."id", "name" = EXCLUDED."name".
        if (prefer.resolution == Prefer::Resolution::IgnoreDuplicates || body.keys.isEmpty()) {
            mutation += " DO NOTHING";
        } else {
            QList<QByteArray> sets;
            for (const auto& k : body.keys)
                sets << quoteIdent(k) + " = EXCLUDED." + quoteIdent(k);
            mutation += " DO UPDATE SET " + sets.join(", ");
        }
    }
    return finishWrite(mutation, upsert, select, w, prefer, singleObject);
}

SqlPlan writeUpdate(const Table& table, const SelectNode& select, const Body& body,
                    const std::vector<Filter>& filters, const Prefer& prefer, bool singleObject)
{
    SqlWriter w;
    const QByteArray where = whereSql(filters, w);
    QByteArray mutation;
    // This query matches no rows, so it touches nothing and the response reports zero rows.
    if (body.keys.isEmpty()) {
        // Nothing to change: no row is touched.
        mutation = "SELECT * FROM " + qualified(table) + " AS \"t0\" WHERE FALSE";
    } else {
        // Filters were bound first, so the payload's number follows theirs. json_populate_record
        // makes a single row that joins to every matched row.
        const QByteArray payload = w.bindBytes(body.text);
        QList<QByteArray> sets;
        for (const auto& k : body.keys)
            sets << quoteIdent(k) + " = \"pgrst_body\"." + quoteIdent(k);
        mutation = "UPDATE " + qualified(table) + " AS \"t0\" SET " + sets.join(", ") +
                   " FROM (SELECT * FROM json_populate_record(NULL::" + qualified(table) + ", " + payload +
                   "::json)) AS \"pgrst_body\"" + where;
    }
    return finishWrite(mutation, false, select, w, prefer, singleObject);
}

SqlPlan writeDelete(const Table& table, const SelectNode& select, const std::vector<Filter>& filters,
                    const Prefer& prefer, bool singleObject)
{
    SqlWriter w;
    const QByteArray where = whereSql(filters, w);
    // An empty filter list gives no WHERE, so the delete covers the whole table.
    return finishWrite("DELETE FROM " + qualified(table) + " AS \"t0\"" + where, false, select, w, prefer,
                       singleObject);
}

} // namespace lb
