#pragma once

#include "catalog.h"
#include "faults.h"
#include "http_server.h"
#include "keys.h"
#include "pg_pool.h"
#include "rest_query.h"

#include <QObject>

namespace lb {

// /rest/v1: the PostgREST subset. Each call is one transaction on a worker, under the role
// of its verified key (set_config('role') and request.jwt.claims, as PostgREST does).
class RestService : public QObject {
    Q_OBJECT
public:
    RestService(const KeyStore& keys, PgPool& pool, CatalogCache& catalog, FaultRegistry& faults,
                QObject* parent = nullptr);

    void handle(HttpRequest&& req, const QByteArray& subPath, Responder respond);

    // Rows a read answers at most (PostgREST's db-max-rows); 0: no cap.
    void setMaxRows(qint64 rows) { m_maxRows = rows; }

private:
    void run(RestCall call, TokenCheck auth, std::shared_ptr<RequestLife> life, Responder respond);
    HttpResponse execute(PgConn& conn, const RestCall& call, const TokenCheck& auth);
    HttpResponse executeRpc(PgConn& conn, const RestCall& call, const TokenCheck& auth);

    const KeyStore& m_keys;
    PgPool& m_pool;
    CatalogCache& m_catalog;
    FaultRegistry& m_faults;
    qint64 m_maxRows = 0;
};

HttpResponse errorResponse(const ApiError& e);
HttpResponse authErrorResponse(const TokenCheck& check);

} // namespace lb
