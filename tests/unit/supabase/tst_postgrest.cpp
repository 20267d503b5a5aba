// REST requests as the fake server receives them, results, and how answers and failures
// become BackendError.

#include "fake_backend.h"
#include "supabase/client.h"
#include "supabase/network.h"

#include <QTcpServer>
#include <QTest>

using namespace supabase;

namespace {

// The key carries the marker SECRET, so error texts can be searched for any leak of it.
const QString kKey = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.test-anon-key-SECRET.sig");

using Operation = std::function<QCoro::Task<void>(std::shared_ptr<Client>)>;

// Same as the map helper in the JSON tests: keys are inserted in list order, and that order
// appears in the request body.
QCborMap row(std::initializer_list<QPair<QString, QCborValue>> items)
{
    QCborMap m;
    for (const auto& [k, v] : items)
        m.insert(k, v);
    return m;
}

// Awaits a rows task and discards the rows, so row operations fit the Operation type returning
// Task<void>; a failure still propagates through the co_await.
QCoro::Task<void> drop(QCoro::Task<QCborArray> task)
{
    co_await task;
}

} // namespace

// Registers Operation with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Operation)

class TestPostgrest : public QObject {
    Q_OBJECT
private slots:
    void requestShapes_data();
    void requestShapes();
    void valueEncoding_data();
    void valueEncoding();
    void results();
    void maybeSingleSizes();
    void errorMapping_data();
    void errorMapping();
    void connectionRefused();
    void timeout();

private:
    // The default 30000 ms timeout lets ordinary tests wait long; timeout() passes 300 to make the
    // client give up quickly.
    std::shared_ptr<Client> clientFor(const fake::HttpServer& server, int timeoutMs = 30000)
    {
        return Client::create(server.baseUrl(), kKey, ClientOptions{timeoutMs, nullptr});
    }
    // Checks both the readable form and what(), because either may end up in logs.
    static void verifyNoKey(const BackendError& e)
    {
        QVERIFY2(!e.toString().contains(QLatin1String("SECRET")), qPrintable(e.toString()));
        QVERIFY(!QByteArray(e.what()).contains("SECRET"));
    }
};

