/*
 * Builds PostgREST requests with a chained builder and turns the answers into rows. Insert,
 * update, upsert, remove and call set the HTTP method and the JSON body, filters and order pile up
 * as query parameters, and select strips whitespace. A terminal call copies the builder into
 * run(), which builds the request, sends it through the client's authorized send and turns any
 * non-2xx answer into a BackendError. A helper then parses the body into rows, one object or an
 * optional object. select() asks for the written rows only if the method set before it is not GET.
 */
#include "postgrest_query.h"

#include "client.h"
#include "json.h"

namespace supabase {

// An empty body gives an empty array, an array passes through, and a lone object is wrapped, so
// {"id":1} becomes [{"id":1}]. A scalar throws with the status and the first 200 bytes of its
// JSON, and malformed JSON throws from json::parse.
QCborArray parseRows(const QByteArray& body, int status)
{
    if (body.trimmed().isEmpty())
        return {}; // 201/204 of a write without return=representation
    const QCborValue value = json::parse(body);
    if (value.isArray())
        return value.toArray();
    if (value.isMap())
        return QCborArray{value};
    throw BackendError(status, QStringLiteral("parse"),
                       QStringLiteral("Expected rows in the answer, got: %1")
                           .arg(QString::fromUtf8(json::serialize(value).left(200))));
}

namespace {

// Sent as X-Client-Info on every request.
const QByteArray kClientInfo = QByteArrayLiteral("tavelo-admin/1.0");
// The Accept type that single() sends, so the answer is one object rather than an array.
const QByteArray kObjectMediaType = QByteArrayLiteral("application/vnd.pgrst.object+json");

// Whitespace outside double quotes means nothing to PostgREST's select grammar; the hosted
// SDK strips it, so "*, order_items(*)" goes out as "*,order_items(*)".
QString stripSelect(const QString& columns)
{
    QString out;
    out.reserve(columns.size());
    // Toggles at each double quote, so whitespace inside a quoted name survives: `a, "b c"`
    // becomes `a,"b c"`.
    bool quoted = false;
    for (const QChar c : columns) {
        if (c.isSpace() && !quoted)
            continue;
        if (c == u'"')
            quoted = !quoted;
        out += c;
    }
    return out;
}

QCborArray rowsOf(const HttpResponse& response)
{
    return parseRows(response.body, response.status);
}

} // namespace

PostgrestQuery::PostgrestQuery(std::shared_ptr<Client> client, QString table)
    : m_client(std::move(client)), m_table(std::move(table))
{
}

PostgrestQuery& PostgrestQuery::select(const QString& columns)
{
    m_select = stripSelect(columns);
    // Only writes get return=representation, and buildRequest also drops it for GET and HEAD.
    if (m_method != "GET")
        m_returnRows = true;
    return *this;
}

PostgrestQuery& PostgrestQuery::insert(const QCborMap& row)
{
    m_method = "POST";
    m_body = json::serialize(row);
    return *this;
}

PostgrestQuery& PostgrestQuery::update(const QCborMap& values)
{
    m_method = "PATCH";
    m_body = json::serialize(values);
    return *this;
}

PostgrestQuery& PostgrestQuery::upsert(const QCborMap& row)
{
    m_method = "POST";
    // An upsert is a POST plus the merge-duplicates preference added in buildRequest.
    m_upsert = true;
    m_body = json::serialize(row);
    return *this;
}

PostgrestQuery& PostgrestQuery::remove()
{
    m_method = "DELETE";
    m_body.clear();
    return *this;
}

PostgrestQuery& PostgrestQuery::call(const QCborMap& arguments)
{
    m_method = "POST";
    m_rpc = true;
    m_body = json::serialize(arguments);
    return *this;
}

PostgrestQuery& PostgrestQuery::timeout(int ms)
{
    m_timeoutMs = ms;
    return *this;
}

PostgrestQuery& PostgrestQuery::eq(const QString& column, const QString& value)
{
    // eq("id", "5") sends id=eq.5, with both sides percent-encoded.
    m_filters.append({column, QLatin1String("eq.") + value});
    return *this;
}

PostgrestQuery& PostgrestQuery::neq(const QString& column, const QString& value)
{
    m_filters.append({column, QLatin1String("neq.") + value});
    return *this;
}

PostgrestQuery& PostgrestQuery::param(const QString& name, const QString& value)
{
    // Appends name and value as given, with no operator prefix.
    m_filters.append({name, value});
    return *this;
}

PostgrestQuery& PostgrestQuery::order(const QString& column, bool ascending, bool nullsFirst)
{
    // order("created_at", false, true) gives "created_at.desc.nullsfirst". Several calls are
    // joined with commas into one order parameter.
    m_order.append(column + (ascending ? QLatin1String(".asc") : QLatin1String(".desc")) +
                   (nullsFirst ? QLatin1String(".nullsfirst") : QLatin1String(".nullslast")));
    return *this;
}

HttpRequest PostgrestQuery::buildRequest(bool singleObject) const
{
    // Every value is percent-encoded here and the query set as already encoded: QUrlQuery
    // would leave "+" alone, which PostgREST reads as a space.
    QByteArrayList params;
    if (!m_select.isEmpty())
        params.append("select=" + encodeComponent(m_select));
    for (const auto& [column, condition] : m_filters)
        params.append(encodeComponent(column) + '=' + encodeComponent(condition));
    if (!m_order.isEmpty())
        params.append("order=" + encodeComponent(m_order.join(u',')));

    // For call() the table name is the function name, under rest/v1/rpc/. It is encoded as a
    // single path segment.
    QByteArray url = m_client->endpoint(QStringLiteral("rest/v1")).toUtf8() + (m_rpc ? "/rpc/" : "/") +
                     encodeComponent(m_table);
    if (!params.isEmpty())
        url += '?' + params.join('&');

    HttpRequest request;
    request.method = m_method;
    // The bytes are already percent-encoded, so fromEncoded keeps %2B as it is instead of
    // re-reading it.
    request.url = QUrl::fromEncoded(url, QUrl::StrictMode);
    // A timeout of zero or less falls back to the client's requestTimeoutMs.
    request.timeoutMs = m_timeoutMs > 0 ? m_timeoutMs : m_client->options().requestTimeoutMs;
    request.body = m_body;

    const bool read = m_method == "GET" || m_method == "HEAD";
    request.headers.append({"X-Client-Info", kClientInfo});
    // Reads name the schema in Accept-Profile and writes in Content-Profile. Both are fixed to
    // public here.
    request.headers.append({read ? QByteArrayLiteral("Accept-Profile") : QByteArrayLiteral("Content-Profile"),
                            QByteArrayLiteral("public")});
    request.headers.append(
        {"Accept", singleObject ? kObjectMediaType : QByteArrayLiteral("application/json")});
    if (!read)
        request.headers.append({"Content-Type", QByteArrayLiteral("application/json")});

    QByteArrayList prefer;
    if (m_upsert)
        prefer.append("resolution=merge-duplicates");
    if (m_returnRows && !read)
        prefer.append("return=representation");
    // Preferences share one header, for example "resolution=merge-duplicates,
    // return=representation".
    if (!prefer.isEmpty())
        request.headers.append({"Prefer", prefer.join(", ")});
    return request;
}

QCoro::Task<HttpResponse> PostgrestQuery::run(PostgrestQuery query, bool singleObject)
{
    // The query arrives by value, so it outlives the caller's builder for the whole await.
    HttpResponse response = co_await Client::sendAuthorized(query.m_client, query.buildRequest(singleObject));
    if (!response.ok()) {
        // postgrest-js reads a 404 whose body is a JSON array as an empty success.
        if (response.status == 404 && response.body.trimmed().startsWith('[')) {
            // A 404 with body "[]" goes on as a 200, and parseRows then yields an empty array.
            response.status = 200;
            co_return response;
        }
        throw errorFromResponse(response);
    }
    co_return response;
}

// The terminal operations hand a copy of the query to a static coroutine: the builder may be
// a temporary that is gone before the request finishes.
namespace {

QCoro::Task<QCborArray> executeRows(QCoro::Task<HttpResponse> pending)
{
    const HttpResponse response = co_await pending;
    co_return rowsOf(response);
}

QCoro::Task<QByteArray> executeBody(QCoro::Task<HttpResponse> pending)
{
    HttpResponse response = co_await pending;
    co_return std::move(response.body);
}

QCoro::Task<QCborMap> executeSingle(QCoro::Task<HttpResponse> pending)
{
    const HttpResponse response = co_await pending;
    // An empty or non-JSON body throws from json::parse, and any non-object throws below.
    const QCborValue value = json::parse(response.body);
    if (!value.isMap())
        throw BackendError(response.status, QStringLiteral("parse"),
                           QStringLiteral("Expected one row as an object, got: %1")
                               .arg(QString::fromUtf8(json::serialize(value).left(200))));
    co_return value.toMap();
}

QCoro::Task<std::optional<QCborMap>> executeMaybeSingle(QCoro::Task<HttpResponse> pending)
{
    const HttpResponse response = co_await pending;
    const QCborArray rows = rowsOf(response);
    if (rows.isEmpty())
        co_return std::nullopt;
    // For 3 rows the details read "Results contain 3 rows, …".
    if (rows.size() > 1) {
        // The error the hosted SDK makes itself in this case, old wording included.
        throw BackendError(
            406, QStringLiteral("PGRST116"),
            QStringLiteral("JSON object requested, multiple (or no) rows returned"),
            QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json requires 1 row")
                .arg(rows.size()));
    }
    // A lone non-object was already turned into a parse error by parseRows, so this catches an
    // array holding a scalar.
    if (!rows.first().isMap())
        throw BackendError(response.status, QStringLiteral("parse"), QStringLiteral("Expected a row object"));
    co_return rows.first().toMap();
}

} // namespace

QCoro::Task<QCborArray> PostgrestQuery::execute() const
{
    return executeRows(run(*this, false));
}

QCoro::Task<QByteArray> PostgrestQuery::executeRaw() const
{
    return executeBody(run(*this, false));
}

QCoro::Task<QCborMap> PostgrestQuery::single() const
{
    return executeSingle(run(*this, true));
}

QCoro::Task<std::optional<QCborMap>> PostgrestQuery::maybeSingle() const
{
    // Asks for the plain array media type, so zero rows stays a success and gives nullopt instead
    // of an HTTP error.
    return executeMaybeSingle(run(*this, false));
}

} // namespace supabase
