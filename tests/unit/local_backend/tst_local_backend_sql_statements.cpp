// A migration cut into its statements, as the migration history keeps them: semicolons inside
// strings, quoted names, comments and dollar-quoted bodies do not end a statement.
#include "sql_statements.h"

#include <QTest>

using namespace lb;

// Each row gives a script and the exact list of statements expected from it, so count, order and
// text are all checked at once.
class TestLocalBackendSqlStatements : public QObject {
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("two") << "CREATE TABLE a (x int); INSERT INTO a VALUES (1);"
                             << QStringList{"CREATE TABLE a (x int)", "INSERT INTO a VALUES (1)"};
        QTest::newRow("no final semicolon") << "SELECT 1" << QStringList{"SELECT 1"};
        // Statements are trimmed, and the empty ones that ";;" or a trailing ";" leave behind are
        // dropped; the next row shows that a script of nothing else gives an empty list.
        QTest::newRow("space trimmed, empty ones left out") << "  SELECT 1 ;\n\n ;; SELECT 2  ;  \n"
                                                            << QStringList{"SELECT 1", "SELECT 2"};
        QTest::newRow("nothing") << " ;\n;" << QStringList{};
        QTest::newRow("string") << "SELECT 'a;b'; SELECT 2" << QStringList{"SELECT 'a;b'", "SELECT 2"};
        QTest::newRow("doubled quote in a string")
            << "SELECT 'it''s; fine'; SELECT 2" << QStringList{"SELECT 'it''s; fine'", "SELECT 2"};
        // In a plain string a backslash is an ordinary character, so 'a\' closes at its second
        // quote and the ";" after it ends the statement.
        QTest::newRow("backslash ends nothing in a plain string")
            << "SELECT 'a\\'; SELECT 2" << QStringList{"SELECT 'a\\'", "SELECT 2"};
        // In an E string a backslash escapes the quote after it, so the string runs on past ";b"
        // to the next quote.
        QTest::newRow("escaped quote in an E string")
            << "SELECT E'a\\';b'; SELECT 2" << QStringList{"SELECT E'a\\';b'", "SELECT 2"};
        // The E only counts as its own word: "some'" ends in an e but opens a plain string.
        QTest::newRow("e at the end of a word is no E string")
            << "SELECT some'a\\'; SELECT 2" << QStringList{"SELECT some'a\\'", "SELECT 2"};
        QTest::newRow("quoted name") << "CREATE TABLE \"a;b\" (x int); SELECT 1"
                                     << QStringList{"CREATE TABLE \"a;b\" (x int)", "SELECT 1"};
        // A line comment after a semicolon starts the next statement, and the semicolons inside it
        // end nothing.
        QTest::newRow("line comment, kept with the next statement")
            << "SELECT 1; -- one; two\nSELECT 2;" << QStringList{"SELECT 1", "-- one; two\nSELECT 2"};
        // A comment alone at the end still becomes a statement, keeping the semicolon it holds.
        QTest::newRow("comment at the end") << "SELECT 1; -- done;" << QStringList{"SELECT 1", "-- done;"};
        QTest::newRow("nested block comments") << "/* a; /* b; */ c; */ SELECT 1; SELECT 2"
                                               << QStringList{"/* a; /* b; */ c; */ SELECT 1", "SELECT 2"};
        QTest::newRow("function body")
            << "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql; SELECT 2"
            << QStringList{"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql",
                           "SELECT 2"};
        // A dollar quote closes only on the same tag, so "$$x;$$" inside "$body$" is plain text.
        QTest::newRow("tagged body holding $$")
            << "DO $body$ BEGIN PERFORM $$x;$$; END $body$; SELECT 2"
            << QStringList{"DO $body$ BEGIN PERFORM $$x;$$; END $body$", "SELECT 2"};
        // Inside a dollar-quoted body, quotes and comment markers are ordinary characters.
        QTest::newRow("quotes inside a body")
            << "DO $$ BEGIN RAISE NOTICE 'it''s; -- /*'; END $$; SELECT 2"
            << QStringList{"DO $$ BEGIN RAISE NOTICE 'it''s; -- /*'; END $$", "SELECT 2"};
        // A dollar followed by digits is a parameter and opens no quote.
        QTest::newRow("parameters are no quotes")
            << "PREPARE p AS SELECT $1, $2; EXECUTE p(1, 2)"
            << QStringList{"PREPARE p AS SELECT $1, $2", "EXECUTE p(1, 2)"};
        // A dollar inside a name is part of that name and opens no quote.
        QTest::newRow("dollars inside a name")
            << "SELECT a$b$c; SELECT 2" << QStringList{"SELECT a$b$c", "SELECT 2"};
        // An unclosed string, body or comment runs to the end of the script and makes a single
        // statement instead of an error.
        QTest::newRow("unclosed string runs to the end")
            << "SELECT 'abc; SELECT 2" << QStringList{"SELECT 'abc; SELECT 2"};
        QTest::newRow("unclosed body runs to the end")
            << "DO $$ BEGIN; SELECT 1" << QStringList{"DO $$ BEGIN; SELECT 1"};
        QTest::newRow("unclosed comment runs to the end")
            << "/* a; SELECT 1" << QStringList{"/* a; SELECT 1"};
        QTest::newRow("Arabic text") << "INSERT INTO t VALUES ('مرحبا; عالم'); SELECT 2"
                                     << QStringList{"INSERT INTO t VALUES ('مرحبا; عالم')", "SELECT 2"};
    }
    void split()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        // The whole list is compared, so a missing, extra or reordered statement fails the row.
        QCOMPARE(splitSqlStatements(script), statements);
    }
};

QTEST_GUILESS_MAIN(TestLocalBackendSqlStatements)
#include "tst_local_backend_sql_statements.moc"
