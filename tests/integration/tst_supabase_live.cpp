// The backend client library against the local backend over real PostgreSQL: REST queries,
// errors and Storage. The two sides were written apart from each other, so each case checks
// what one sends against what the other understands, and the rows against the database.
#include "backend_fixture.h"
#include "core/async.h"
#include "live_results.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "supabase/postgrest_query.h"
#include "supabase/realtime_channel.h"
#include "supabase/storage_bucket.h"
#include "test_env.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <functional>
#include <optional>

using namespace supabase;

using Call = std::function<QCoro::Task<QCborArray>()>;
// Registers the coroutine-returning std::function with Qt's meta-type system, so that QTest can
// store a Call in a data column and hand it back through QFETCH in errorsFromTheServer and
// injectedFaults.
Q_DECLARE_METATYPE(Call)

namespace {

// Every client gets a bounded wait, so a request that is never answered fails the case
// instead of hanging the run.
constexpr int kRequestTimeoutMs = 10000;

using tavelo::test::failureOf;
using tavelo::test::idsOf;

// Scans the rows in order and returns the first map whose "id" text equals the given id. With no
// match it returns an empty map, so a missing row fails the value comparisons that follow instead
// of throwing.
QCborMap rowWithId(const QCborArray& rows, const QString& id)
{
    for (const QCborValue& row : rows)
        if (row.toMap().value(QLatin1String("id")).toString() == id)
            return row.toMap();
    return {};
}

// The parts of a plain HTTP answer the Storage cases compare. The status stays 0 when the reply
// carries no HTTP status, for example when no connection was made.
struct Fetched {
    int status = 0;
    QByteArray body, contentType, cacheControl;
};

// A plain GET without any key, as a picture view loads a public address.
Fetched fetch(const QUrl& url)
{
    // The manager and the event loop live only for this one call, so each fetch runs on its own
    // and blocks until the reply ends.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Bounds the transfer by the same 10-second limit the clients use, so a GET that never gets an
    // answer ends with an error instead of leaving the loop running.
    request.setTransferTimeout(kRequestTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply can finish before the connect above is made. In that case finished() has already
    // fired, and entering the loop would wait for a signal that never comes.
    if (!reply->isFinished())
        loop.exec();
    Fetched out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.contentType = reply->rawHeader("Content-Type");
    out.cacheControl = reply->rawHeader("Cache-Control");
    // The reply was created by the local manager. It is released once control returns to an event
    // loop, after the status, body and headers have been copied out.
    reply->deleteLater();
    return out;
}

// Bytes that a careless multipart writer or text conversion would damage: every byte value,
// CRLFs and something that looks like a boundary line.
QByteArray awkwardBytes()
{
    // The buffer starts with the eight-byte PNG signature, which holds a lone LF, a CRLF and high
    // bytes. It is built from a C string that has no zero byte, so all eight bytes are kept.
    QByteArray data("\x89PNG\r\n\x1a\n");
    // Adds 512 bytes counting 0, 1, …, 255 twice, so every byte value appears twice, zero
    // included.
    for (int i = 0; i < 512; ++i)
        data.append(char(i % 256));
    // Ends with a line shaped like a multipart boundary followed by blank CRLF lines. The full
    // buffer is 8 + 512 + 35 = 555 bytes, and uploadThenPublicGet expects all of them back byte
    // for byte.
    data.append("\r\n------TaveloFormBoundary0\r\n--\r\n\r\n");
    return data;
}

} // namespace

// Runs the client library against the backend given by BackendFixture. Most cases use two clients
// built once per run: one with the service key and one with the anonymous key. Each case starts
// from truncated tables reseeded with five orders, and any injected fault rules are dropped after
// each case. Results the client reports are checked against SQL run directly on the database
// through backend().
class TestSupabaseLive : public tavelo::test::BackendFixture {
    Q_OBJECT

    std::shared_ptr<Client> m_service, m_anon;
    // Counts calls to uniqueName, so two names made in the same millisecond still differ.
    int m_serial = 0;

    // The timeout defaults to the shared bound. slowAnswerTimesOut passes 300 ms here to get a
    // client that gives up well before an injected 3-second delay ends.
    std::shared_ptr<Client> clientWith(const QString& key, int timeoutMs = kRequestTimeoutMs)
    {
        return Client::create(QUrl(backend().url()), key, ClientOptions{timeoutMs, nullptr});
    }

    // Checked before any text of an error is compared: a failed comparison prints it. Compares
    // without printing anything itself.
    bool carriesNoKey(const BackendError& e) const
    {
        // Both the printable form and what() are searched, because a failed QCOMPARE on either
        // text would write it to the test log.
        const QString text = e.toString() + QString::fromUtf8(e.what());
        return !text.contains(backend().serviceKey()) && !text.contains(backend().anonKey());
    }

    // Runs the SQL with bound parameters and keeps the first column of each row as text, giving an
    // id list in the same shape idsOf returns.
    QStringList sqlColumn(const QString& sql, const QVariantList& params = {})
    {
        QStringList out;
        for (const QStringList& row : backend().query(sql, params))
            out.append(row.value(0));
        return out;
    }

    // Object paths unique within this process (objects outlive truncateAll).
    QString uniqueName(const QString& tail)
    {
        // Joins the millisecond clock, the serial number and the tail. For example, clock 1000 and
        // the third call with "_r.png" give "1000_3_r.png".
        return QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_' + QString::number(++m_serial) +
               tail;
    }

