// PostgREST's errors as the local backend answers them: PostgreSQL's SQLSTATEs mapped to HTTP
// statuses, and the body every client parses.
#include "catalog_fixture.h"
#include "rest_error.h"

#include <QTest>

using namespace lb;

// Each slot is a Qt Test case, and each `_data` slot feeds rows to the slot of the same name
// without that suffix, which reads them with QFETCH by column name.
class TestLocalBackendRestErrors : public QObject {
    Q_OBJECT

private slots:
    // Rows give a SQLSTATE, whether the caller is anonymous, and the expected HTTP status. `anon`
    // is true in only two rows: 42501, where it turns 403 into 401, and 42703, which still expects
    // 400.
    void statusOfSqlstate_data()
    {
        QTest::addColumn<QByteArray>("sqlstate");
        QTest::addColumn<bool>("anon");
        QTest::addColumn<int>("status");
        QTest::newRow("insufficient privilege, anon") << QByteArray("42501") << true << 401;
        QTest::newRow("insufficient privilege, signed in") << QByteArray("42501") << false << 403;
        QTest::newRow("foreign key") << QByteArray("23503") << false << 409;
        QTest::newRow("unique") << QByteArray("23505") << false << 409;
        QTest::newRow("check constraint") << QByteArray("23514") << false << 400;
        QTest::newRow("undefined table") << QByteArray("42P01") << false << 404;
        QTest::newRow("undefined function") << QByteArray("42883") << false << 404;
        QTest::newRow("read-only transaction") << QByteArray("25006") << false << 405;
        // 25006 and 25P02 share class 25, yet only the read-only case expects 405, so the mapping
        // cannot go by the two-character class alone.
        QTest::newRow("other transaction state") << QByteArray("25P02") << false << 500;
        QTest::newRow("raise exception") << QByteArray("P0001") << false << 400;
        // P0001 and P0002 share a class too, but expect 400 and 500.
        QTest::newRow("no data found") << QByteArray("P0002") << false << 500;
        QTest::newRow("connection") << QByteArray("08006") << false << 503;
        QTest::newRow("too many connections") << QByteArray("53300") << false << 503;
        QTest::newRow("invalid grantor") << QByteArray("0L000") << false << 403;
        QTest::newRow("invalid role") << QByteArray("0P000") << false << 403;
        QTest::newRow("invalid authorization") << QByteArray("28P01") << false << 403;
        QTest::newRow("triggered action") << QByteArray("09000") << false << 500;
        QTest::newRow("invalid cursor") << QByteArray("2D000") << false << 500;
        QTest::newRow("external routine") << QByteArray("38000") << false << 500;
        QTest::newRow("external routine invocation") << QByteArray("39000") << false << 500;
        QTest::newRow("savepoint") << QByteArray("3B000") << false << 500;
        QTest::newRow("serialization") << QByteArray("40001") << false << 500;
        QTest::newRow("program limit") << QByteArray("54001") << false << 500;
        QTest::newRow("lock not available") << QByteArray("55P03") << false << 500;
        QTest::newRow("statement timeout") << QByteArray("57014") << false << 500;
        QTest::newRow("system error") << QByteArray("58030") << false << 500;
        QTest::newRow("configuration file") << QByteArray("F0000") << false << 500;
        QTest::newRow("foreign data wrapper") << QByteArray("HV000") << false << 500;
        QTest::newRow("internal") << QByteArray("XX000") << false << 500;
        // 42P17 expects 500, while the other class-42 rows expect 400, 403 or 404, so this code
        // has to be matched in full.
        QTest::newRow("infinite recursion in a policy") << QByteArray("42P17") << false << 500;
        QTest::newRow("bad text") << QByteArray("22P02") << false << 400;
        QTest::newRow("undefined column") << QByteArray("42703") << true << 400;
    }
    void statusOfSqlstate()
    {
        QFETCH(QByteArray, sqlstate);
        QFETCH(bool, anon);
        QFETCH(int, status);
        // Details and hint stay empty here, and the test checks that the SQLSTATE and message pass
        // through unchanged beside the mapped status.
        const ApiError e = apiErrorFromPg(PgError{sqlstate, QStringLiteral("what went wrong"), {}, {}}, anon);
        QCOMPARE(e.status, status);
        QCOMPARE(e.code, sqlstate);
        QCOMPARE(e.message, QStringLiteral("what went wrong"));
    }

    void detailAndHintPassedOn()
    {
        const ApiError e =
            apiErrorFromPg(PgError{"23505", QStringLiteral("duplicate key"),
                                   QStringLiteral("Key (id)=(1) exists."), QStringLiteral("Try another.")},
                           false);
        // `describe` joins status and code, then the message, details and a `hint:`-prefixed hint
        // with " | " between them. For example, 23505 maps to 409 and leads the line.
        QCOMPARE(describe(e), "409 23505: duplicate key | Key (id)=(1) exists. | hint: Try another.");
    }

    // No SQLSTATE: the connection itself failed. PostgREST says so and keeps the reason in details.
    void lostConnection()
    {
        // With no SQLSTATE, `anon` being true does not produce 401. The code becomes PGRST001, the
        // message becomes a fixed text, and the driver's message moves into details.
        const ApiError e =
            apiErrorFromPg(PgError{{}, QStringLiteral("server closed the connection"), {}, {}}, true);
        QCOMPARE(describe(e),
                 "503 PGRST001: Database client error. Retrying the connection. | server closed the "
                 "connection");
    }

    // Rows give details and hint, each either null or set, and the exact JSON body expected.
    void body_data()
    {
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QByteArray>("body");
        // Null QStrings come out as JSON null, and the quotes inside the message are escaped as
        // `\"`.
        QTest::newRow("nulls for what is missing")
            << QString() << QString()
            << QByteArray("{\"code\":\"PGRST100\",\"details\":null,\"hint\":null,\"message\":\"bad "
                          "\\\"select\\\"\"}");
        // The newline is escaped as `\n`, but the non-ASCII hint is written as raw UTF-8, which is
        // why the expected QString is converted with `toUtf8`.
        QTest::newRow("all, escaped")
            << QStringLiteral("line\nbreak") << QStringLiteral("تلميح")
            << QStringLiteral(
                   "{\"code\":\"PGRST100\",\"details\":\"line\\nbreak\",\"hint\":\"تلميح\",\"message\":"
                   "\"bad \\\"select\\\"\"}")
                   .toUtf8();
    }
    // Keys in PostgREST's order; clients read "code" and "message" from it.
    void body()
    {
        QFETCH(QString, details);
        QFETCH(QString, hint);
        QFETCH(QByteArray, body);
        // `queryError` sets code PGRST100 with the given message and details. A hint is set only
        // when the row has one, so the first row checks the hint `queryError` leaves, which must
        // serialize as null.
        ApiError e = queryError(QStringLiteral("bad \"select\""), details);
        if (!hint.isNull())
            e.hint = hint;
        // The bodies are compared byte for byte, so both the key order and the escaping must match
        // exactly.
        QCOMPARE(e.body(), body);
    }
};

// Runs the tests without a GUI application object. The moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestLocalBackendRestErrors)
#include "tst_local_backend_rest_errors.moc"
