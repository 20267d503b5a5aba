#pragma once

#include "catalog.h"
#include "rest_query.h"

namespace lb {

// The call of one function: a single statement whose first column is the body text (NULL
// for a void function), the second the number of rows answered, the third the number of rows
// the function gave when a count was asked for (else NULL).
struct RpcPlan {
    QByteArray sql;
    std::vector<PgParam> params;
    QByteArray functionOid;
    Function::Returns returns = Function::Returns::Scalar;
    bool returnsSet = false;
    qint64 offset = 0; // for Content-Range
};

// `call.table` is the function's name; arguments come from the JSON body (POST) or the query
// string (GET, HEAD). Throws ApiError: 404 PGRST202 when no function of that name takes
// exactly these argument names (those with defaults may be left out).
RpcPlan planRpcCall(const Catalog& catalog, const RestCall& call);

} // namespace lb
