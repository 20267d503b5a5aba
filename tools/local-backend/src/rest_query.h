#pragma once

#include "catalog.h"
#include "filter_parser.h"
#include "order_parser.h"
#include "prefer_header.h"
#include "rest_error.h"
#include "sql_writer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <vector>

namespace lb {

// One REST call with everything already decoded; the table name and every parameter are
// still request text here and only reach SQL as checked catalogue names or bound values.
struct RestCall {
    QByteArray method;
    QString table;                         // for rpc: the function's name
    bool rpc = false;                      // /rest/v1/rpc/{name}
    QList<QPair<QString, QString>> params; // decoded query parameters, in order
    QByteArray body;
    bool singleObject = false; // Accept: application/vnd.pgrst.object+json
    Prefer prefer;
    QByteArray rangeHeader; // Range: first-[last] (reads only)
    qint64 maxRows = 0;     // rows a read returns at most; 0: no cap
};

// The query string of a table call, read: filters and order checked against the table, the
// rest as given (the select, columns= and on_conflict= are read once the method is known).
struct RestQuery {
    QString select = QStringLiteral("*");
    std::vector<Filter> filters;
    std::vector<OrderTerm> order; // of every order= in turn
    std::optional<qint64> limit, offset;
    std::optional<QString> onConflict, columns;
};

// Throws ApiError for a parameter it cannot read, and 400 PGRST100 for logical filters (or=,
// and=) and anything on an embedded resource, which this server does not support.
RestQuery parseRestQuery(const Table& table, const QList<QPair<QString, QString>>& params);

// Reads the call, then writes its statement. Throws ApiError for the first problem found: in
// the query string, the select, what the method reads (body, columns=, on_conflict=), then the
// filter values.
SqlPlan planRestCall(const Catalog& catalog, const Table& table, const RestCall& call);

} // namespace lb