// Each row pairs an operation with the one request the fake server must receive: method, path,
// exact encoded query, headers that must match, header names that must be absent, and body.
void TestPostgrest::requestShapes_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("rawQuery"); // "*" goes out as %2A too: only unreserved characters stay
    QTest::addColumn<QStringList>("headers"); // "name: value" that must be there
    QTest::addColumn<QStringList>("absentHeaders"); // names that must not
    QTest::addColumn<QByteArray>("body");

    const QString readProfile = QStringLiteral("Accept-Profile: public");
    const QString writeProfile = QStringLiteral("Content-Profile: public");
    const QString json = QStringLiteral("Content-Type: application/json");

    // With no columns given, select() sends select=*, encoded as %2A. Reads carry Accept-Profile
    // and none of the write headers.
    QTest::newRow("select *") << Operation(
                                     [](auto c) { return drop(c->from("food_items").select().execute()); })
                              << QByteArray("GET") << "/rest/v1/food_items" << QByteArray("select=%2A")
                              << QStringList{readProfile, "Accept: application/json"}
                              << QStringList{"Content-Profile", "Content-Type", "Prefer"} << QByteArray();
    // order() with only a column gives created_at.desc.nullslast. The space after the comma in the
    // column list is removed before encoding.
    QTest::newRow("active orders")
        << Operation([](auto c) {
               return drop(c->from("orders")
                               .select("*, order_items(*)")
                               .neq("status", "completed")
                               .order("created_at")
                               .execute());
           })
        << QByteArray("GET") << "/rest/v1/orders"
        << QByteArray(
               "select=%2A%2Corder_items%28%2A%29&status=neq.completed&order=created_at.desc.nullslast")
        << QStringList{readProfile} << QStringList{"Prefer"} << QByteArray();
    // Spaces outside double quotes are removed and spaces inside are kept. " id ,  \"full name\" "
    // becomes id,"full name", sent as id%2C%22full%20name%22.
    QTest::newRow("quoted select keeps its spaces")
        << Operation([](auto c) { return drop(c->from("t").select(" id ,  \"full name\" ").execute()); })
        << QByteArray("GET") << "/rest/v1/t" << QByteArray("select=id%2C%22full%20name%22") << QStringList{}
        << QStringList{} << QByteArray();
    // order("name", true, true) gives name.asc.nullsfirst. A second order() is appended to the
    // same order parameter after an encoded comma rather than sent as another parameter.
    QTest::newRow("eq and two orders")
        << Operation([](auto c) {
               return drop(c->from("food_items")
                               .select()
                               .eq("category", "Pizza")
                               .order("name", true, true)
                               .order("id")
                               .execute());
           })
        << QByteArray("GET") << "/rest/v1/food_items"
        << QByteArray("select=%2A&category=eq.Pizza&order=name.asc.nullsfirst%2Cid.desc.nullslast")
        << QStringList{} << QStringList{} << QByteArray();
    // single() asks for one object through the Accept header; the server's handler answers such
    // requests with an object, so the call succeeds.
    QTest::newRow("single") << Operation([](auto c) -> QCoro::Task<void> {
        co_await c->from("orders").select().eq("id", "7").single();
    }) << QByteArray("GET") << "/rest/v1/orders"
                            << QByteArray("select=%2A&id=eq.7")
                            << QStringList{"Accept: application/vnd.pgrst.object+json"} << QStringList{}
                            << QByteArray();
    // maybeSingle() asks for a plain JSON array and judges the row count on the client side, as
    // the two-row case in errorMapping shows.
    QTest::newRow("maybeSingle asks for an array")
        << Operation([](auto c) -> QCoro::Task<void> {
               co_await c->from("app_settings").select().eq("key", "offers").maybeSingle();
           })
        << QByteArray("GET") << "/rest/v1/app_settings" << QByteArray("select=%2A&key=eq.offers")
        << QStringList{"Accept: application/json"} << QStringList{} << QByteArray();
    // A write without select() has no query string and no Prefer header. The JSON body keeps the
    // row's key order and sends Arabic text as raw UTF-8.
    QTest::newRow("insert") << Operation([](auto c) {
        return drop(c->from("order_records")
                        .insert(row({{"order_id", 7}, {"total", 12.5}, {"customer", "علي"}}))
                        .execute());
    }) << QByteArray("POST") << "/rest/v1/order_records"
                            << QByteArray() << QStringList{writeProfile, json}
                            << QStringList{"Prefer", "Accept-Profile"}
                            << QByteArray("{\"order_id\":7,\"total\":12.5,\"customer\":\"علي\"}");
    // Adding select() to a write adds select=%2A and Prefer: return=representation, so the server
    // returns the written rows.
    QTest::newRow("insert returning rows") << Operation([](auto c) {
        return drop(c->from("food_items").insert(row({{"name", "Tea"}})).select().execute());
    }) << QByteArray("POST") << "/rest/v1/food_items"
                                           << QByteArray("select=%2A")
                                           << QStringList{writeProfile, json, "Prefer: return=representation"}
                                           << QStringList{} << QByteArray("{\"name\":\"Tea\"}");
    QTest::newRow("update") << Operation([](auto c) {
        return drop(c->from("orders").update(row({{"status", "cooking"}})).eq("id", "7").execute());
    }) << QByteArray("PATCH")
                            << "/rest/v1/orders" << QByteArray("id=eq.7") << QStringList{writeProfile, json}
                            << QStringList{"Prefer"} << QByteArray("{\"status\":\"cooking\"}");
    QTest::newRow("update returning rows") << Operation([](auto c) {
        return drop(
            c->from("food_items").update(row({{"is_available", false}})).eq("id", "3").select().execute());
    }) << QByteArray("PATCH") << "/rest/v1/food_items"
                                           << QByteArray("select=%2A&id=eq.3")
                                           << QStringList{writeProfile, "Prefer: return=representation"}
                                           << QStringList{} << QByteArray("{\"is_available\":false}");
    // A delete has no body but still sends Content-Profile and the JSON Content-Type.
    QTest::newRow("delete") << Operation([](auto c) {
        return drop(c->from("order_items").remove().eq("order_id", "7").execute());
    }) << QByteArray("DELETE")
                            << "/rest/v1/order_items" << QByteArray("order_id=eq.7")
                            << QStringList{writeProfile, json} << QStringList{"Prefer"} << QByteArray();
    // Upsert adds the merge-duplicates resolution to Prefer. The URL inside the value stays as
    // written in the JSON body, with no escaping of its slashes.
    QTest::newRow("upsert") << Operation([](auto c) {
        return drop(
            c->from("offers").upsert(row({{"id", 1}, {"link", "https://x.example/a?b=1"}})).execute());
    }) << QByteArray("POST") << "/rest/v1/offers"
                            << QByteArray()
                            << QStringList{writeProfile, json, "Prefer: resolution=merge-duplicates"}
                            << QStringList{} << QByteArray("{\"id\":1,\"link\":\"https://x.example/a?b=1\"}");
    // A function call posts to /rest/v1/rpc/<name> with its named arguments as the JSON body. The
    // slash and space in the value stay inside the body and never touch the path.
    QTest::newRow("rpc with named arguments") << Operation([](auto c) {
        return drop(c->rpc("complete_order", row({{"p_order_id", "a/b 7"}})).execute());
    }) << QByteArray("POST") << "/rest/v1/rpc/complete_order"
                                              << QByteArray() << QStringList{writeProfile, json}
                                              << QStringList{"Prefer", "Accept-Profile"}
                                              << QByteArray("{\"p_order_id\":\"a/b 7\"}");
    // Two Prefer settings are joined into one header, separated by ", ".
    QTest::newRow("upsert returning rows")
        << Operation([](auto c) {
               return drop(c->from("offers").upsert(row({{"id", 1}})).select().execute());
           })
        << QByteArray("POST") << "/rest/v1/offers" << QByteArray("select=%2A")
        << QStringList{"Prefer: resolution=merge-duplicates, return=representation"} << QStringList{}
        << QByteArray("{\"id\":1}");
}

