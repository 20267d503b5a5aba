/*
 * Plans a call to a database function. readArguments gathers named arguments from the query string
 * for GET/HEAD, or from a JSON object body for writes. takes keeps the overloads whose parameter
 * names fit those arguments, and planRpcCall then builds a named-notation call to the single fit,
 * or passes the whole body to a lone unnamed json/jsonb parameter. Otherwise it throws PGRST203
 * (ambiguous) or PGRST202 (not found). The call is wrapped in a SELECT whose three columns are the
 * result as JSON text, the row count and an optional total, and set results are paged like table
 * reads.
 */
#include "rest_rpc.h"

#include "page_parser.h"
#include "raw_json.h"
#include "rest_query.h"

#include <QMap>
#include <algorithm>

namespace lb {

namespace {

// One argument as the request gave it.
struct Argument {
    PgParam text;                   // strings unquoted, anything else as written, null as NULL
    std::optional<QByteArray> json; // its JSON text, when it came in a JSON body
    bool isArray = false;
};

// A QMap keeps the names sorted, the order PostgREST names them in its messages.
using Arguments = QMap<QString, Argument>;

Arguments readArguments(const RestCall& call, bool fromQuery)
{
    Arguments args;
    for (const auto& [key, value] : call.params) {
        if (key == QLatin1String("limit") || key == QLatin1String("offset"))
            continue; // the page of a set result, read by planRpcCall
        if (key == QLatin1String("select")) {
            const QString v = value.trimmed();
            // A blank select or "*" is the default and is allowed; any other select falls through
            // to the error below.
            if (v.isEmpty() || v == QLatin1String("*"))
                continue;
        }
        if (key == QLatin1String("select") || key == QLatin1String("order") ||
            key == QLatin1String("columns") || key == QLatin1String("on_conflict") ||
            key == QLatin1String("or") || key == QLatin1String("and"))
            throw queryError(
                QStringLiteral("%1 on a function call is not supported by this server").arg(key));
        // On a write, the query string may carry only limit, offset and a default select; any
        // other key would filter the result and is refused.
        if (!fromQuery)
            throw queryError(
                QStringLiteral("filters on a function's result (%1) are not supported by this server")
                    .arg(key));
        args.insert(key, Argument{textParam(value), std::nullopt, false});
    }
    // GET and HEAD never read the body, and a blank body on a write means no arguments.
    if (fromQuery || call.body.trimmed().isEmpty())
        return args;

    const std::optional<RawJson> body = parseRawJson(call.body);
    if (!body)
        throw invalidBody();
    if (body->isArray())
        throw queryError(QStringLiteral("calling a function once per element of an array body is not "
                                        "supported by this server"));
    if (!body->isObject())
        throw invalidBody();
    for (const auto& [key, value] : body->members) {
        Argument a;
        // A JSON null leaves the Argument default-constructed, with no JSON text, so even a json
        // parameter gets the plain text parameter.
        if (value.kind != RawJson::Kind::Null) {
            a.json = value.raw();
            // Strings are bound unquoted: {"n":"a"} gives text a and JSON "a" with its quotes,
            // while {"n":5} gives 5 both ways.
            a.text = value.isString() ? textParam(value.string) : value.raw();
            a.isArray = value.isArray();
        }
        // On a duplicate body key, QMap::insert keeps the last value.
        args.insert(key, a);
    }
    return args;
}

// Every parameter must be named and either given or defaulted, and every given name must be a
// parameter. For example, f(a, b with a default) takes {a} and {a,b} but not {b} or {a,c}.
bool takes(const Function& f, const Arguments& args)
{
    for (const auto& a : f.args) {
        // A single unnamed parameter excludes the function from named calls.
        if (a.name.isEmpty())
            return false; // cannot be named in the call
        if (!a.hasDefault && !args.contains(a.name))
            return false;
    }
    for (auto it = args.keyBegin(); it != args.keyEnd(); ++it) {
        if (std::none_of(f.args.begin(), f.args.end(), [&](const Function::Arg& a) { return a.name == *it; }))
            return false;
    }
    return true;
}

// One unnamed json or jsonb argument takes the whole body, as PostgREST allows.
bool takesWholeBody(const Function& f)
{
    return f.args.size() == 1 && f.args[0].name.isEmpty() &&
           (f.args[0].type == QLatin1String("json") || f.args[0].type == QLatin1String("jsonb"));
}

QString joinNames(const Function& f, const QString& separator)
{
    QStringList names;
    for (const auto& a : f.args)
        names << a.name;
    return names.join(separator);
}

ApiError functionNotFound(const Catalog& catalog, const QString& name, const Arguments& args,
                          const std::vector<const Function*>& overloads, bool jsonBody)
{
    const QStringList keys = args.keys();
    ApiError e;
    e.status = 404;
    e.code = "PGRST202";
    e.message = QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                    .arg(name, keys.join(QStringLiteral(", ")));
    QString searched = keys.isEmpty() ? QStringLiteral(" without parameters")
                                      : QStringLiteral(" with parameters ") + keys.join(QStringLiteral(", "));
    if (jsonBody)
        searched += QStringLiteral(" or with a single unnamed json/jsonb parameter");
    e.details =
        QStringLiteral("Searched for the function public.%1%2, but no matches were found in the schema "
                       "cache.")
            .arg(name, searched);
    // For the hint, this picks the overload whose comma-joined parameter names are closest by edit
    // distance to the given names; on a tie the earlier overload is kept. Given "id,nme",
    // (id,name) beats (x).
    if (!overloads.empty()) {
        // The same name with other arguments: point at the closest argument list.
        const QString given = keys.join(QLatin1Char(','));
        const Function* best = overloads.front();
        for (const Function* f : overloads) {
            if (editDistance(given, joinNames(*f, QStringLiteral(","))) <
                editDistance(given, joinNames(*best, QStringLiteral(","))))
                best = f;
        }
        e.hint = QStringLiteral("Perhaps you meant to call the function public.%1(%2)")
                     .arg(name, joinNames(*best, QStringLiteral(",")));
    } else if (const QString near = catalog.closestFunction(name); !near.isEmpty()) {
        e.hint = QStringLiteral("Perhaps you meant to call the function public.%1").arg(near);
    }
    return e;
}

ApiError ambiguous(const QString& name, const std::vector<const Function*>& candidates)
{
    QStringList signatures;
    for (const Function* f : candidates) {
        QStringList args;
        for (const auto& a : f->args)
            args << a.name + QStringLiteral(" => ") + a.type;
        signatures << QStringLiteral("public.%1(%2)").arg(name, args.join(QStringLiteral(", ")));
    }
    ApiError e;
    // 300 Multiple Choices: more than one overload fits the given names.
    e.status = 300;
    e.code = "PGRST203";
    e.message =
        QStringLiteral("Could not choose the best candidate function between: %1").arg(signatures.join(", "));
    e.hint = QStringLiteral(
        "Try renaming the parameters or the function itself in the database so function overloading can be "
        "resolved");
    return e;
}

std::optional<qint64> countParam(const RestCall& call, const QString& name)
{
    std::optional<qint64> value;
    // Each occurrence is parsed, so a bad earlier value still throws, but the last one wins.
    for (const auto& [key, text] : call.params) {
        if (key == name)
            value = parseCount(name, text);
    }
    return value;
}

} // namespace

RpcPlan planRpcCall(const Catalog& catalog, const RestCall& call)
{
    const bool fromQuery = call.method == "GET" || call.method == "HEAD";
    const Arguments args = readArguments(call, fromQuery);
    const std::optional<qint64> limit = countParam(call, QStringLiteral("limit"));
    const std::optional<qint64> offset = countParam(call, QStringLiteral("offset"));
    const std::vector<const Function*> overloads = catalog.functionsNamed(call.table);

    std::vector<const Function*> fitting;
    for (const Function* f : overloads) {
        if (takes(*f, args))
            fitting.push_back(f);
    }
    std::vector<PgParam> params;
    QList<QByteArray> argumentSql;
    const Function* fn = nullptr;
    // Only the overloads that fit the given names count toward ambiguity.
    if (fitting.size() > 1)
        throw ambiguous(call.table, fitting);
    if (fitting.size() == 1) {
        fn = fitting.front();
        // Named notation, each value cast to the declared type; only catalogue text in the SQL.
        for (const auto& a : fn->args) {
            const auto it = args.constFind(a.name);
            // A defaulted parameter that was not given is left out, so the database uses its
            // default; named notation allows the gap.
            if (it == args.constEnd())
                continue;
            // As PostgREST reads a body: a json/jsonb argument gets the JSON value itself (a
            // string stays a JSON string), an array argument the elements of a JSON array.
            const bool jsonType = a.type == QLatin1String("json") || a.type == QLatin1String("jsonb");
            const bool arrayType = a.type.endsWith(QLatin1String("[]"));
            // A json parameter gets the raw JSON text when the argument came from a body; query
            // arguments have no JSON text and are bound as text.
            params.push_back(jsonType && it->json ? PgParam(*it->json) : it->text);
            // Placeholders follow the bound values in order, so the third value becomes $3.
            const QByteArray placeholder = "$" + QByteArray::number(params.size());
            // An array parameter given a JSON array expands its elements, so [1,2] is bound as
            // JSON text and becomes an array of the declared type. A query value such as {1,2} is
            // cast directly.
            const QByteArray value = arrayType && it->isArray
                                         ? "ARRAY(SELECT json_array_elements_text(" + placeholder + "::json))"
                                         : placeholder;
            argumentSql << (a.variadic ? QByteArray("VARIADIC ") : QByteArray()) + quoteIdent(a.name) +
                               " := " + value + "::" + a.type.toUtf8();
        }
    } else if (!fromQuery && overloads.size() == 1 && takesWholeBody(*overloads.front())) {
        fn = overloads.front();
        // A blank body is passed as {}.
        params.push_back(call.body.trimmed().isEmpty() ? QByteArray("{}") : call.body);
        argumentSql << "$1::" + fn->args[0].type.toUtf8();
    } else {
        // jsonBody adds the unnamed json/jsonb option to the details.
        throw functionNotFound(catalog, call.table, args, overloads, !fromQuery);
    }

    RpcPlan plan;
    plan.functionOid = fn->oid;
    plan.returns = fn->returns;
    plan.returnsSet = fn->returnsSet;
    plan.params = std::move(params);
    const QByteArray invocation = "\"public\"." + quoteIdent(fn->name) + "(" + argumentSql.join(", ") + ")";
    // With the single-object Accept header, even a set result is reduced to its first element.
    const bool asArray = fn->returnsSet && !call.singleObject;
    if (fn->returns == Function::Returns::Void) {
        // A void function runs only for its effect: the result text is NULL and the count is the
        // number of rows the call produced.
        plan.sql = "SELECT NULL::text, count(*), NULL::bigint FROM " + invocation + " AS \"pgrst_call\"";
        return plan;
    }
    const bool scalar = fn->returns == Function::Returns::Scalar;
    // A scalar result is named pgrst_scalar through the column alias on the source, so each row's
    // value is aggregated rather than a one-field record.
    const QByteArray value = scalar ? QByteArray("\"pgrst_t\".\"pgrst_scalar\"") : QByteArray("\"pgrst_t\"");
    const QByteArray aggregate = asArray ? "coalesce(json_agg(" + value + "), '[]')::text"
                                         : "coalesce((json_agg(" + value + ")->0)::text, 'null')";
    const QByteArray source = "SELECT \"pgrst_call\".* FROM " + invocation + " AS \"pgrst_call\"" +
                              (scalar ? QByteArray("(\"pgrst_scalar\")") : QByteArray());
    if (!fn->returnsSet) {
        // A non-set function refuses limit and offset; the Range header is not read on this path.
        if (limit || offset)
            throw queryError(QStringLiteral("limit and offset on a function that returns no set are not "
                                            "supported by this server"));
        plan.sql = "SELECT " + aggregate + ", count(*), NULL::bigint FROM (" + source + ") AS \"pgrst_t\"";
        return plan;
    }
    // A set is read like a table: a page of it, at most the row cap, and its count when asked.
    const Page page = pageOf(call.rangeHeader, limit, offset, call.maxRows);
    QByteArray pageSql;
    // Page values are added after the argument values, so numbering continues: with two arguments,
    // LIMIT is $3 and OFFSET is $4.
    if (page.limit) {
        plan.params.emplace_back(QByteArray::number(*page.limit));
        pageSql += " LIMIT $" + QByteArray::number(plan.params.size()) + "::bigint";
    }
    // An offset of 0 adds no clause.
    if (page.offset > 0) {
        plan.params.emplace_back(QByteArray::number(page.offset));
        pageSql += " OFFSET $" + QByteArray::number(plan.params.size()) + "::bigint";
    }
    plan.offset = page.offset;
    // Without a count preference the third column stays NULL and the function is called once.
    if (call.prefer.count == Prefer::Count::None) {
        plan.sql =
            "SELECT " + aggregate + ", count(*), NULL::bigint FROM (" + source + pageSql + ") AS \"pgrst_t\"";
    } else {
        // With a count, the MATERIALIZED CTE produces the function's rows once and shares them
        // between the page and the full count; the third column is the total before paging.
        plan.sql =
            "WITH \"pgrst_source\" AS MATERIALIZED (" + source + ") SELECT " + aggregate +
            ", count(*), (SELECT count(*) FROM \"pgrst_source\") FROM (SELECT * FROM \"pgrst_source\"" +
            pageSql + ") AS \"pgrst_t\"";
    }
    return plan;
}

} // namespace lb
