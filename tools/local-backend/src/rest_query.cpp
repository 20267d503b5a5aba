/*
 * Turns a REST call on a table into SQL. parseRestQuery sorts the query parameters into the
 * select, order, paging, write options and column filters. planRestCall resolves the select
 * against the catalogue and then dispatches on the HTTP method. Reads check filter values and
 * compute a page; writes refuse limit and offset, and each write reads only the body and
 * parameters it needs. Every problem is thrown as ApiError, and an unknown method gets 405
 * PGRST117.
 */
#include "rest_query.h"

#include "page_parser.h"
#include "select_parser.h"
#include "select_resolver.h"
#include "write_parser.h"

namespace lb {

RestQuery parseRestQuery(const Table& table, const QList<QPair<QString, QString>>& params)
{
    RestQuery q;
    for (const auto& [key, value] : params) {
        if (key == QLatin1String("select")) {
            // A blank select= means every column; a later select= replaces an earlier one.
            q.select = value.trimmed().isEmpty() ? QStringLiteral("*") : value;
        } else if (key == QLatin1String("order")) {
            // Each order= adds its terms at the end, so order=a&order=b sorts by a, then by b.
            auto terms = parseOrder(table, value);
            q.order.insert(q.order.end(), terms.begin(), terms.end());
        } else if (key == QLatin1String("limit")) {
            // When limit or offset is repeated, the last value wins.
            q.limit = parseCount(key, value);
        } else if (key == QLatin1String("offset")) {
            q.offset = parseCount(key, value);
        } else if (key == QLatin1String("on_conflict")) {
            q.onConflict = value;
        } else if (key == QLatin1String("columns")) {
            q.columns = value;
        } else if (key == QLatin1String("or") || key == QLatin1String("and") ||
                   key == QLatin1String("not.or") || key == QLatin1String("not.and")) {
            throw queryError(QStringLiteral("logical filters (or/and) are not supported by this server"));
        } else if (key.contains(QLatin1Char('.'))) {
            throw queryError(
                QStringLiteral("filters and options on embedded resources (%1) are not supported by this "
                               "server")
                    .arg(key));
        } else {
            // Each remaining key is a column filter checked against the table here. Its value is
            // checked later, and only by the methods that use filters.
            q.filters.push_back(parseFilter(table, key, value));
        }
    }
    return q;
}

SqlPlan planRestCall(const Catalog& catalog, const Table& table, const RestCall& call)
{
    const RestQuery q = parseRestQuery(table, call.params);
    // The select is resolved before the method is known, so a bad select fails even on a write.
    const SelectNode select = resolveSelect(catalog, table, parseSelect(q.select));

    if (call.method == "GET" || call.method == "HEAD") {
        checkFilterValues(q.filters);
        const Page page = pageOf(call.rangeHeader, q.limit, q.offset, call.maxRows);
        return writeRead(table, select, q.filters, q.order, page, call.prefer, call.singleObject);
    }

    // This check covers every write method before POST, PATCH and DELETE are told apart.
    if (q.limit || q.offset)
        throw queryError(QStringLiteral("limit and offset on writes are not supported by this server"));
    if (call.method == "POST") {
        std::optional<QStringList> columns;
        if (q.columns)
            columns = parseColumnsParam(table, *q.columns);
        if (!q.filters.empty())
            throw queryError(QStringLiteral("filters on an insert are not supported by this server"));
        // true marks an insert; a columns= list, when present, limits which body keys are read.
        const Body body = parseBody(table, call.body, true, columns);
        QStringList conflictTarget;
        // A conflict target is needed only when Prefer asks for a resolution; on_conflict= names
        // it, otherwise the primary key is used.
        if (call.prefer.resolution != Prefer::Resolution::None)
            conflictTarget = q.onConflict ? parseOnConflict(table, *q.onConflict) : table.primaryKey;
        return writeInsert(table, select, body, conflictTarget, call.prefer, call.singleObject);
    }
    if (call.method == "PATCH") {
        const Body body = parseBody(table, call.body, false, std::nullopt);
        checkFilterValues(q.filters);
        return writeUpdate(table, select, body, q.filters, call.prefer, call.singleObject);
    }
    if (call.method == "DELETE") {
        checkFilterValues(q.filters);
        return writeDelete(table, select, q.filters, call.prefer, call.singleObject);
    }
    // Reached for any method besides GET, HEAD, POST, PATCH and DELETE, but only after the query
    // and the select have been read, so errors there are reported first.
    ApiError e;
    e.status = 405;
    e.code = "PGRST117";
    e.message = QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(call.method));
    throw e;
}

} // namespace lb
