#pragma once

#include "catalog.h"
#include "pg.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <vector>

namespace lb {

// An error answered in PostgREST's shape: {"code","details","hint","message"}.
struct ApiError {
    int status = 400;
    QByteArray code;
    QString message;
    std::optional<QString> details;
    std::optional<QString> hint;

    QByteArray body() const;
};

struct Prefer {
    enum class Return { Minimal, Representation, HeadersOnly };
    Return ret = Return::Minimal;
    bool returnGiven = false;
    enum class Resolution { None, MergeDuplicates, IgnoreDuplicates };
    Resolution resolution = Resolution::None;
    // count=planned and count=estimated are answered with the exact count here.
    enum class Count { None, Exact, Planned, Estimated };
    Count count = Count::None;

    static Prefer parse(const QByteArray& header);
};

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

// The rows of a read: the Range header, limit/offset and the row cap intersected, as
// PostgREST combines them. Throws 416 PGRST103 for a Range whose first is past its last.
struct Page {
    qint64 offset = 0;
    std::optional<qint64> limit;
};
Page pageOf(const RestCall& call, std::optional<qint64> limit, std::optional<qint64> offset);

// 416 PGRST103 for an offset past the counted rows.
ApiError rangeNotSatisfiable(qint64 offset, qint64 total);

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

// Throws ApiError on anything the request gets wrong.
SqlPlan planRestCall(const Catalog& catalog, const Table& table, const RestCall& call);

// PostgreSQL error → PostgREST status and body. The role decides 401 against 403 for 42501.
// A text value as a parameter; a NUL in it is refused with 400 22021, as PostgreSQL refuses it
// (a text parameter would end there and silently drop the rest).
PgParam textParam(const QString& value);

ApiError apiErrorFromPg(const PgError& e, bool anonRole);

} // namespace lb
