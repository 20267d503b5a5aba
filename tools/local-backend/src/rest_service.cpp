/*
 * Serves the REST endpoints. `handle` checks the token, path, schema profile and verb, and builds
 * a `RestCall` from the request. It then optionally applies a fault rule and hands off to `run`.
 * `run` sends the work to a pool worker, where `execute` or `executeRpc` plans the SQL and runs it
 * in one transaction under the caller's role. The HTTP response is built from the single result
 * row. That response is posted back to this object's thread for the `Responder`, so the responder
 * is not called on the worker.
 */
#include "rest_service.h"

#include "auth.h"
#include "page_parser.h"
#include "rest_rpc.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace lb {

namespace {

// A singular request (Accept: application/vnd.pgrst.object+json) that did not get exactly one row.
ApiError notOneRow(qint64 count)
{
    ApiError e;
    e.status = 406;
    e.code = "PGRST116";
    e.message = QStringLiteral("Cannot coerce the result to a single JSON object");
    // The count is the matched row total, so zero rows and several rows get the same 406 with
    // different details.
    e.details = QStringLiteral("The result contains %1 rows").arg(count);
    return e;
}

ApiError tableNotFound(const Catalog& cat, const QString& table)
{
    ApiError e;
    e.status = 404;
    e.code = "PGRST205";
    e.message = QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(table);
    // The hint is added only when the catalogue offers a nonempty near match.
    const QString near = cat.closestTable(table);
    if (!near.isEmpty())
        e.hint = QStringLiteral("Perhaps you meant the table 'public.%1'").arg(near);
    return e;
}

QByteArray contentRange(qint64 offset, qint64 count, std::optional<qint64> total = std::nullopt)
{
    // An unknown total is written as "*", as when no count was asked for.
    const QByteArray of = total ? QByteArray::number(*total) : QByteArray("*");
    if (count <= 0 || (total && *total == 0))
        return "*/" + of;
    return QByteArray::number(offset) + '-' + QByteArray::number(offset + count - 1) + "/" + of;
}

QByteArray countApplied(Prefer::Count c)
{
    switch (c) {
    case Prefer::Count::Exact:
        return "count=exact";
    case Prefer::Count::Planned:
        return "count=planned";
    case Prefer::Count::Estimated:
        return "count=estimated";
    case Prefer::Count::None:
        break;
    }
    // `Count::None` yields an empty array; callers add it only when a count was requested.
    return {};
}

// A read's status and Content-Range as PostgREST gives them: 206 when the counted rows are more
// than those answered, 416 for an offset past them.
std::optional<ApiError> setPaging(HttpResponse& resp, qint64 offset, qint64 rows, std::optional<qint64> total)
{
    // The header is set before any check. On a 416 the caller builds a fresh error response and
    // sets its own range there.
    resp.setHeader("Content-Range", contentRange(offset, rows, total));
    if (!total)
        return std::nullopt;
    if (offset > *total)
        return rangeNotSatisfiable(offset, *total);
    // For example, 10 rows answered of 25 counted gives 206 and "0-9/25" at offset 0; all 25
    // answered keeps the caller's 200.
    if (rows < *total)
        resp.status = 206;
    return std::nullopt;
}

} // namespace

HttpResponse errorResponse(const ApiError& e)
{
    HttpResponse r = HttpResponse::json(e.status, e.body());
    // Every error carries its code in Proxy-Status, so clients can read it even when the body is
    // not inspected.
    r.setHeader("Proxy-Status", "PostgREST; error=" + e.code);
    if (e.status == 401)
        r.setHeader("WWW-Authenticate", "Bearer");
    return r;
}