void TestPostgrest::requestShapes()
{
    QFETCH(Operation, operation);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, rawQuery);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, absentHeaders);
    QFETCH(QByteArray, body);

    fake::HttpServer server;
    // An object for requests that ask for one, an empty array otherwise, so every row's operation
    // can succeed.
    server.handler = [](const fake::Request& r) {
        return r.header("Accept").contains("object") ? fake::Reply{200, "{\"id\":7}"}
                                                     : fake::Reply{200, "[]"};
    };
    const auto outcome = fake::await(operation(clientFor(server)));
    QVERIFY(outcome.finished);
    QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->toString()) : "");
    // Exactly one request per operation: the client must not retry or send a separate request for
    // each filter.
    QCOMPARE(server.requests.size(), 1);
    const fake::Request& r = server.requests.first();

    QCOMPARE(r.method, method);
    QCOMPARE(r.path, path);
    QCOMPARE(r.rawQuery, rawQuery);
    QCOMPARE(r.body, body);
    // The key must go out twice, as the apikey header and as a Bearer token.
    QCOMPARE(r.header("apikey"), kKey.toUtf8());
    QCOMPARE(r.header("Authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(r.header("X-Client-Info"), QByteArray("tavelo-admin/1.0"));
    for (const QString& h : headers) {
        // Splits at the first ": ". The value takes everything after it, so a value that itself
        // contains ": " stays whole.
        const auto name = h.section(QLatin1String(": "), 0, 0).toUtf8();
        QCOMPARE(r.header(name), h.section(QLatin1String(": "), 1).toUtf8());
    }
    for (const QString& name : absentHeaders)
        QVERIFY2(!r.hasHeader(name.toUtf8()), qPrintable(name));
}

// Only unreserved characters stay as they are. "+" is encoded because a server decoding forms
// would read it as a space, and comma and parentheses are encoded too.
void TestPostgrest::valueEncoding_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plus") << "2024-03-05T14:07:09+00:00" << QByteArray("2024-03-05T14%3A07%3A09%2B00%3A00");
    QTest::newRow("comma") << "a,b" << QByteArray("a%2Cb");
    QTest::newRow("parentheses") << "not (served)" << QByteArray("not%20%28served%29");
    QTest::newRow("hash") << "dish #1" << QByteArray("dish%20%231");
    QTest::newRow("ampersand and equals") << "a&b=c" << QByteArray("a%26b%3Dc");
    QTest::newRow("double quote is not quoting") << "\"abc\"" << QByteArray("%22abc%22");
    QTest::newRow("percent") << "100%" << QByteArray("100%25");
    QTest::newRow("Arabic") << "لحم" << QByteArray("%D9%84%D8%AD%D9%85");
    QTest::newRow("dot stays") << "a.b" << QByteArray("a.b");
    QTest::newRow("slash and question mark") << "a/b?c" << QByteArray("a%2Fb%3Fc");
}

