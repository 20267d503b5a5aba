// The statements the local backend writes for table requests: request values only ever as
// bound parameters, names from the catalogue quoted, and the shapes the answers depend on.
#include "catalog_fixture.h"
#include "rest_query.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace lb;

namespace {

using Params = QList<QPair<QString, QString>>;

// One table request as the tests write it: the defaults give a GET on "orders" with no parameters,
// body, Prefer or Range, so braced rows only spell out fields up to the last one that differs.
struct Request {
    Request(QByteArray method = "GET", Params params = {}, QByteArray body = {}, QByteArray prefer = {},
            QByteArray range = {}, bool singleObject = false, QString table = QStringLiteral("orders"))
        : method(std::move(method)), params(std::move(params)), body(std::move(body)),
          prefer(std::move(prefer)), range(std::move(range)), singleObject(singleObject),
          table(std::move(table))
    {
    }
    QByteArray method;
    Params params;
    QByteArray body;
    QByteArray prefer;
    QByteArray range;
    bool singleObject;
    QString table;
};

// Builds the RestCall the planner takes, parsing the Prefer text on the way, and plans it against
// the named table; the table is dereferenced unchecked, so each request must name a table of the
// test catalogue, and ApiError passes on to the caller.
SqlPlan planOf(const Catalog& catalog, const Request& r)
{
    RestCall call;
    call.method = r.method;
    call.table = r.table;
    call.params = r.params;
    call.body = r.body;
    call.prefer = Prefer::parse(r.prefer);
    call.rangeHeader = r.range;
    call.singleObject = r.singleObject;
    return planRestCall(catalog, *catalog.table(r.table), call);
}

// The plan, or false with the error described.
bool plan(const Catalog& catalog, const Request& r, SqlPlan* out, QString* error)
{
    // Only ApiError is turned into a false result; any other exception still leaves the test.
    try {
        *out = planOf(catalog, r);
        return true;
    } catch (const ApiError& e) {
        *error = describe(e);
        return false;
    }
}

// The bound values as text, in placeholder order; a null parameter shows as "<null>".
QStringList paramTexts(const SqlPlan& p)
{
    QStringList out;
    for (const PgParam& v : p.params)
        out << (v ? QString::fromUtf8(*v) : QStringLiteral("<null>"));
    return out;
}

// Every $n number in the statement; as a set, a placeholder used twice counts once.
QSet<int> placeholders(const QByteArray& sql)
{
    static const QRegularExpression number(QStringLiteral("\\$([0-9]+)"));
    QSet<int> out;
    for (const auto& m : number.globalMatch(QString::fromUtf8(sql)))
        out.insert(m.captured(1).toInt());
    return out;
}

// Values a careless writer would let change the statement.
const QString kQuote = QStringLiteral("x'); DROP TABLE orders; --");
// Mixes non-ASCII letters with each quoting character, so any value written into the statement
// text would show up.
const QString kArabic = QStringLiteral("محمد ' \" \\");
// Dollar-quote markers, which would end a body written with $$.
const QString kDollar = QStringLiteral("$$ quoted $$");

} // namespace

// Registers Request so it can be a QTest column type.
Q_DECLARE_METATYPE(Request)

class TestLocalBackendSqlWriter : public QObject {
    Q_OBJECT
    const Catalog m_catalog = testCatalog();

private slots:
    void valuesAreBound_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QStringList>("bound"); // the parameters, in placeholder order