    // Five orders: statuses pending, NULL, completed, cooking, pending; one NULL created_at;
    // amounts with and without a fraction; lines on o1 (two) and o4 (one).
    void seedOrders()
    {
        // Ordered by created_at, the dated orders run o1, o5, o2, o3, with o4 undated. Several
        // cases trace their expected id lists from this order.
        backend().exec(
            QStringLiteral("INSERT INTO orders (id, customer_name, status, total_price, created_at) VALUES "
                           "('o1', 'Ali', 'pending', 12.50, '2024-03-05T14:07:09.123456Z'), "
                           "('o2', 'Sara', NULL, 2500, '2024-03-07T09:00:00Z'), "
                           "('o3', 'Omar', 'completed', 7.00, '2024-03-08T10:00:00Z'), "
                           "('o4', 'Huda', 'cooking', 3000, NULL), "
                           "('o5', 'Zaid', 'pending', 500, '2024-03-06T00:00:00Z')"));
        // The three lines give o1 two lines and o4 one. anonWritesTouchNothing expects this count
        // of 3 after its delete.
        backend().exec(
            QStringLiteral("INSERT INTO order_items (order_id, food_id, name, price, quantity) VALUES "
                           "('o1', 'f1', 'Soup', 4.25, 2), ('o1', 'f2', 'Pizza', 2500, 1), "
                           "('o4', 'f3', 'Tea', 500, 3)"));
    }

private slots:
    // Builds the clients only when the fixture's own setup passed. Otherwise there would be no
    // backend URL or keys to build them from.
    void initTestCase()
    {
        BackendFixture::initTestCase();
        if (QTest::currentTestFailed())
            return;
        // As the cases below show, the service-key client reads and writes every row, while the
        // anonymous one reads no orders and has its inserts refused by row-level security.
        m_service = clientWith(backend().serviceKey());
        m_anon = clientWith(backend().anonKey());
    }
    // The client library alone: no console connection, and the faults go after each case.
    void init()
    {
        // Truncating first and then seeding means every case starts with exactly five orders and
        // three lines. errorsFromTheServer and the timeout case count on that 5.
        backend().truncateAll();
        seedOrders();
    }
    // Drops the fault rules after each case, so a rule one case injected but never used up cannot
    // fail a later request.
    void cleanup() { clearFaults(); }

    // --- REST reads -------------------------------------------------------------------------

    void selectWithEmbeddedLines()
    {
        // order with only a column name gives newest first with NULLs last, as the SQL below
        // spells out. The non-completed orders with a status are o1 (5th), o5 (6th) and o4 (NULL),
        // so the expected order is o5, o1, o4.
        const QCborArray rows =
            tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                .select(QStringLiteral("*, order_items(*)"))
                                .neq(QStringLiteral("status"), QStringLiteral("completed"))
                                .order(QStringLiteral("created_at"))
                                .execute());
        // neq leaves out the NULL status as SQL's <> does; newest first, the NULL date last.
        QCOMPARE(idsOf(rows), QStringList({"o5", "o1", "o4"}));
        // The same selection in SQL must give the same ids in the same order, so the client's sort
        // options are checked against PostgreSQL's own.
        QCOMPARE(idsOf(rows), sqlColumn(QStringLiteral("SELECT id FROM orders WHERE status <> 'completed' "
                                                       "ORDER BY created_at DESC NULLS LAST")));

        // Plain columns in table order, the embedded lines after them.
        QStringList expectedKeys = sqlColumn(
            QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                           "'public' AND table_name = 'orders' ORDER BY ordinal_position"));
        // The expected key list is every column of orders in ordinal order, then the embedded
        // relation's name.
        expectedKeys.append(QStringLiteral("order_items"));
        const QCborMap o1 = rowWithId(rows, QStringLiteral("o1"));
        QStringList keys;
        // Walks the decoded map in stored order, so the comparison checks the order in which keys
        // came off the wire and not just which keys exist.
        for (auto it = o1.cbegin(); it != o1.cend(); ++it)
            keys.append(it.key().toString());
        QCOMPARE(keys, expectedKeys);

        const QCborValue lines = o1.value(QLatin1String("order_items"));
        QVERIFY(lines.isArray());
        QCOMPARE(lines.toArray().size(), 2);
        QCborMap soup;
        // Each embedded line must point back to o1. The loop also picks out the Soup line, whose
        // fractional price and integer quantity are checked next.
        for (const QCborValue& line : lines.toArray()) {
            QCOMPARE(line.toMap().value(QLatin1String("order_id")).toString(), QStringLiteral("o1"));
            if (line.toMap().value(QLatin1String("name")).toString() == QLatin1String("Soup"))
                soup = line.toMap();
        }
        // A numeric 4.25 has to arrive as a CBOR double, the quantity as the integer 2, and the
        // bigint id as an integer rather than text.
        QCOMPARE(soup.value(QLatin1String("price")), QCborValue(4.25));
        QCOMPARE(soup.value(QLatin1String("quantity")), QCborValue(2));
        QVERIFY(soup.value(QLatin1String("id")).isInteger());

