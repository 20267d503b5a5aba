// The project's migrations as the local backend carries and records them: file names, the
// history's text[] of statements, and the files compiled into it (the migrations, the platform
// SQL, the demo data and its pictures), which a library must hand on to whatever links it.
#include "migrations.h"
#include "resources.h"
#include "sql_statements.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lb;

namespace {

// Lists only files ending in lower-case .sql, sorted by name, so the result compares in order with
// the resource listing.
QStringList sqlFiles(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
}

// An unreadable file gives an empty array, which then fails the byte comparison against a
// compiled-in file that has content.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestLocalBackendMigrations : public QObject {
    Q_OBJECT

private slots:
    // The read column joins version and name with a space, so an empty name leaves a trailing
    // space: 123_.sql reads as "123 ".
    void name_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("read"); // version and name, or "none"
        QTest::newRow("migration") << "20261214120000_tavelo_console.sql"
                                   << "20261214120000 tavelo_console";
        QTest::newRow("underscores in the name") << "20261215_order_records_pages.sql"
                                                 << "20261215 order_records_pages";
        QTest::newRow("short version") << "1_a.sql"
                                       << "1 a";
        QTest::newRow("empty name") << "123_.sql"
                                    << "123 ";
        // The version is the digits before the first underscore. No digits, a letter in front, or
        // a dash in place of the underscore each read as none.
        QTest::newRow("no version") << "_setup.sql"
                                    << "none";
        QTest::newRow("version not a number") << "v1_setup.sql"
                                              << "none";
        QTest::newRow("dash") << "20261214-setup.sql"
                              << "none";
        // Only the exact ending .sql counts, so .sql.bak and .SQL are both refused.
        QTest::newRow("other extension") << "20261214_setup.sql.bak"
                                         << "none";
        QTest::newRow("upper-case extension") << "20261214_setup.SQL"
                                              << "none";
        QTest::newRow("readme") << "README.md"
                                << "none";
    }
    void name()
    {
        QFETCH(QString, file);
        QFETCH(QString, read);
        const std::optional<MigrationName> m = parseMigrationName(file);
        QCOMPARE(m ? QString::fromUtf8(m->version) + QLatin1Char(' ') + m->name : QStringLiteral("none"),
                 read);
    }

    // The literal is PostgreSQL array text. Each statement sits in double quotes, and a double
    // quote or backslash inside it is escaped by a backslash, so the one backslash in a\b becomes
    // two. An empty list is {}.
    void statementsArray_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("none") << QStringList{} << QByteArray("{}");
        QTest::newRow("plain") << QStringList{"SELECT 1", "SELECT 2"}
                               << QByteArray("{\"SELECT 1\",\"SELECT 2\"}");
        QTest::newRow("quotes and backslashes") << QStringList{"COMMENT ON TABLE \"t\" IS 'a\\b'"}
                                                << QByteArray("{\"COMMENT ON TABLE \\\"t\\\" IS 'a\\\\b'\"}");
        // Braces and commas inside a quoted element need no escape, and Arabic text passes through
        // as UTF-8.
        QTest::newRow("braces, commas, Arabic") << QStringList{"SELECT '{a,b}', 'مرحبا'"}
                                                << QStringLiteral("{\"SELECT '{a,b}', 'مرحبا'\"}").toUtf8();
    }
    void statementsArray()
    {
        QFETCH(QStringList, statements);
        QFETCH(QByteArray, literal);
        QCOMPARE(lb::statementsArray(statements), literal);
    }

    // Every file of supabase/migrations, byte for byte, each named as a migration: a misnamed
    // one would be skipped at start without anyone noticing.
    void migrationsCompiledIn()
    {
        // TAVELO_SOURCE_DIR is a string literal from the build, joined to the path at compile
        // time.
        const QString source = QStringLiteral(TAVELO_SOURCE_DIR "/supabase/migrations");
        const QStringList files = sqlFiles(source);
        QVERIFY(!files.isEmpty());
        // The resource folder must hold exactly the names of the source folder, in the same order,
        // no more and no fewer.
        QCOMPARE(QDir(QStringLiteral(":/migrations")).entryList(QDir::Files, QDir::Name), files);
        for (const QString& file : files) {
            QVERIFY2(parseMigrationName(file), qPrintable(file));
            QCOMPARE(readResource(QStringLiteral(":/migrations/") + file),
                     fileBytes(source + QLatin1Char('/') + file));
        }
    }

    // The project's own functions survive the cut whole: no statement ends inside a body.
    void migrationsSplitWhole()
    {
        // Dollar-quoted bodies open and close with $$, so an odd count within one statement means
        // the splitter cut a function body. A whole CREATE FUNCTION ... AS $$ ... $$ has two.
        for (const QString& file : QDir(QStringLiteral(":/migrations")).entryList(QDir::Files)) {
            const QStringList statements =
                splitSqlStatements(QString::fromUtf8(readResource(QStringLiteral(":/migrations/") + file)));
            QVERIFY2(!statements.isEmpty(), qPrintable(file));
            for (const QString& st : statements)
                QVERIFY2(st.count(QStringLiteral("$$")) % 2 == 0,
                         qPrintable(file + QStringLiteral(": ") + st));
        }
    }

    // Only the file names are compared here, not their bytes.
    void platformCompiledIn()
    {
        const QString source = QStringLiteral(TAVELO_SOURCE_DIR "/tools/local-backend/sql/platform");
        const QStringList files = sqlFiles(source);
        QVERIFY(!files.isEmpty());
        QCOMPARE(sqlFiles(QStringLiteral(":/sql/platform")), files);
    }

    // Every picture the demo menu and offer name is there, or seeding stops half way.
    void demoDataCompiledIn()
    {
        const QJsonObject demo =
            QJsonDocument::fromJson(readResource(QStringLiteral(":/demo/demo.json"))).object();
        const QJsonArray menu = demo.value(QStringLiteral("menu")).toArray();
        QVERIFY(!menu.isEmpty());
        // The offer's picture is checked unconditionally; menu pictures are checked only where an
        // item names one.
        QStringList pictures{
            demo.value(QStringLiteral("offer")).toObject().value(QStringLiteral("image")).toString()};
        for (const auto& item : menu) {
            const QString image = item.toObject().value(QStringLiteral("image")).toString();
            if (!image.isEmpty())
                pictures << image;
        }
        // Empty bytes from readResource count as a missing picture, which the failure message
        // names.
        for (const QString& picture : pictures)
            QVERIFY2(!readResource(QStringLiteral(":/demo/images/") + picture).isEmpty(),
                     qPrintable(picture));
    }
};

QTEST_GUILESS_MAIN(TestLocalBackendMigrations)
#include "tst_local_backend_migrations.moc"
