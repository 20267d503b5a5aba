#pragma once

#include "filter_parser.h"
#include "order_parser.h"
#include "page_parser.h"
#include "pg.h"
#include "prefer_header.h"
#include "select_resolver.h"
#include "write_parser.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace lb {

// A text value as a parameter; a NUL in it is refused with 400 22021, as PostgreSQL refuses it
// (a text parameter would end there and silently drop the rest).
PgParam textParam(const QString& value);

// The SQL of one call: a single statement whose first column is the body text (or NULL),
// the second the number of rows, the third the number of rows an upsert inserted.
struct SqlPlan {
    QByteArray sql;
    std::vector<PgParam> params;
    bool isWrite = false;
    bool upsert = false;
    qint64 offset = 0; // for Content-Range
    // Reads: the third column is the count of every matching row (NULL when not asked for).
};

// The statements of a table request. Identifiers come from the catalogue, quoted; every value
// of the request is a bound parameter, so no request text ever lands in the SQL. Rows are
// answered as PostgREST shapes them: json_agg at the top (or its first row for a single
// object), embedded rows as jsonb.
SqlPlan writeRead(const Table& table, const SelectNode& select, const std::vector<Filter>& filters,
                  const std::vector<OrderTerm>& order, const Page& page, const Prefer& prefer,
                  bool singleObject);
// conflictTarget empty: a plain insert; else an upsert on those columns (DO NOTHING for
// resolution=ignore-duplicates or a body without keys).
SqlPlan writeInsert(const Table& table, const SelectNode& select, const Body& body,
                    const QStringList& conflictTarget, const Prefer& prefer, bool singleObject);
SqlPlan writeUpdate(const Table& table, const SelectNode& select, const Body& body,
                    const std::vector<Filter>& filters, const Prefer& prefer, bool singleObject);
SqlPlan writeDelete(const Table& table, const SelectNode& select, const std::vector<Filter>& filters,
                    const Prefer& prefer, bool singleObject);

} // namespace lb