HttpResponse authErrorResponse(const TokenCheck& check)
{
    // A request with no key at all gets the gateway's own answer, not a PostgREST 401.
    if (check.problem == TokenProblem::Missing)
        return noApiKeyResponse(); // what the gateway in front of a hosted project answers
    ApiError e;
    e.status = 401;
    e.code = "PGRST301";
    switch (check.problem) {
    case TokenProblem::Malformed:
        e.message = QStringLiteral("JWT is malformed");
        break;
    case TokenProblem::BadSignature:
        e.message = QStringLiteral("No suitable key or wrong key type");
        break;
    case TokenProblem::Expired:
        // Expiry alone has its own code; the other token problems share PGRST301.
        e.code = "PGRST303";
        e.message = QStringLiteral("JWT expired");
        break;
    case TokenProblem::UnknownRole:
        e.message = QStringLiteral("JWT role is not a role of this project");
        break;
    default:
        break;
    }
    HttpResponse r = errorResponse(e);
    // Set after `errorResponse`, so a token error carries the invalid_token detail with the same
    // message as the body.
    r.setHeader("WWW-Authenticate",
                "Bearer error=\"invalid_token\", error_description=\"" + e.message.toUtf8() + "\"");
    return r;
}

RestService::RestService(const KeyStore& keys, PgPool& pool, CatalogCache& catalog, FaultRegistry& faults,
                         QObject* parent)
    : QObject(parent), m_keys(keys), m_pool(pool), m_catalog(catalog), m_faults(faults)
{
}

void RestService::handle(HttpRequest&& req, const QByteArray& subPath, Responder respond)
{
    // Authentication precedes every other check, so an unauthenticated caller never learns whether
    // a path or schema exists.
    const TokenCheck auth = authenticate(m_keys, req);
    if (!auth.ok())
        return respond(authErrorResponse(auth));

    // The path is decoded before the "rpc/" test. For example, "rpc/foo" becomes function "foo",
    // while "rpc/foo/bar" leaves "foo/bar" and is refused below.
    QString table = QString::fromUtf8(percentDecode(subPath, false));
    const bool rpc = table.startsWith(QLatin1String("rpc/"));
    if (rpc)
        table = table.mid(4);
    if (table.isEmpty() || table.contains(QLatin1Char('/'))) {
        ApiError e;
        e.status = 404;
        e.code = "PGRST125";
        e.message = QStringLiteral("Invalid path specified in request URL");
        return respond(errorResponse(e));
    }

    const bool isRead = req.method == "GET" || req.method == "HEAD";
    // Reads name their schema with Accept-Profile and writes with Content-Profile; only "public"
    // or no header passes.
    const QByteArray profile = req.header(isRead ? "accept-profile" : "content-profile");
    if (!profile.isEmpty() && profile != "public") {
        ApiError e;
        e.status = 406;
        e.code = "PGRST106";
        e.message = QStringLiteral("Invalid schema: %1").arg(QString::fromUtf8(profile));
        e.hint = QStringLiteral("Only the following schemas are exposed: public");
        return respond(errorResponse(e));
    }

    // Any other verb on a function (PATCH, DELETE, PUT) is refused here before the query string is
    // parsed.
    if (rpc && req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
        ApiError e;
        e.status = 405;
        e.code = "PGRST101";
        e.message = QStringLiteral("For functions, only GET and POST verbs are allowed");
        return respond(errorResponse(e));
    }

    RestCall call;
    call.method = req.method;
    call.table = table;
    call.rpc = rpc;
    call.body = std::move(req.body);
    // A substring match, so any Accept value containing this media type makes the call singular.
    call.singleObject = req.header("accept").contains("application/vnd.pgrst.object");
    call.prefer = Prefer::parse(req.header("prefer"));
    // Range applies to GET only (RFC 9110); the unit is items whatever Range-Unit says.
    if (isRead)
        call.rangeHeader = req.header("range");
    call.maxRows = m_maxRows;
    // For example, "a=1&&b&apikey=k" gives params a="1" and b="" in order: empty pairs are
    // skipped, and a key without "=" gets an empty value.
    for (const QByteArray& pair : req.query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QString key = QString::fromUtf8(percentDecode(eq < 0 ? pair : pair.left(eq), true));
        if (key == QLatin1String("apikey"))
            continue; // consumed by the gateway, not a filter
        const QString value =
            QString::fromUtf8(eq < 0 ? QByteArray() : percentDecode(pair.mid(eq + 1), true));
        call.params.append({key, value});
    }

    // Wraps the responder so every answer, error or not, echoes Content-Profile whenever the
    // request named a profile.
    Responder withProfile = [respond, hadProfile = !profile.isEmpty()](HttpResponse r) {
        if (hadProfile)
            r.setHeader("Content-Profile", "public");
        respond(std::move(r));
    };

    // Fault rules name a function as "rpc/{name}", the path PostgREST serves it under.
    const std::optional<RestFault> fault =
        m_faults.takeRest(rpc ? QStringLiteral("rpc/") + table : table, req.method);
    // The request's lifetime handle is copied out so the worker can tell whether the client is
    // still waiting.
    std::shared_ptr<RequestLife> life = req.life;
    if (!fault)
        return run(std::move(call), auth, std::move(life), std::move(withProfile));
    // The call is moved into a mutable lambda, so `run` can still move it when the fault is
    // delayed.
    auto proceed = [this, call = std::move(call), auth, withProfile, fault, life]() mutable {
        if (fault->status > 0) {
            ApiError e;
            e.status = fault->status;
            e.code = fault->code.isEmpty() ? QByteArray("XX000") : fault->code;
            // A rule with a status but no code or message still yields a complete error: "XX000"
            // and "injected failure".
            e.message = fault->message.isEmpty() ? QStringLiteral("injected failure") : fault->message;
            return withProfile(errorResponse(e));
        }
        run(std::move(call), auth, std::move(life), std::move(withProfile));
    };
    // The timer uses this object as context, so a pending delayed fault is dropped if the service
    // is destroyed first.
    if (fault->delayMs > 0)
        QTimer::singleShot(fault->delayMs, this, std::move(proceed));
    else
        proceed();
}