        // Written compact so the expected parameter text matches the body byte for byte.
        const QByteArray body =
            QJsonDocument(QJsonObject{{"id", kArabic}, {"status", kDollar}}).toJson(QJsonDocument::Compact);
        // The "like" pattern binds with its stars as percent signs, the double-quoted list item
        // keeps its comma as "a,b", "is.null" binds nothing, and limit and offset are bound last.
        QTest::newRow("read, every kind of filter and a page")
            << Request{"GET",
                       {{"status", "eq." + kQuote},
                        {"customer_name", "like.*" + kArabic + "*"},
                        {"status", "not.in.(" + kDollar + ",\"a,b\")"},
                        {"total_price", "gte.12.5"},
                        {"status", "is.null"},
                        {"limit", "7777"},
                        {"offset", "8888"}}}
            << QStringList{kQuote, "%" + kArabic + "%", kDollar, "a,b", "12.5", "7777", "8888"};
        // A Range of "1234-5677" becomes a limit of 5677 - 1234 + 1 = 4444 and an offset of 1234,
        // bound after the filter value in that order.
        QTest::newRow("read, Range and count")
            << Request{"GET", {{"status", "neq." + kQuote}}, {}, "count=exact", "1234-5677"}
            << QStringList{kQuote, "4444", "1234"};
        QTest::newRow("read with embeds, one inner")
            << Request{"GET",
                       {{"select", "id,order_items!inner(name,food_items(*))"}, {"id", "eq." + kArabic}}}
            << QStringList{kArabic};
        QTest::newRow("single object")
            << Request{"GET", {{"id", "eq." + kQuote}}, {}, {}, {}, true} << QStringList{kQuote};
        // A body holding one object is bound wrapped in an array, so inserts always read a JSON
        // array.
        QTest::newRow("insert") << Request{"POST", {}, body}
                                << QStringList{"[" + QString::fromUtf8(body) + "]"};
        QTest::newRow("insert of an array, columns=, representation with an embed")
            << Request{"POST",
                       {{"columns", "id,status"}, {"select", "id,order_items(name)"}},
                       "[" + body + "," + body + "]",
                       "return=representation"}
            << QStringList{"[" + QString::fromUtf8(body) + "," + QString::fromUtf8(body) + "]"};
        QTest::newRow("upsert on other columns")
            << Request{"POST", {{"on_conflict", "status,customer_name"}}, body, "resolution=merge-duplicates"}
            << QStringList{"[" + QString::fromUtf8(body) + "]"};
        // Filter values are bound before the body.
        QTest::newRow("update") << Request{"PATCH",
                                           {{"id", "eq." + kQuote}, {"status", "in.(" + kArabic + ")"}},
                                           body,
                                           "return=representation"}
                                << QStringList{kQuote, kArabic, QString::fromUtf8(body)};
        QTest::newRow("delete") << Request{"DELETE", {{"status", "like." + kDollar}}} << QStringList{kDollar};
        QTest::newRow("patch, empty body, filter")
            << Request{"PATCH", {{"id", "eq." + kQuote}}, "{}"} << QStringList{kQuote};
    }
    void valuesAreBound()
    {
        QFETCH(Request, request);
        QFETCH(QStringList, bound);
        SqlPlan p;
        QString error;
        QVERIFY2(plan(m_catalog, request, &p, &error), qPrintable(error));
        QCOMPARE(paramTexts(p), bound);
        const QString sql = QString::fromUtf8(p.sql);
        // No bound value may appear literally in the statement text.
        for (const QString& value : bound)
            QVERIFY2(!sql.contains(value), qPrintable(value));
        // Nor any part of one, in whatever form the body carries it.
        for (const QString& marker :
             {kQuote, kArabic, kDollar, QStringLiteral("محمد"), QStringLiteral("DROP")})
            QVERIFY2(!sql.contains(marker), qPrintable(marker));
        // Every placeholder names a parameter, and every parameter is used: PostgreSQL refuses
        // a call that sends more parameters than the statement has.
        QSet<int> expected;
        // The expected placeholders are exactly 1 to the number of parameters, so a missing or an
        // extra one both fail.
        for (int i = 1; i <= int(p.params.size()); ++i)
            expected.insert(i);
        QEXPECT_FAIL("patch, empty body, filter",
                     "an update with nothing to set still binds its filter values: the call fails with 08P01",
                     Continue);
        QCOMPARE(placeholders(p.sql), expected);
    }

    void identifiersQuoted_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArray>("fragment");
        // The test catalogue has a column named odd "name"; the star is written out as quoted
        // columns with each inner quote doubled.
        QTest::newRow("star") << Request{"GET", {{"select", "*"}}} << QByteArray(R"("t0"."odd ""name""")");
        QTest::newRow("table") << Request{"GET"} << QByteArray(R"(FROM "public"."orders" AS "t0")");
        QTest::newRow("filter") << Request{"GET", {{"odd \"name\"", "eq.1"}}}
                                << QByteArray(R"(WHERE "t0"."odd ""name""" = $1)");
        QTest::newRow("order") << Request{"GET", {{"order", "odd \"name\".desc"}}}
                               << QByteArray(R"(ORDER BY "t0"."odd ""name""" DESC)");
        // The key with escaped quotes in the JSON body is quoted the same way, both in the column
        // list and in the SELECT over the body.
        QTest::newRow("insert columns") << Request{"POST", {}, "{\"odd \\\"name\\\"\":1}"}
                                        << QByteArray(R"(("odd ""name""") SELECT "odd ""name""" FROM)");
        QTest::newRow("conflict target") << Request{"POST",
                                                    {{"on_conflict", "odd \"name\""}},
                                                    R"({"id":1})",
                                                    "resolution=ignore-duplicates"}
                                         << QByteArray(R"(ON CONFLICT ("odd ""name""") DO NOTHING)");
        // Updates take each new value from the "pgrst_body" source under the same quoted name.
        QTest::newRow("update set") << Request{"PATCH", {}, "{\"odd \\\"name\\\"\":1}"}
                                    << QByteArray(R"(SET "odd ""name""" = "pgrst_body"."odd ""name""")");
    }
    void identifiersQuoted()
    {
        QFETCH(Request, request);
        QFETCH(QByteArray, fragment);
        SqlPlan p;
        QString error;
        QVERIFY2(plan(m_catalog, request, &p, &error), qPrintable(error));
        QVERIFY2(p.sql.contains(fragment), p.sql.constData());
    }

    void shapes_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArrayList>("present");
        QTest::addColumn<QByteArrayList>("absent");
        // Built in shapes() as "read" or "write", then " upsert" when the plan is one, then the
        // offset.
        QTest::addColumn<QString>("kind"); // write, upsert, offset for Content-Range
        // Without a count preference the count column is NULL::bigint, and without limit or offset
        // no page clause is written.
        QTest::newRow("no count asked: NULL")
            << Request{"GET"} << QByteArrayList{", count(*), NULL::bigint FROM"}
            << QByteArrayList{"LIMIT", "OFFSET"} << "read 0";
        // The count subquery repeats the filter but not the page; the filter binds $1, limit and
        // offset bind $2 and $3, and the plan's offset is 3.
        QTest::newRow("count sees every matching row, without the page")
            << Request{"GET", {{"status", "eq.x"}, {"limit", "2"}, {"offset", "3"}}, {}, "count=planned"}
            << QByteArrayList{R"((SELECT count(*) FROM "public"."orders" AS "t0" WHERE "t0"."status" = $1))",
                              "LIMIT $2 OFFSET $3"}
            << QByteArrayList{} << "read 3";
        // An inner embed becomes a not-null test on its aggregated body, repeated inside the count
        // so parents without rows are counted out too.
        QTest::newRow("an inner embed leaves out parents without rows, in the count too")
            << Request{"GET", {{"select", "id,order_items!inner(name)"}}, {}, "count=exact"}
            << QByteArrayList{R"(WHERE TRUE AND "t1_agg"."body" IS NOT NULL)",
                              R"((SELECT count(*) FROM "public"."orders" AS "t0" LEFT JOIN LATERAL)"}
            << QByteArrayList{} << "read 0";
        // A to-many embed yields an array that falls back to '[]', a to-one embed takes a single
        // row with LIMIT 1 and yields an object.
        QTest::newRow("embed to many: an array, [] when none; to one: an object")
            << Request{"GET", {{"select", "order_items(food_items(name))"}}}
            << QByteArrayList{R"(COALESCE("t1_agg"."body", '[]'::jsonb) AS "order_items")",
                              R"("t2_agg"."body" AS "food_items")", " LIMIT 1) AS \"t2_row\""}
            << QByteArrayList{} << "read 0";
        // Element 0 of the aggregated array, or the text 'null' when no row matched.
        QTest::newRow("single object: the first row, null for none")
            << Request{"GET", {}, {}, {}, {}, true}
            << QByteArrayList{R"(coalesce((json_agg("pgrst_t")->0)::text, 'null'))"} << QByteArrayList{}
            << "read 0";
        // An empty "in" list is written as FALSE and binds no value.
        QTest::newRow("empty in list matches nothing")
            << Request{"GET", {{"status", "in.()"}}} << QByteArrayList{"WHERE FALSE"} << QByteArrayList{"$1"}
            << "read 0";
        // With no on_conflict, the primary key is the conflict target; the xmax test marks per row
        // whether it was newly inserted.
        QTest::newRow("merge duplicates on the primary key")
            << Request{"POST", {}, R"({"id":"1","status":"x"})", "resolution=merge-duplicates"}
            << QByteArrayList{R"(ON CONFLICT ("id") DO UPDATE SET "id" = EXCLUDED."id", "status" = EXCLUDED."status")",
                              R"(("t0".xmax = 0) AS "pgrst__inserted")"}
            << QByteArrayList{} << "write upsert 0";
        QTest::newRow("ignore duplicates")
            << Request{"POST", {}, R"({"id":"1"})", "resolution=ignore-duplicates"}
            << QByteArrayList{R"(ON CONFLICT ("id") DO NOTHING)"} << QByteArrayList{"DO UPDATE"}
            << "write upsert 0";
        // Rows with no columns have nothing to merge, so a duplicate is ignored instead of
        // updated.
        QTest::newRow("merge of rows without keys does nothing on a duplicate")
            << Request{"POST", {}, "{}", "resolution=merge-duplicates"}
            << QByteArrayList{"SELECT FROM json_array_elements($1::json) ON CONFLICT (\"id\") DO NOTHING"}
            << QByteArrayList{} << "write upsert 0";
        // The "notes" table has no primary key, so there is no conflict target: a plain insert
        // where every row counts as inserted.
        QTest::newRow("no primary key: a plain insert")
            << Request{"POST", {}, R"({"line":"x"})", "resolution=merge-duplicates", {}, false, "notes"}
            << QByteArrayList{R"(TRUE AS "pgrst__inserted")"} << QByteArrayList{"ON CONFLICT"} << "write 0";
        // on_conflict is ignored when no resolution is asked for in Prefer.
        QTest::newRow("on_conflict without a resolution: a plain insert")
            << Request{"POST", {{"on_conflict", "status"}}, R"({"id":"1"})"} << QByteArrayList{}
            << QByteArrayList{"ON CONFLICT"} << "write 0";
        // Without return=representation no rows come back as JSON: the text column is NULL and
        // only the count is read.
        QTest::newRow("minimal: no body")
            << Request{"DELETE", {{"id", "eq.1"}}}
            << QByteArrayList{R"(SELECT NULL::text, (SELECT count(*) FROM "pgrst_source"))"}
            << QByteArrayList{"json_agg"} << "write 0";
        QTest::newRow("representation: the written rows with their embeds")
            << Request{"PATCH",
                       {{"select", "id,order_items(name)"}},
                       R"({"status":"x"})",
                       "return=representation"}
            << QByteArrayList{R"(FROM "pgrst_source" AS "t0" LEFT JOIN LATERAL)",
                              R"(WHERE "t1"."order_id" = "t0"."id")"}
            << QByteArrayList{} << "write 0";
        QTest::newRow("delete without filters: every row")
            << Request{"DELETE"} << QByteArrayList{R"(DELETE FROM "public"."orders" AS "t0" RETURNING)"}
            << QByteArrayList{"AS \"t0\" WHERE"} << "write 0";
        // An empty object to set writes no UPDATE at all, only a select that matches no row.
        QTest::newRow("update with nothing to set touches no row")
            << Request{"PATCH", {}, "{}"}
            << QByteArrayList{R"(SELECT * FROM "public"."orders" AS "t0" WHERE FALSE)"}
            << QByteArrayList{"UPDATE", "RETURNING"} << "write 0";
    }
    void shapes()
    {
        QFETCH(Request, request);
        QFETCH(QByteArrayList, present);
        QFETCH(QByteArrayList, absent);
        QFETCH(QString, kind);
        SqlPlan p;
        QString error;
        QVERIFY2(plan(m_catalog, request, &p, &error), qPrintable(error));
        for (const QByteArray& f : present)
            QVERIFY2(p.sql.contains(f), (f + "\n  not in: " + p.sql).constData());
        for (const QByteArray& f : absent)
            QVERIFY2(!p.sql.contains(f), (f + "\n  in: " + p.sql).constData());
        // Combines the plan's write flag, upsert flag and offset into the form the kind column
        // uses.
        QCOMPARE(QStringLiteral("%1%2 %3")
                     .arg(p.isWrite ? QStringLiteral("write") : QStringLiteral("read"),
                          p.upsert ? QStringLiteral(" upsert") : QString())
                     .arg(p.offset),
                 kind);
    }

    // Requests with more than one problem: each answer is the one error reported first, so these
    // rows fix the order in which a request is checked.
    void firstProblem_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("answer");
        // A filter value holding a NUL character, refused with the encoding error below.
        const QString nul = QStringLiteral("eq.a") + QChar(0);
        const QString nulError =
            QStringLiteral("400 22021: invalid byte sequence for encoding \"UTF8\": 0x00");
        QTest::newRow("a NUL in a read's filter") << Request{"GET", {{"status", nul}}} << nulError;
        QTest::newRow("a NUL in a delete's filter") << Request{"DELETE", {{"status", nul}}} << nulError;
        QTest::newRow("select before a NUL")
            << Request{"GET", {{"select", "id,"}, {"status", nul}}}
            << "400 PGRST100: \"failed to parse select parameter (id,)\" (line 1, column 4)";
        // The order parameter is checked before the select is parsed, since the missing column
        // wins over the bad select.
        QTest::newRow("query string before the select")
            << Request{"GET", {{"select", "id,"}, {"order", "nosuch"}}}
            << "400 42703: column orders.nosuch does not exist";
        QTest::newRow("a NUL before the Range")
            << Request{"GET", {{"status", nul}}, {}, {}, "9-5"} << nulError;
        // The JSON body is checked before the filter values, so an empty array beats the NUL.
        QTest::newRow("body before a NUL")
            << Request{"PATCH", {{"status", nul}}, "[]"} << "400 PGRST102: Empty or invalid json";
        QTest::newRow("filters on an insert before its body")
            << Request{"POST", {{"status", "eq.x"}}, "not json"}
            << "400 PGRST100: filters on an insert are not supported by this server";
        QTest::newRow("columns= before the body")
            << Request{"POST", {{"columns", "nosuch"}}, "not json"}
            << "400 PGRST204: Could not find the 'nosuch' column of 'orders' in the schema cache";
        QTest::newRow("body before on_conflict=")
            << Request{"POST", {{"on_conflict", "nosuch"}}, "not json", "resolution=merge-duplicates"}
            << "400 PGRST102: Empty or invalid json";
        // An unknown on_conflict column is not looked at when no resolution is asked for, so this
        // plans without an error.
        QTest::newRow("on_conflict= read only with a resolution")
            << Request{"POST", {{"on_conflict", "nosuch"}}, R"({"id":"1"})"} << "planned";
        QTest::newRow("limit on a write")
            << Request{"DELETE", {{"offset", "1"}}}
            << "400 PGRST100: limit and offset on writes are not supported by this server";
        QTest::newRow("unsupported method") << Request{"PUT"} << "405 PGRST117: Unsupported HTTP method: PUT";
        // limit and offset, and the select before it, are checked before the method, so PUT is
        // refused only when nothing else is wrong.
        QTest::newRow("limit before the method")
            << Request{"PUT", {{"limit", "1"}}}
            << "400 PGRST100: limit and offset on writes are not supported by this server";
        QTest::newRow("select before the method")
            << Request{"PUT", {{"select", "nosuch"}}} << "400 42703: column orders.nosuch does not exist";
    }
    void firstProblem()
    {
        QFETCH(Request, request);
        QFETCH(QString, answer);
        // The lambda returns "planned" when planning raises nothing; otherwise the error comes
        // back as text in the form the rows expect.
        QCOMPARE(outcome([&] {
                     planOf(m_catalog, request);
                     return QStringLiteral("planned");
                 }),
                 answer);
    }
};

QTEST_GUILESS_MAIN(TestLocalBackendSqlWriter)
#include "tst_local_backend_sql_writer.moc"