void TestPostgrest::valueEncoding()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    fake::HttpServer server;
    const auto outcome = fake::await(clientFor(server)->from("orders").select().eq("name", value).execute());
    QVERIFY(outcome.finished);
    QCOMPARE(server.requests.size(), 1);
    const QByteArray query = server.requests.first().rawQuery;
    QCOMPARE(query, "select=%2A&name=eq." + encoded);
    // What PostgREST reads back, "+" as a space included, is the value itself.
    QByteArray raw = query.mid(query.indexOf("name=") + 5);
    // Mimics form decoding, where "+" means a space. Since the client encodes "+" as %2B, no
    // literal "+" remains and the decoded text equals the value.
    raw.replace('+', ' ');
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(raw)), QLatin1String("eq.") + value);
}

// One server answers a series of calls; server.reply is set before each call and applies to that
// call.
void TestPostgrest::results()
{
    fake::HttpServer server;
    auto client = clientFor(server);

    // Rows in the server's key order, numeric scale read as reals, the embed as an array.
    server.reply = {
        200, "[{\"id\":1,\"total\":12.50,\"status\":\"new\",\"order_items\":[{\"id\": 3, \"qty\": 2}]}]"};
    auto rows = fake::await(client->from("orders").select("*, order_items(*)").execute());
    QVERIFY(rows.value);
    QCOMPARE(rows.value->size(), 1);
    const QCborMap first = rows.value->at(0).toMap();
    // Keys must come back in the server's order, not sorted.
    QCOMPARE(first.keys(), (QList<QCborValue>{"id", "total", "status", "order_items"}));
    // "12.50" has a fraction, so it reads as a real even though the value is whole-cent.
    QVERIFY(first.value(QLatin1String("total")).isDouble());
    QCOMPARE(first.value(QLatin1String("order_items")).toArray().at(0).toMap().value(QLatin1String("qty")),
             QCborValue(2));

    // A write without representation answers with an empty body.
    server.reply = {201, ""};
    auto written = fake::await(client->from("orders").insert(row({{"a", 1}})).execute());
    QVERIFY(written.value);
    QVERIFY(written.value->isEmpty());
    server.reply = {204, ""};
    QVERIFY(fake::await(client->from("orders").remove().eq("id", "1").execute()).value);

    // single() gets the object itself.
    server.reply = {200, "{\"id\":7,\"status\":\"pending\"}",
                    "application/vnd.pgrst.object+json; charset=utf-8"};
    auto one = fake::await(client->from("orders").select().eq("id", "7").single());
    QVERIFY(one.value);
    QCOMPARE(one.value->value(QLatin1String("id")), QCborValue(7));

    // A 404 with an array body reads as no rows, as the hosted SDK has it.
    server.reply = {404, "[]"};
    auto none = fake::await(client->from("orders").select().execute());
    QVERIFY(none.value);
    QVERIFY(none.value->isEmpty());

    // A 2xx body that is not JSON is an error, not an empty list.
    server.reply = {200, "<html>proxy</html>", "text/html"};
    auto broken = fake::await(client->from("orders").select().execute());
    QVERIFY(broken.error);
    QCOMPARE(broken.error->code(), QStringLiteral("parse"));

    // The raw body comes back untouched for parsing elsewhere, with the same rows; a refused
    // request is still an error.
    const QByteArray body = "[{\"id\":\"a1\",\"total\":2.0}]";
    server.reply = {200, body};
    auto raw = fake::await(client->from("orders").select().executeRaw());
    QVERIFY(raw.value);
    QCOMPARE(*raw.value, body);
    // The raw body parsed later gives the same rows; 2.0 stays a real there as well.
    QCOMPARE(supabase::parseRows(*raw.value).at(0).toMap().value(QLatin1String("total")), QCborValue(2.0));
    // Even the raw call turns a non-2xx answer into an error, keeping the HTTP status.
    server.reply = {503, "{\"code\":\"PGRST001\",\"message\":\"down\"}"};
    auto refused = fake::await(client->from("orders").select().executeRaw());
    QVERIFY(refused.error);
    QCOMPARE(refused.error->status(), 503);
}