void RestService::run(RestCall call, TokenCheck auth, std::shared_ptr<RequestLife> life, Responder respond)
{
    // Embeds are what can make a read expensive.
    bool heavy = false;
    // Any `select` parameter containing "(" marks the call heavy; that flag is passed to the pool
    // with the job.
    for (const auto& [key, value] : call.params) {
        if (key == QLatin1String("select") && value.contains(QLatin1Char('(')))
            heavy = true;
    }
    m_pool.submit(
        [this, call = std::move(call), auth = std::move(auth), life = std::move(life),
         respond = std::move(respond)](PgConn& conn) {
            // Skipping here avoids taking a connection's time for a client that has already
            // disconnected.
            if (life->gone())
                return; // nobody is waiting for the answer
            HttpResponse response;
            {
                // The canceller lives only while `execute` runs; its scope ends before the
                // response is posted.
                CancelOnGone cancel(conn, life);
                response = execute(conn, call, auth);
            }
            // Queued to this object, so `respond` runs on this object's thread rather than the
            // pool worker's.
            QMetaObject::invokeMethod(
                this, [respond, response = std::move(response)] { respond(response); }, Qt::QueuedConnection);
        },
        heavy);
}

HttpResponse RestService::execute(PgConn& conn, const RestCall& call, const TokenCheck& auth)
{
    // An unhealthy connection is answered at once as a database error, without touching the
    // catalogue.
    if (!conn.healthy())
        return errorResponse(
            apiErrorFromPg(PgError{{}, QStringLiteral("no connection to the database"), {}, {}}, false));
    if (call.rpc)
        return executeRpc(conn, call, auth);
    // Passed to `apiErrorFromPg`, which may map database errors differently for the anonymous
    // role.
    const bool anon = auth.role == QLatin1String("anon");

    auto catalog = m_catalog.get();
    const Table* table = catalog->table(call.table);
    if (!table) {
        // Maybe created after the catalogue was read.
        catalog = m_catalog.reload(conn);
        table = catalog->table(call.table);
        if (!table)
            return errorResponse(tableNotFound(*catalog, call.table));
    }
    SqlPlan plan;
    try {
        try {
            plan = planRestCall(*catalog, *table, call);
        } catch (const ApiError& e) {
            // Only unknown column, unknown column in the payload, and unknown relationship trigger
            // one reload and replan. A second failure of the same kind reaches the outer catch and
            // is answered as is.
            if (e.code != "42703" && e.code != "PGRST204" && e.code != "PGRST200")
                throw;
            // The schema may have changed since it was read: look once more before refusing.
            catalog = m_catalog.reload(conn);
            table = catalog->table(call.table);
            if (!table)
                return errorResponse(tableNotFound(*catalog, call.table));
            plan = planRestCall(*catalog, *table, call);
        }
    } catch (const ApiError& e) {
        return errorResponse(e);
    }

    // Errors after BEGIN roll back first, so the pooled connection is not left inside an open
    // transaction.
    auto fail = [&](const PgError& e) {
        conn.run("ROLLBACK");
        return errorResponse(apiErrorFromPg(e, anon));
    };
    if (auto e = conn.begin())
        return errorResponse(apiErrorFromPg(*e, anon));
    // With is_local set to true, role, claims, method and timeout last only until this transaction
    // ends.
    if (auto e =
            conn.run("SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                     "set_config('request.method', $3, true), set_config('statement_timeout', $4, true)",
                     {auth.role.toUtf8(), auth.claims, call.method, QByteArray::number(kStatementTimeoutMs)}))
        return fail(*e);
    PgResult r = conn.execParams(plan.sql, plan.params);
    // The planned statement always answers exactly one row; anything else is treated as a failure.
    if (!r.ok() || r.rows() != 1)
        return fail(r.error(conn.raw()));
    // Column 1 is the affected or answered row count. Column 2 means inserted rows for a write,
    // and the requested total for a read, which is NULL when none was asked for.
    const qint64 count = r.integer(0, 1);
    const qint64 inserted = plan.isWrite ? r.integer(0, 2) : 0;
    const std::optional<qint64> total =
        !plan.isWrite && !r.isNull(0, 2) ? std::optional<qint64>(r.integer(0, 2)) : std::nullopt;
    const QByteArray body = r.isNull(0, 0) ? QByteArray() : r.bytes(0, 0);

    if (call.singleObject && count != 1) {
        // A singular request that does not match exactly one row changes nothing.
        conn.run("ROLLBACK");
        return errorResponse(notOneRow(count));
    }
    if (auto e = conn.run("COMMIT"))
        return fail(*e);

    HttpResponse resp;
    const QByteArray jsonType = call.singleObject
                                    ? QByteArray("application/vnd.pgrst.object+json; charset=utf-8")
                                    : QByteArray("application/json; charset=utf-8");
    const bool representation = call.prefer.ret == Prefer::Return::Representation;
    QList<QByteArray> applied;
    // Preference-Applied lists return= only when the client gave one and only for writes; count=
    // is listed only for reads.
    if (call.prefer.returnGiven && plan.isWrite) {
        applied << (call.prefer.ret == Prefer::Return::Representation ? "return=representation"
                    : call.prefer.ret == Prefer::Return::HeadersOnly  ? "return=headers-only"
                                                                      : "return=minimal");
    }
    if (plan.upsert) {
        applied << (call.prefer.resolution == Prefer::Resolution::MergeDuplicates
                        ? "resolution=merge-duplicates"
                        : "resolution=ignore-duplicates");
    }
    if (!plan.isWrite && call.prefer.count != Prefer::Count::None)
        applied << countApplied(call.prefer.count);
    if (!applied.isEmpty())
        resp.setHeader("Preference-Applied", applied.join(", "));

    if (!plan.isWrite) {
        resp.status = 200;
        if (auto e = setPaging(resp, plan.offset, count, total)) {
            HttpResponse refused = errorResponse(*e);
            refused.setHeader("Content-Range", "*/" + QByteArray::number(*total));
            return refused;
        }
        resp.setHeader("Content-Type", jsonType);
        resp.body = body;
        return resp;
    }
    if (call.method == "POST") {
        // An upsert where every row already existed is 200, not 201. For example, 3 rows matched
        // with 0 inserted gives 200.
        resp.status = plan.upsert && inserted == 0 && count > 0 ? 200 : 201;
        resp.setHeader("Content-Range", "*/*");
    } else {
        resp.status = representation ? 200 : 204;
        resp.setHeader("Content-Range", contentRange(0, count));
    }
    if (representation) {
        resp.setHeader("Content-Type", jsonType);
        resp.body = body;
    }
    return resp;
}