        // An order without lines has an empty array, never null or a missing key.
        const QCborValue none = rowWithId(rows, QStringLiteral("o5")).value(QLatin1String("order_items"));
        QVERIFY(none.isArray());
        QVERIFY(none.toArray().isEmpty());
        // o4 is the only other order with a line, so its array has exactly one element.
        QCOMPARE(rowWithId(rows, QStringLiteral("o4")).value(QLatin1String("order_items")).toArray().size(),
                 1);
    }

    // Each row gives a column, whether to use eq (true) or neq, the filter value, and the ids
    // expected in ascending order. The filter function checks every row a second time with the
    // same comparison in SQL.
    void filters_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("equal");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("eq") << "status" << true << "pending" << QStringList{"o1", "o5"};
        QTest::newRow("neq drops NULL as SQL does")
            << "status" << false << "completed" << QStringList{"o1", "o4", "o5"};
        // The seeded name is "Ali", so a lowercase value matches nothing.
        QTest::newRow("eq is case-sensitive") << "customer_name" << true << "ali" << QStringList{};
        // The value "null" must be sent as text to compare against, not as a NULL test, so o2 with
        // its NULL status does not match.
        QTest::newRow("eq.null is the text null") << "status" << true << "null" << QStringList{};
        // 12.5 matches the stored 12.50, because the comparison is done on the numeric value, not
        // on its text.
        QTest::newRow("eq on a numeric column") << "total_price" << true << "12.5" << QStringList{"o1"};
        QTest::newRow("eq on a timestamp with +00:00")
            << "created_at" << true << "2024-03-05T14:07:09.123456+00:00" << QStringList{"o1"};
        // Only o2 holds 2500, so the other four orders remain.
        QTest::newRow("neq on a numeric column")
            << "total_price" << false << "2500" << QStringList{"o1", "o3", "o4", "o5"};
    }
    void filters()
    {
        QFETCH(QString, column);
        QFETCH(bool, equal);
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        // eq and neq are called for their effect on the query object itself. Their return values
        // are not used here.
        PostgrestQuery query = m_service->from(QStringLiteral("orders")).select();
        if (equal)
            query.eq(column, value);
        else
            query.neq(column, value);
        // Sorting by id ascending lines the client's ids up with the ORDER BY id in the SQL check.
        const QCborArray rows = tavelo::waitFor(query.order(QStringLiteral("id"), true).execute());
        QCOMPARE(idsOf(rows), expected);
        // The same filter in SQL, the value typed by its column (names come from this table).
        QCOMPARE(idsOf(rows), sqlColumn(QStringLiteral("SELECT id FROM orders WHERE %1 %2 $1 ORDER BY id")
                                            .arg(column, equal ? QStringLiteral("=") : QStringLiteral("<>")),
                                        {value}));
    }

    // Every combination of direction and NULL placement is checked against the same ORDER BY in
    // SQL. For example, "ASC NULLS LAST" gives o1, o5, o2, o3, o4.
    void ordering_data()
    {
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<bool>("nullsFirst");
        QTest::addColumn<QString>("sqlOrder");
        QTest::newRow("desc nulls last") << false << false << "DESC NULLS LAST";
        QTest::newRow("desc nulls first") << false << true << "DESC NULLS FIRST";
        QTest::newRow("asc nulls last") << true << false << "ASC NULLS LAST";
        QTest::newRow("asc nulls first") << true << true << "ASC NULLS FIRST";
    }
    void ordering()
    {
        QFETCH(bool, ascending);
        QFETCH(bool, nullsFirst);
        QFETCH(QString, sqlOrder);
        const QCborArray rows =
            tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                .select()
                                .order(QStringLiteral("created_at"), ascending, nullsFirst)
                                .execute());
        const QStringList sql =
            sqlColumn(QStringLiteral("SELECT id FROM orders ORDER BY created_at ") + sqlOrder);
        QCOMPARE(idsOf(rows), sql);
        // o4 has the only NULL created_at, so it sits at index 0 when NULLs come first and at
        // index 4 (the last of five) otherwise.
        QCOMPARE(sql.indexOf(QStringLiteral("o4")), nullsFirst ? 0 : 4); // the one NULL date
    }

    // For "two rows", status pending matches o1 and o5. single refuses both the no-row and the
    // two-row cases. maybeSingle returns nothing for no row but still refuses two rows.
    void singleAndMaybeSingle_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("singleId"); // empty: 406 PGRST116
        QTest::addColumn<QString>("maybeId");  // empty: nullopt
        QTest::addColumn<bool>("maybeFails");  // 406 PGRST116 from maybeSingle
        QTest::newRow("one row") << "id"
                                 << "o1"
                                 << "o1"
                                 << "o1" << false;
        QTest::newRow("no row") << "id"
                                << "nope"
                                << ""
                                << "" << false;
        QTest::newRow("two rows") << "status"
                                  << "pending"
                                  << ""
                                  << "" << true;
    }
    void singleAndMaybeSingle()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, singleId);
        QFETCH(QString, maybeId);
        QFETCH(bool, maybeFails);
        // The same const query is used for both terminal calls. Each call sends its own request,
        // so the single result does not affect the maybeSingle one.
        const PostgrestQuery query = m_service->from(QStringLiteral("orders")).select().eq(column, value);

        if (singleId.isEmpty()) {
            const auto error = failureOf(query.single());
            QVERIFY(error);
            QVERIFY(carriesNoKey(*error));
            QCOMPARE(error->status(), 406);
            QCOMPARE(error->code(), QStringLiteral("PGRST116"));
        } else {
            const QCborMap row = tavelo::waitFor(query.single());
            QCOMPARE(row.value(QLatin1String("id")).toString(), singleId);
            // Only the "one row" case gets here. It reads o1, stored as 12.50, which must arrive
            // as the double 12.5.
            QCOMPARE(row.value(QLatin1String("total_price")), QCborValue(12.5));
        }

        if (maybeFails) {
            const auto error = failureOf(query.maybeSingle());
            QVERIFY(error);
            QVERIFY(carriesNoKey(*error));
            QCOMPARE(error->status(), 406);
            QCOMPARE(error->code(), QStringLiteral("PGRST116"));
        } else {
            const std::optional<QCborMap> row = tavelo::waitFor(query.maybeSingle());
            QCOMPARE(row.has_value(), !maybeId.isEmpty());
            if (row)
                QCOMPARE(row->value(QLatin1String("id")).toString(), maybeId);
        }
    }

    // A singular write that matches two rows is refused and changes nothing.
    void singleUpdateOfTwoRowsRollsBack()
    {
        // The update matches o1 and o5, so a single-row result is refused with 406 PGRST116.
        const auto error =
            failureOf(m_service->from(QStringLiteral("orders"))
                          .update(QCborMap{{QStringLiteral("status"), QStringLiteral("cooking")}})
                          .eq(QStringLiteral("status"), QStringLiteral("pending"))
                          .select()
                          .single());
        QVERIFY(error);
        QVERIFY(carriesNoKey(*error));
        QCOMPARE(error->status(), 406);
        QCOMPARE(error->code(), QStringLiteral("PGRST116"));
        // Both rows are still pending, which shows the refused update changed neither of them.
        QCOMPARE(sqlColumn(QStringLiteral("SELECT id FROM orders WHERE status = 'pending' ORDER BY id")),
                 QStringList({"o1", "o5"}));
    }

    // --- REST writes ------------------------------------------------------------------------

    void insertReturnsRowsOnlyWhenAsked()
    {
        // Without select the insert returns no rows. The stored row is then read by SQL, where the
        // status comes from the column default and the non-Latin name is joined to it unchanged.
        const QCborArray plain =
            tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                .insert(QCborMap{{QStringLiteral("id"), QStringLiteral("n1")},
                                                 {QStringLiteral("customer_name"), QStringLiteral("نور")}})
                                .execute());
        QVERIFY(plain.isEmpty());
        QCOMPARE(backend().scalar(
                     QStringLiteral("SELECT customer_name || '/' || status FROM orders WHERE id = 'n1'")),
                 QStringLiteral("نور/pending"));

        // With select the inserted row comes back. Columns not given arrive filled: the default
        // status, created_at as text, and total_price as null.
        const QCborArray rows =
            tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                .insert(QCborMap{{QStringLiteral("id"), QStringLiteral("n2")}})
                                .select()
                                .execute());
        QCOMPARE(idsOf(rows), QStringList{"n2"});
        const QCborMap row = rows.first().toMap();
        QCOMPARE(row.value(QLatin1String("status")), QCborValue(QStringLiteral("pending"))); // column default
        QVERIFY(row.value(QLatin1String("created_at")).isString());
        QVERIFY(row.value(QLatin1String("total_price")).isNull());
    }

    void updateReturnsChangedRows()
    {
        const QCborMap cooking{{QStringLiteral("status"), QStringLiteral("cooking")}};
        // select after update returns the changed row in full, so customer_name comes back even
        // though only status was sent.
        const QCborArray changed = tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                                       .update(cooking)
                                                       .eq(QStringLiteral("id"), QStringLiteral("o1"))
                                                       .select()
                                                       .execute());
        QCOMPARE(idsOf(changed), QStringList{"o1"});
        QCOMPARE(changed.first().toMap().value(QLatin1String("status")),
                 QCborValue(QStringLiteral("cooking")));
        QCOMPARE(changed.first().toMap().value(QLatin1String("customer_name")),
                 QCborValue(QStringLiteral("Ali")));

        // The same update without select changes o5 but returns no rows. The SQL check at the end
        // finds o5 cooking.
        const QCborArray quiet = tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                                     .update(cooking)
                                                     .eq(QStringLiteral("id"), QStringLiteral("o5"))
                                                     .execute());
        QVERIFY(quiet.isEmpty());

        // A filter that matches no row is no error, just an empty array.
        const QCborArray nothing = tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                                       .update(cooking)
                                                       .eq(QStringLiteral("id"), QStringLiteral("nope"))
                                                       .select()
                                                       .execute());
        QVERIFY(nothing.isEmpty());
        // o1 and o5 were changed by the two updates above, and o4 was seeded as cooking.
        QCOMPARE(sqlColumn(QStringLiteral("SELECT id FROM orders WHERE status = 'cooking' ORDER BY id")),
                 QStringList({"o1", "o4", "o5"}));
    }

    void deleteRemovesMatchingRowsOnly()
    {
        // Returns nothing because no select was asked. Only the lines whose order_id is o1 are
        // removed.
        QVERIFY(tavelo::waitFor(m_service->from(QStringLiteral("order_items"))
                                    .remove()
                                    .eq(QStringLiteral("order_id"), QStringLiteral("o1"))
                                    .execute())
                    .isEmpty());
        QVERIFY(tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                    .remove()
                                    .eq(QStringLiteral("id"), QStringLiteral("o1"))
                                    .execute())
                    .isEmpty());
        // Deleting with a filter that matches no row completes without an error.
        tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                            .remove()
                            .eq(QStringLiteral("id"), QStringLiteral("nope"))
                            .execute());
        // Only o1 is gone. The other four orders and o4's single line remain.
        QCOMPARE(sqlColumn(QStringLiteral("SELECT id FROM orders ORDER BY id")),
                 QStringList({"o2", "o3", "o4", "o5"}));
        QCOMPARE(sqlColumn(QStringLiteral("SELECT order_id FROM order_items")), QStringList{"o4"});
    }

    void upsertCreatesThenMergesOnTheKey()
    {
        // With no row u1 yet, the upsert creates it. Without select it returns no rows.
        QVERIFY(
            tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                .upsert(QCborMap{{QStringLiteral("id"), QStringLiteral("u1")},
                                                 {QStringLiteral("customer_name"), QStringLiteral("Amal")},
                                                 {QStringLiteral("status"), QStringLiteral("pending")},
                                                 {QStringLiteral("total_price"), 10}})
                                .execute())
                .isEmpty());
        // Joins three columns into one text, so a single scalar shows the whole row, for example
        // "Amal/pending/10".
        const QString row =
            QStringLiteral("SELECT customer_name || '/' || status || '/' || total_price::text "
                           "FROM orders WHERE id = 'u1'");
        QCOMPARE(backend().scalar(row), QStringLiteral("Amal/pending/10"));

        // Only the given columns change; the rest of the row stays.
        const QCborArray merged =
            tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                .upsert(QCborMap{{QStringLiteral("id"), QStringLiteral("u1")},
                                                 {QStringLiteral("status"), QStringLiteral("cooking")}})
                                .select()
                                .execute());
        QCOMPARE(idsOf(merged), QStringList{"u1"});
        QCOMPARE(merged.first().toMap().value(QLatin1String("customer_name")),
                 QCborValue(QStringLiteral("Amal")));
        QCOMPARE(backend().scalar(row), QStringLiteral("Amal/cooking/10"));
        // The row count for u1 is still 1, so the second upsert merged into the existing row
        // instead of adding one.
        QCOMPARE(count(QStringLiteral("orders WHERE id = 'u1'")), QStringLiteral("1"));
    }

    // --- values on the wire -----------------------------------------------------------------

    void filterValuesRoundTrip_data()
    {
        // Each value holds characters that carry meaning in a URL query, in PostgREST filter
        // syntax or in JSON. The value must survive both as an inserted body value and as an
        // eq/neq filter value.
        QTest::addColumn<QString>("value");
        QTest::newRow("query delimiters") << "A+B, (C) & #D = 100% ?x;y";
        QTest::newRow("percent escapes stay literal") << "50%25 off %2B %41";
        QTest::newRow("spaces kept") << "  two  spaces  ";
        QTest::newRow("operators, quotes, dots") << "eq.x say \"hi\". a:b";
        QTest::newRow("slash and backslash") << "a/b\\c";
        QTest::newRow("arabic and emoji") << "طلب خاص: بدون بصل 🌶️";
        QTest::newRow("control characters") << "line1\nline2\t\"q\" \\ \x01 end";
    }
    void filterValuesRoundTrip()
    {
        QFETCH(QString, value);
        // Written by the client, read back by SQL.
        tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                            .insert(QCborMap{{QStringLiteral("id"), QStringLiteral("v")},
                                             {QStringLiteral("customer_name"), value}})
                            .execute());
        QCOMPARE(backend().scalar(QStringLiteral("SELECT customer_name FROM orders WHERE id = 'v'")), value);

        // Near misses a wrong encoding would match: "+" read as a space, "%xx" decoded.
        QStringList decoys;
        // Builds up to three near misses: plus signs read as spaces, percent escapes decoded, and
        // outer spaces trimmed. A form equal to the value, or already in the list, is skipped. For
        // "  two  spaces  " only the trimmed form differs, so one decoy is added.
        for (const QString& near :
             {QString(value).replace(u'+', u' '), QUrl::fromPercentEncoding(value.toUtf8()), value.trimmed()})
            if (near != value && !decoys.contains(near))
                decoys.append(near);
        // Decoys go in through SQL with bound parameters, so the client's encoding plays no part
        // in storing them.
        for (qsizetype i = 0; i < decoys.size(); ++i)
            backend().exec(QStringLiteral("INSERT INTO orders (id, customer_name) VALUES ($1, $2)"),
                           {QStringLiteral("decoy%1").arg(i), decoys.at(i)});

        const QCborArray rows = tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                                    .select()
                                                    .eq(QStringLiteral("customer_name"), value)
                                                    .execute());
        QCOMPARE(idsOf(rows), QStringList{"v"});
        QCOMPARE(rows.first().toMap().value(QLatin1String("customer_name")).toString(), value);

        const QCborArray others = tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                                      .select(QStringLiteral("id"))
                                                      .neq(QStringLiteral("customer_name"), value)
                                                      .execute());
        // neq must return all rows except v: the five seeded orders, whose names all differ from
        // the value, plus every decoy.
        QCOMPARE(others.size(), 5 + decoys.size());
        QVERIFY(!idsOf(others).contains(QStringLiteral("v")));
    }

    // integer says whether the value must arrive as a CBOR integer. In that case integerValue is
    // compared; otherwise realValue is compared as a double.
    void numbers_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<qint64>("integerValue");
        QTest::addColumn<double>("realValue");
        QTest::newRow("numeric, scale kept: 12.50") << "total_price"
                                                    << "12.50" << false << qint64(0) << 12.5;
        // A whole numeric with no scale arrives as an integer, while "7.00" keeps its scale and
        // arrives as the double 7.0.
        QTest::newRow("numeric, whole: 2500") << "total_price"
                                              << "2500" << true << qint64(2500) << 0.0;
        QTest::newRow("numeric, whole with scale: 7.00") << "total_price"
                                                         << "7.00" << false << qint64(0) << 7.0;
        QTest::newRow("numeric, negative") << "total_price"
                                           << "-3" << true << qint64(-3) << 0.0;
        QTest::newRow("numeric, tenth") << "total_price"
                                        << "0.1" << false << qint64(0) << 0.1;
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. Arriving as an exact 64-bit
        // integer shows the number was not passed through a double.
        QTest::newRow("numeric beyond 2^53 stays exact")
            << "total_price"
            << "9007199254740993" << true << qint64(9007199254740993LL) << 0.0;
        QTest::newRow("double precision") << "customer_lat"
                                          << "33.3152" << false << qint64(0) << 33.3152;
        // PostgreSQL writes a whole float8 without a point: readers must take an integer too.
        QTest::newRow("double precision, whole") << "customer_lat"
                                                 << "44" << true << qint64(44) << 0.0;
    }
    void numbers()
    {
        QFETCH(QString, column);
        QFETCH(QString, literal);
        QFETCH(bool, integer);
        QFETCH(qint64, integerValue);
        QFETCH(double, realValue);
        // Column names come from this table; values are bound and typed by their column.
        backend().exec(QStringLiteral("INSERT INTO orders (id, %1) VALUES ('n', $1)").arg(column), {literal});
        const QCborMap row = tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                                 .select(QStringLiteral("id,") + column)
                                                 .eq(QStringLiteral("id"), QStringLiteral("n"))
                                                 .single());
        const QCborValue number = row.value(column);
        QCOMPARE(number.isInteger(), integer);
        if (integer)
            QCOMPARE(number.toInteger(), integerValue);
        else
            QCOMPARE(number.toDouble(), realValue);

        // And back: what the client writes is stored as the same number.
        backend().exec(QStringLiteral("UPDATE orders SET %1 = NULL").arg(column));
        tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                            .update(QCborMap{{column, number}})
                            .eq(QStringLiteral("id"), QStringLiteral("n"))
                            .execute());
        // The comparison binds the original literal typed by its column, and PostgreSQL returns
        // its boolean true as the text "t".
        QCOMPARE(backend().scalar(QStringLiteral("SELECT %1 = $1 FROM orders WHERE id = 'n'").arg(column),
                                  {literal}),
                 QStringLiteral("t"));
    }

    // stored is what SQL inserts, and text is what the client must report. "17:07:09+03" is moved
    // to UTC as 14:07:09+00:00, and a fraction is kept only to the digits it has.
    void timestampsAreText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("microseconds") << "2024-03-05T14:07:09.123456Z"
                                      << "2024-03-05T14:07:09.123456+00:00";
        QTest::newRow("trimmed fraction") << "2024-03-05T14:07:09.1Z"
                                          << "2024-03-05T14:07:09.1+00:00";
        QTest::newRow("no fraction, other zone") << "2024-03-05 17:07:09+03"
                                                 << "2024-03-05T14:07:09+00:00";
    }
    void timestampsAreText()
    {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        backend().exec(QStringLiteral("INSERT INTO orders (id, created_at) VALUES ('t', $1::timestamptz)"),
                       {stored});
        const QCborMap row = tavelo::waitFor(m_service->from(QStringLiteral("orders"))
                                                 .select()
                                                 .eq(QStringLiteral("id"), QStringLiteral("t"))
                                                 .single());
        const QCborValue value = row.value(QLatin1String("created_at"));
        QVERIFY(value.isString());
        QCOMPARE(value.toString(), text);
        // to_json gives PostgreSQL's own JSON text for the timestamp, and #>> '{}' takes it out
        // without quotes. The client's string must match that text exactly.
        QCOMPARE(value.toString(), backend().scalar(QStringLiteral(
                                       "SELECT to_json(created_at) #>> '{}' FROM orders WHERE id = 't'")));
    }

    // --- errors -----------------------------------------------------------------------------

    void errorsFromTheServer_data()
    {
        // Each row is a call that fails on the server, its HTTP status and code, and a word
        // expected in either the message or the hint.
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("inMessage");

        // dup is copied into the lambdas that use it, because the calls run in
        // errorsFromTheServer, after this data function has returned.
        const QCborMap dup{{QStringLiteral("id"), QStringLiteral("o1")}};
        QTest::newRow("unknown table, read")
            << Call([this] { return m_service->from(QStringLiteral("order")).select().execute(); }) << 404
            << "PGRST205"
            << "public.order";
        QTest::newRow("unknown table, write")
            << Call([this, dup] { return m_service->from(QStringLiteral("orderz")).insert(dup).execute(); })
            << 404 << "PGRST205"
            << "public.orderz";
        QTest::newRow("anon insert refused by policy") << Call([this] {
            return m_anon->from(QStringLiteral("orders"))
                .insert(QCborMap{{QStringLiteral("id"), QStringLiteral("x")}})
                .execute();
        }) << 401 << "42501"
                                                       << "row-level security";
        QTest::newRow("unique violation")
            << Call([this, dup] { return m_service->from(QStringLiteral("orders")).insert(dup).execute(); })
            << 409 << "23505"
            << "duplicate key";
        QTest::newRow("unknown filter column") << Call([this] {
            return m_service->from(QStringLiteral("orders"))
                .select()
                .eq(QStringLiteral("nope"), QStringLiteral("x"))
                .execute();
        }) << 400 << "42703"
                                               << "nope";
        QTest::newRow("unknown column in a body") << Call([this] {
            return m_service->from(QStringLiteral("orders"))
                .insert(QCborMap{{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("nope"), 1}})
                .execute();
        }) << 400 << "PGRST204"
                                                  << "nope";
        QTest::newRow("value of the wrong type") << Call([this] {
            return m_service->from(QStringLiteral("order_items"))
                .select()
                .eq(QStringLiteral("id"), QStringLiteral("abc"))
                .execute();
        }) << 400 << "22P02"
                                                 << "bigint";
        // A client built with a malformed key is made inside the call, so the key that gets
        // refused is only ever this one.
        QTest::newRow("key that is no JWT") << Call([this] {
            return clientWith(QStringLiteral("not-a-jwt"))->from(QStringLiteral("orders")).select().execute();
        }) << 401 << "PGRST301"
                                            << "JWT";
    }
    void errorsFromTheServer()
    {
        QFETCH(Call, call);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, inMessage);
        const auto error = failureOf(call());
        QVERIFY(error);
        QVERIFY(carriesNoKey(*error));
        QCOMPARE(error->status(), status);
        QCOMPARE(error->code(), code);
        QVERIFY2(error->message().contains(inMessage) || error->hint().contains(inMessage),
                 qPrintable(error->toString()));
        // Several of the calls try to insert, so five orders afterwards shows that none of the
        // failing requests changed the table.
        QCOMPARE(count(QStringLiteral("orders")), QStringLiteral("5"));
    }

    // The detail names the key column and the clashing value, o1 from the seed.
    void duplicateKeyDetails()
    {
        const auto error = failureOf(m_service->from(QStringLiteral("orders"))
                                         .insert(QCborMap{{QStringLiteral("id"), QStringLiteral("o1")}})
                                         .execute());
        QVERIFY(error);
        QVERIFY(carriesNoKey(*error));
        QCOMPARE(error->details(), QStringLiteral("Key (id)=(o1) already exists."));
        QCOMPARE(error->message(),
                 QStringLiteral("duplicate key value violates unique constraint \"orders_pkey\""));
    }

    // The anonymous key reads no customer data; its updates and deletes meet no row and are
    // no error.
    void anonWritesTouchNothing()
    {
        // The anonymous key sees none of the five seeded orders.
        QCOMPARE(tavelo::waitFor(m_anon->from(QStringLiteral("orders")).select().execute()).size(), 0);
        const QCborMap done{{QStringLiteral("status"), QStringLiteral("completed")}};
        QVERIFY(tavelo::waitFor(m_anon->from(QStringLiteral("orders"))
                                    .update(done)
                                    .eq(QStringLiteral("id"), QStringLiteral("o1"))
                                    .select()
                                    .execute())
                    .isEmpty());
        QVERIFY(tavelo::waitFor(m_anon->from(QStringLiteral("orders"))
                                    .update(done)
                                    .eq(QStringLiteral("id"), QStringLiteral("o1"))
                                    .execute())
                    .isEmpty());
        // This delete runs without a select. Its effect is checked through SQL below: all three
        // lines are still there.
        tavelo::waitFor(m_anon->from(QStringLiteral("order_items"))
                            .remove()
                            .eq(QStringLiteral("order_id"), QStringLiteral("o4"))
                            .execute());
        QCOMPARE(backend().scalar(QStringLiteral("SELECT status FROM orders WHERE id = 'o1'")),
                 QStringLiteral("pending"));
        QCOMPARE(count(QStringLiteral("order_items")), QStringLiteral("3"));
    }

    // rule is the JSON given to fault(). The table, an optional method, the status, an optional
    // code and message, an optional delay, and a count of requests to hit. When code or message is
    // left out, the rows expect XX000 and "injected failure".
    void injectedFaults_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        const Call read = [this] {
            return m_service->from(QStringLiteral("orders")).select().execute();
        };
        const Call write = [this] {
            return m_service->from(QStringLiteral("orders"))
                .update(QCborMap{{QStringLiteral("status"), QStringLiteral("cooking")}})
                .eq(QStringLiteral("id"), QStringLiteral("o1"))
                .execute();
        };
        // This rule names PATCH, so it is paired with the update call, which is the only one of
        // the two calls that sends a PATCH.
        QTest::newRow("503 with code and message")
            << QByteArray(
                   R"({"table":"orders","method":"PATCH","status":503,"code":"PGRST001","message":"down","count":1})")
            << write << 503 << "PGRST001"
            << "down";
        QTest::newRow("500 with the defaults")
            << QByteArray(R"({"table":"orders","status":500,"count":1})") << read << 500 << "XX000"
            << "injected failure";
        QTest::newRow("404 with an object body is an error")
            << QByteArray(R"({"table":"orders","status":404,"code":"PGRST205","message":"gone","count":1})")
            << read << 404 << "PGRST205"
            << "gone";
        QTest::newRow("delay, then failure")
            << QByteArray(R"({"table":"orders","delay_ms":300,"status":502,"count":1})") << read << 502
            << "XX000"
            << "injected failure";
    }
    void injectedFaults()
    {
        QFETCH(QByteArray, rule);
        QFETCH(Call, call);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        fault(rule);
        const auto error = failureOf(call());
        QVERIFY(error);
        QVERIFY(carriesNoKey(*error));
        QCOMPARE(error->status(), status);
        QCOMPARE(error->code(), code);
        QCOMPARE(error->message(), message);
        // The second identical call succeeds, which shows a count of 1 was used up by the first
        // request.
        QVERIFY(!failureOf(call())); // the rule was for one request
    }

    void slowAnswerTimesOut()
    {
        // The rule holds one answer back for 3000 ms, and the client allows 300 ms.
        fault(R"({"table":"orders","delay_ms":3000,"count":1})");
        auto impatient = clientWith(backend().serviceKey(), 300);
        QElapsedTimer clock;
        clock.start();
        const auto error = failureOf(impatient->from(QStringLiteral("orders")).select().execute());
        const qint64 waited = clock.elapsed();
        QVERIFY(error);
        QVERIFY(carriesNoKey(*error));
        QCOMPARE(error->status(), 0);
        QCOMPARE(error->code(), QStringLiteral("timeout"));
        // The lower bound leaves 50 ms for timer slack. The upper bound shows the client gave up
        // on its own timer instead of waiting out the 3-second delay.
        QVERIFY2(waited >= 250 && waited < 2500, qPrintable(QString::number(waited)));
        // The abandoned connection does not spoil the next request.
        QCOMPARE(tavelo::waitFor(impatient->from(QStringLiteral("orders")).select().execute()).size(), 5);
    }

    void connectionRefused()
    {
        // Listening on port 0 makes the system pick a free port. Closing it right away leaves an
        // address where nothing listens, so the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        auto nowhere = Client::create(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)),
                                      backend().serviceKey(), ClientOptions{kRequestTimeoutMs, nullptr});
        const auto error = failureOf(nowhere->from(QStringLiteral("orders")).select().execute());
        QVERIFY(error);
        QVERIFY(carriesNoKey(*error));
        // A failure with no HTTP answer reports status 0 and its own code, "network" here and
        // "timeout" in the case above.
        QCOMPARE(error->status(), 0);
        QCOMPARE(error->code(), QStringLiteral("network"));
    }

    // --- Storage ----------------------------------------------------------------------------

    void uploadThenPublicGet()
    {
        const StorageBucket bucket = m_service->storage(QStringLiteral("food-images"));
        const QString path = QStringLiteral("items/") + uniqueName(QStringLiteral("_pic.png"));
        const QByteArray data = awkwardBytes();
        // A local file whose name goes into the form part: quotes, ";" and Arabic.
        QFile file(tavelo::test::scratchDir() + QStringLiteral("/صورة \"1\"; x.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        // The returned key is the bucket name, a slash, then the path.
        QCOMPARE(tavelo::waitFor(bucket.uploadFile(path, file.fileName())),
                 QStringLiteral("food-images/") + path);

        const QString url = bucket.publicUrl(path);
        QCOMPARE(url, backend().url() + QStringLiteral("/storage/v1/object/public/food-images/") + path);
        // The public address is read with no key at all, and must give back all 555 bytes
        // unchanged together with the type and caching headers.
        Fetched got = fetch(QUrl(url));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, data);
        QCOMPARE(got.contentType, QByteArray("image/png"));
        QCOMPARE(got.cacheControl, QByteArray("max-age=3600"));

        // Uploads never overwrite unless asked.
        const auto error = failureOf(bucket.upload(path, "other", QStringLiteral("pic.png")));
        QVERIFY(error);
        QVERIFY(carriesNoKey(*error));
        QCOMPARE(error->status(), 409);
        QCOMPARE(error->code(), QStringLiteral("KeyAlreadyExists"));
        QCOMPARE(fetch(QUrl(url)).body, data);

        // With upsert set the upload replaces the object, and the stored content type follows the
        // option, not the .png name.
        UploadOptions replace;
        replace.upsert = true;
        replace.contentType = QStringLiteral("image/jpeg");
        tavelo::waitFor(bucket.upload(path, "other", QStringLiteral("pic.png"), replace));
        got = fetch(QUrl(url));
        QCOMPARE(got.body, QByteArray("other"));
        QCOMPARE(got.contentType, QByteArray("image/jpeg"));
    }

    void objectPaths_data()
    {
        // The tail is appended to "items/<unique>". For the slash row, "items/1000_3//sub/n.png/"
        // is stored as "items/1000_3/sub/n.png".
        QTest::addColumn<QString>("tail");   // after "items/<unique>"
        QTest::addColumn<QString>("stored"); // the key the server keeps; empty: refused
        QTest::newRow("spaces") << "_my dish 1.png"
                                << "_my dish 1.png";
        QTest::newRow("question mark and plus") << "_a?b+c.png"
                                                << "_a?b+c.png";
        QTest::newRow("other allowed marks") << "_x&y=z;w,v@u$t:s!r*q'p(o)-_.png"
                                             << "_x&y=z;w,v@u$t:s!r*q'p(o)-_.png";
        QTest::newRow("doubled and trailing slashes") << "//sub/n.png/"
                                                      << "/sub/n.png";
        // Refused by the server's key rules; a client that sent them unencoded would store
        // something else ("#" cuts the URL, "%41" would arrive as "A").
        QTest::newRow("hash refused") << "_a#1.png"
                                      << "";
        QTest::newRow("percent refused") << "_50%41.png"
                                         << "";
        QTest::newRow("arabic refused") << "_بيتزا.png"
                                        << "";
    }
    void objectPaths()
    {
        QFETCH(QString, tail);
        QFETCH(QString, stored);
        const StorageBucket bucket = m_service->storage(QStringLiteral("food-images"));
        const QString base = QStringLiteral("items/") + uniqueName(QString());
        const QString path = base + tail;
        const QByteArray data = "bytes of " + path.toUtf8();
        // Counts the objects whose name starts with this case's unique base, so objects left by
        // earlier cases are not counted.
        const auto countObjects = [&] {
            return count(QStringLiteral("storage.objects WHERE name LIKE $1 || '%'"), {base});
        };

        if (stored.isEmpty()) {
            const auto error = failureOf(bucket.upload(path, data, QStringLiteral("p.png")));
            QVERIFY(error);
            QVERIFY(carriesNoKey(*error));
            QCOMPARE(error->status(), 400);
            QCOMPARE(error->code(), QStringLiteral("InvalidKey"));
            // A refused key must leave no object under the base.
            QCOMPARE(countObjects(), QStringLiteral("0"));
            return;
        }
        QCOMPARE(tavelo::waitFor(bucket.upload(path, data, QStringLiteral("p.png"))),
                 QStringLiteral("food-images/") + base + stored);
        QCOMPARE(count(QStringLiteral("storage.objects WHERE name = $1"), {base + stored}),
                 QStringLiteral("1"));

        // The public address survives QUrl as a view would take it, and serves the object.
        const QString url = bucket.publicUrl(path);
        // The public address must already be in the encoded form QUrl produces, so a view that
        // passes it through QUrl requests the same path.
        QCOMPARE(QString::fromUtf8(QUrl(url).toEncoded()), url);
        const Fetched got = fetch(QUrl(url));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, data);
    }

    void uploadRefusals_data()
    {
        // inject arms a one-request Storage fault through the admin endpoint. anon uploads with
        // the anonymous key instead of the service key.
        QTest::addColumn<bool>("inject");
        QTest::addColumn<bool>("anon");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("injected refusal") << true << false << 500 << "InternalError";
        QTest::newRow("anonymous key") << false << true << 403 << "AccessDenied";
    }
    void uploadRefusals()
    {
        QFETCH(bool, inject);
        QFETCH(bool, anon);
        QFETCH(int, status);
        QFETCH(QString, code);
        if (inject)
            backend().admin(QStringLiteral("faults/storage"), R"({"count":1})");
        const QString path = QStringLiteral("items/") + uniqueName(QStringLiteral("_r.png"));
        const auto error = failureOf(
            (anon ? m_anon : m_service)->storage(QStringLiteral("food-images")).upload(path, "x", "r.png"));
        QVERIFY(error);
        QVERIFY(carriesNoKey(*error));
        QCOMPARE(error->status(), status);
        QCOMPARE(error->code(), code);
        QVERIFY(!error->message().isEmpty());
        // Neither refusal stored an object at the path.
        QCOMPARE(count(QStringLiteral("storage.objects WHERE name = $1"), {path}), QStringLiteral("0"));
        // The next upload with the service key goes through.
        tavelo::waitFor(m_service->storage(QStringLiteral("food-images")).upload(path, "x", "r.png"));
    }

    // --- the backend's request log ----------------------------------------------------------

    // A second backend whose log this test reads: one line per request with the path as it
    // came in, and never a key, the signing secret or a query string.
    void requestLogShowsPathsAsSentAndNoSecret()
    {
        // The second backend gets a fresh data folder under the scratch directory and a port the
        // system picks. It starts from the empty seed and exits when its stdin closes.
        const QString dir = tavelo::test::scratchDir() + QStringLiteral("/log-backend");
        QVERIFY(QDir().mkpath(dir));
        QProcess server;
        server.start(QStringLiteral(TAVELO_LOCAL_BACKEND_BIN),
                     {QStringLiteral("--data"), dir, QStringLiteral("--port"), QStringLiteral("0"),
                      QStringLiteral("--seed"), QStringLiteral("empty"),
                      QStringLiteral("--exit-on-stdin-eof")});
        QVERIFY(server.waitForStarted(5000));
        // Stopped through stdin on every way out: killed, it would leave its database running.
        const auto stop = qScopeGuard([&server] {
            server.closeWriteChannel();
            server.waitForFinished(10000);
        });
        // Waits up to 30 seconds for the first stdout line, which is the ready line. The loop
        // stops early if the process exits.
        const QDeadlineTimer deadline(30000);
        while (!server.canReadLine() && !deadline.hasExpired() && server.state() == QProcess::Running)
            server.waitForReadyRead(200);
        QVERIFY(server.canReadLine());
        // The ready line is a JSON object holding this backend's URL and both keys. The signing
        // secret is read from the data folder, so all three can be searched for in the log.
        const QJsonObject ready = QJsonDocument::fromJson(server.readLine()).object();
        const QString serviceKey = ready.value(u"service_key").toString();
        const QString anonKey = ready.value(u"anon_key").toString();
        QFile secretFile(dir + QStringLiteral("/jwt_secret"));
        QVERIFY(secretFile.open(QIODevice::ReadOnly));
        const QByteArray secret = secretFile.readAll().trimmed();
        QVERIFY(!secret.isEmpty());

        {
            // The client lives in this block, so it and its channel go out of scope before the
            // server is told to stop.
            auto client = Client::create(QUrl(ready.value(u"url").toString()), serviceKey,
                                         ClientOptions{kRequestTimeoutMs, nullptr});
            // The filter value is sent in the query string. The log must not contain "private"
            // afterwards.
            tavelo::waitFor(client->from(QStringLiteral("orders"))
                                .select()
                                .eq(QStringLiteral("customer_name"), QStringLiteral("private value"))
                                .execute());
            // The path holds ?, +, comma, semicolon and =, and its log line below shows them
            // percent-encoded as they were sent.
            tavelo::waitFor(
                client->storage(QStringLiteral("food-images"))
                    .upload(QStringLiteral("items/1_a?b+c,d;e=f.png"), "x", QStringLiteral("p.png")));
            RealtimeChannel* channel = client->channel(QStringLiteral("orders_live")); // key in the URL
            channel->onPostgresChanges(RealtimeChannel::Event::All, QStringLiteral("public"),
                                       QStringLiteral("orders"), [](const QCborMap&) {});
            channel->subscribe();
            QTRY_COMPARE_WITH_TIMEOUT(channel->status(), RealtimeChannel::Status::Joined, 5000);
        }
        // Closing stdin asks the server to stop. Its request log is on stderr, read once it has
        // exited.
        server.closeWriteChannel();
        QVERIFY(server.waitForFinished(10000));
        const QByteArray log = server.readAllStandardError();

        QVERIFY2(!log.contains(serviceKey.toUtf8()) && !log.contains(anonKey.toUtf8()) &&
                     !log.contains(secret),
                 "the request log shows a key or the signing secret");
        QVERIFY(!log.contains("private"));
        QVERIFY(log.contains(" local-backend GET /realtime/v1/websocket (websocket) -> 101"));
        QList<QByteArray> uploads;
        for (const QByteArray& line : log.split('\n'))
            if (line.contains("local-backend POST /storage/v1/object/food-images/"))
                uploads.append(line);
        // Exactly one upload was logged, and its path reads items/1_a%3Fb%2Bc%2Cd%3Be%3Df.png: ?,
        // +, comma, ; and = each went out as its percent escape.
        QCOMPARE(uploads.size(), 1);
        QVERIFY2(uploads.first().contains(
                     " local-backend POST /storage/v1/object/food-images/items/1_a%3Fb%2Bc%2Cd%3Be%3Df.png "
                     "-> 200 ("),
                 uploads.first().constData());
    }
};

// Runs the tests under a QCoreApplication, which gives the event loop that the network replies,
// QTRY waits and coroutines need without any GUI.
QTEST_GUILESS_MAIN(TestSupabaseLive)
#include "tst_supabase_live.moc"