// maybeSingle() yields an optional map: empty for an empty array, and the single row's map for one
// row.
void TestPostgrest::maybeSingleSizes()
{
    fake::HttpServer server;
    auto client = clientFor(server);

    server.reply = {200, "[]"};
    auto none = fake::await(client->from("app_settings").select().eq("key", "offers").maybeSingle());
    QVERIFY(none.value);
    QVERIFY(!none.value->has_value());

    server.reply = {200, "[{\"key\":\"offers\",\"value\":\"https://x\"}]"};
    auto one = fake::await(client->from("app_settings").select().eq("key", "offers").maybeSingle());
    QVERIFY(one.value && one.value->has_value());
    QCOMPARE((*one.value)->value(QLatin1String("value")), QCborValue("https://x"));
}

// Each row gives an HTTP status and body, and the BackendError fields they must map to. JSON null
// in details or hint becomes an empty string.
void TestPostgrest::errorMapping_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("maybeSingle");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("hint");

    QTest::newRow("406 PGRST116, PostgREST 13+")
        << 406
        << QByteArray(
               R"({"code":"PGRST116","details":"The result contains 0 rows","hint":null,"message":"Cannot coerce the result to a single JSON object"})")
        << false << 406 << "PGRST116"
        << "Cannot coerce the result to a single JSON object"
        << "The result contains 0 rows"
        << "";
    QTest::newRow("406 PGRST116, PostgREST 12")
        << 406
        << QByteArray(
               R"({"code":"PGRST116","details":"The result contains 2 rows","hint":null,"message":"JSON object requested, multiple (or no) rows returned"})")
        << false << 406 << "PGRST116"
        << "JSON object requested, multiple (or no) rows returned"
        << "The result contains 2 rows"
        << "";
    QTest::newRow("409 unique violation")
        << 409
        << QByteArray(
               R"({"code":"23505","details":"Key (sku)=(X) already exists.","hint":null,"message":"duplicate key value violates unique constraint \"food_items_sku_key\""})")
        << false << 409 << "23505"
        << "duplicate key value violates unique constraint \"food_items_sku_key\""
        << "Key (sku)=(X) already exists."
        << "";
    QTest::newRow("401 RLS as anon")
        << 401
        << QByteArray(
               R"({"code":"42501","details":null,"hint":null,"message":"new row violates row-level security policy for table \"orders\""})")
        << false << 401 << "42501"
        << "new row violates row-level security policy for table \"orders\""
        << ""
        << "";
    QTest::newRow("403 RLS as another role")
        << 403
        << QByteArray(
               R"({"code":"42501","details":null,"hint":null,"message":"permission denied for table orders"})")
        << false << 403 << "42501"
        << "permission denied for table orders"
        << ""
        << "";
    QTest::newRow("404 unknown table")
        << 404
        << QByteArray(
               R"({"code":"PGRST205","details":null,"hint":"Perhaps you meant the table 'public.orders'","message":"Could not find the table 'public.order' in the schema cache"})")
        << false << 404 << "PGRST205"
        << "Could not find the table 'public.order' in the schema cache"
        << ""
        << "Perhaps you meant the table 'public.orders'";
    // With no message in the body, the message is built from the status.
    QTest::newRow("404 with {} (PostgREST 12 write)") << 404 << QByteArray("{}") << false << 404 << ""
                                                      << "HTTP 404 without an error message"
                                                      << ""
                                                      << "";
    // A non-JSON body becomes the message with its trailing newline removed, and the code stays
    // empty.
    QTest::newRow("non-JSON 500") << 500 << QByteArray("upstream connect error\n") << false << 500 << ""
                                  << "upstream connect error"
                                  << ""
                                  << "";
    QTest::newRow("gateway without key")
        << 401
        << QByteArray(
               R"({"message":"No API key found in request","hint":"No `apikey` request header or url param was found."})")
        << false << 401 << ""
        << "No API key found in request"
        << ""
        << "No `apikey` request header or url param was found.";
    // A 200 holding two rows still fails maybeSingle(). The error is reported as 406 PGRST116,
    // with details built on the client side from the row count.
    QTest::newRow("maybeSingle with 2 rows")
        << 200 << QByteArray(R"([{"id":1},{"id":2}])") << true << 406 << "PGRST116"
        << "JSON object requested, multiple (or no) rows returned"
        << "Results contain 2 rows, application/vnd.pgrst.object+json requires 1 row"
        << "";
}