HttpResponse RestService::executeRpc(PgConn& conn, const RestCall& call, const TokenCheck& auth)
{
    const bool anon = auth.role == QLatin1String("anon");
    auto catalog = m_catalog.get();
    RpcPlan plan;
    try {
        try {
            plan = planRpcCall(*catalog, call);
        } catch (const ApiError& e) {
            // Only an unknown function triggers a reload; a second PGRST202 goes to the outer
            // catch.
            if (e.code != "PGRST202")
                throw;
            // Maybe created after the catalogue was read.
            catalog = m_catalog.reload(conn);
            plan = planRpcCall(*catalog, call);
        }
    } catch (const ApiError& e) {
        return errorResponse(e);
    }

    // GET and HEAD run read-only: a function that writes fails with 25006 (405), as PostgREST
    // answers a volatile function called that way.
    const bool readOnly = call.method == "GET" || call.method == "HEAD";
    auto fail = [&](const PgError& e) {
        conn.run("ROLLBACK");
        return errorResponse(apiErrorFromPg(e, anon));
    };
    PgResult r;
    // Runs at most twice: the second pass sets `retried`, and any failure then is answered as is.
    for (bool retried = false;; retried = true) {
        if (auto e = conn.begin())
            return errorResponse(apiErrorFromPg(*e, anon));
        // Must come right after BEGIN and before the role and settings calls in the same
        // transaction.
        if (readOnly) {
            if (auto e = conn.run("SET TRANSACTION READ ONLY"))
                return fail(*e);
        }
        if (auto e = conn.run(
                "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                "set_config('request.method', $3, true), set_config('statement_timeout', $4, true)",
                {auth.role.toUtf8(), auth.claims, call.method, QByteArray::number(kStatementTimeoutMs)}))
            return fail(*e);
        r = conn.execParams(plan.sql, plan.params);
        if (r.ok() && r.rows() == 1)
            break;
        const PgError error = r.error(conn.raw());
        conn.run("ROLLBACK");
        // Only undefined-function errors on the first pass lead to a reload; every other error is
        // answered immediately.
        if (error.sqlstate != "42883" || retried)
            return errorResponse(apiErrorFromPg(error, anon));
        // Undefined function: dropped or replaced since the catalogue was read, unless the
        // function itself called a missing one (then it is the same function after reloading).
        catalog = m_catalog.reload(conn);
        RpcPlan fresh;
        try {
            fresh = planRpcCall(*catalog, call);
        } catch (const ApiError& e) {
            return errorResponse(e);
        }
        // The same oid after reloading means the function still exists and a call inside it
        // failed, so retrying would fail the same way.
        if (fresh.functionOid == plan.functionOid)
            return errorResponse(apiErrorFromPg(error, anon));
        plan = std::move(fresh);
    }

    const qint64 count = r.integer(0, 1);
    const std::optional<qint64> total =
        r.isNull(0, 2) ? std::nullopt : std::optional<qint64>(r.integer(0, 2));
    const QByteArray body = r.isNull(0, 0) ? QByteArray() : r.bytes(0, 0);
    // The singular check applies only to set-returning functions; a scalar result always counts as
    // one object.
    if (plan.returnsSet && call.singleObject && count != 1) {
        conn.run("ROLLBACK");
        return errorResponse(notOneRow(count));
    }
    if (auto e = conn.run("COMMIT"))
        return fail(*e);

    HttpResponse resp;
    // A void function answers 204 with no body and no Content-Type, after a successful commit.
    if (plan.returns == Function::Returns::Void) {
        resp.status = 204;
        return resp;
    }
    resp.status = 200;
    if (plan.returnsSet) {
        if (call.prefer.count != Prefer::Count::None)
            resp.setHeader("Preference-Applied", countApplied(call.prefer.count));
        // Only set-returning functions get paging headers and 206 or 416; scalar results are
        // always 200.
        if (auto e = setPaging(resp, plan.offset, count, total)) {
            HttpResponse refused = errorResponse(*e);
            refused.setHeader("Content-Range", "*/" + QByteArray::number(*total));
            return refused;
        }
    }
    resp.setHeader("Content-Type", call.singleObject
                                       ? QByteArray("application/vnd.pgrst.object+json; charset=utf-8")
                                       : QByteArray("application/json; charset=utf-8"));
    resp.body = body;
    return resp;
}

} // namespace lb