void TestPostgrest::errorMapping()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(bool, maybeSingle);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, details);
    QFETCH(QString, hint);

    fake::HttpServer server;
    server.reply = {httpStatus, body};
    auto client = clientFor(server);
    // Filled by whichever call the row selects; the checks below are the same for both.
    std::optional<BackendError> error;
    if (maybeSingle)
        error = fake::await(client->from("orders").select().maybeSingle()).error;
    else
        error = fake::await(client->from("orders").select().single()).error;
    QVERIFY(error);
    QCOMPARE(error->status(), status);
    QCOMPARE(error->code(), code);
    QCOMPARE(error->message(), message);
    QCOMPARE(error->details(), details);
    QCOMPARE(error->hint(), hint);
    verifyNoKey(*error);
}

// Listening on port 0 picks a free port, and closing it at once leaves a port where connections
// are refused.
void TestPostgrest::connectionRefused()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    auto client = Client::create(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), kKey);
    auto outcome = fake::await(client->from("orders").select().eq("name", "x").execute());
    QVERIFY(outcome.finished);
    QVERIFY(outcome.error);
    // No HTTP answer arrived, so status is 0 and the code is network.
    QCOMPARE(outcome.error->status(), 0);
    QCOMPARE(outcome.error->code(), QStringLiteral("network"));
    // The message names the path but not the query, so filter values such as name=x stay out of
    // error text.
    QVERIFY2(outcome.error->message().contains(QLatin1String("/rest/v1/orders")),
             qPrintable(outcome.error->message()));
    QVERIFY2(!outcome.error->message().contains(QLatin1String("name=")),
             qPrintable(outcome.error->message()));
    verifyNoKey(*outcome.error);
}

// The server never answers; the client's 300 ms timeout must end the call long before await's own
// 5000 ms limit.
void TestPostgrest::timeout()
{
    fake::HttpServer server;
    server.reply.hang = true;
    auto client = clientFor(server, 300);
    QElapsedTimer clock;
    clock.start();
    auto outcome = fake::await(client->from("orders").select().execute(), 5000);
    QVERIFY(outcome.finished);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->status(), 0);
    QCOMPARE(outcome.error->code(), QStringLiteral("timeout"));
    // At least 250 ms shows the request really waited; under 4000 ms shows it was the client's
    // timeout, not await's limit, that ended it.
    QVERIFY2(clock.elapsed() >= 250 && clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    verifyNoKey(*outcome.error);
}

QTEST_GUILESS_MAIN(TestPostgrest)
#include "tst_postgrest.moc"
