/*
 * Brings the database up to date with the SQL migrations built into the binary. The files are
 * taken in name order. A file whose name is not of the form <digits>_<name>.sql is logged and
 * skipped. A version already listed in schema_migrations is left alone. Each new file is run
 * inside one transaction, together with its record row, so either both are kept or neither is. The
 * first failure rolls back and ends the run with an error.
 */
#include "migrations.h"

#include "log.h"
#include "resources.h"
#include "sql_statements.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

namespace lb {

std::optional<MigrationName> parseMigrationName(const QString& fileName)
{
    // [0-9]+ ends at the first character that is not a digit. So "12_add_orders.sql" gives version
    // "12" and name "add_orders", while "init.sql" does not match at all.
    static const QRegularExpression form(QStringLiteral("^([0-9]+)_(.*)\\.sql$"));
    const QRegularExpressionMatch m = form.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    return MigrationName{m.captured(1).toUtf8(), m.captured(2)};
}

QByteArray statementsArray(const QStringList& statements)
{
    QStringList elements;
    // st is taken by value so that it can be escaped in place. Backslashes are doubled first and
    // quotes escaped after that, so the backslash added before a quote is not doubled again.
    for (QString st : statements) // each a quoted element
        elements << QLatin1Char('"') +
                        st.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                            .replace(QLatin1Char('"'), QLatin1String("\\\"")) +
                        QLatin1Char('"');
    // Builds the literal: the two statements a"b and c give {"a\"b","c"}, which $3::text[] reads
    // back as the original strings.
    return (QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8();
}

bool applyMigrations(PgConn& conn, QString* error)
{
    const QDir dir(QStringLiteral(":/migrations"));
    // QDir::Name sorts the files by name, so migrations run in the string order of their file
    // names.
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
        const std::optional<MigrationName> migration = parseMigrationName(file);
        if (!migration) {
            logLine(QStringLiteral("skipped %1: not named <version>_<name>.sql").arg(file));
            continue;
        }
        const QByteArray& version = migration->version;
        // The version is passed as a parameter, and a row found for it means this migration was
        // already applied.
        PgResult done = conn.execParams(
            "SELECT 1 FROM supabase_migrations.schema_migrations WHERE version = $1", {version});
        if (!done.ok()) {
            *error = done.error(conn.raw()).message;
            return false;
        }
        // A version that is already recorded is skipped, which makes it safe to run this again on
        // every start.
        if (done.rows() > 0)
            continue;
        const QByteArray script = readResource(dir.filePath(file));
        // The split statements are only stored in the record. What runs at the later step is the
        // whole script, in one call.
        const QByteArray statements = statementsArray(splitSqlStatements(QString::fromUtf8(script)));
        QElapsedTimer clock;
        clock.start();
        std::optional<PgError> e = conn.run("BEGIN");
        if (!e)
            e = conn.run("INSERT INTO supabase_migrations.schema_migrations (version, name, statements) "
                         "VALUES ($1, $2, $3::text[])",
                         {version, migration->name.toUtf8(), statements});
        // As the project owner, not as superuser: what fails here would fail on a hosted project.
        // Its "already exists, skipping" notices are what makes it safe to run again; only
        // warnings go to the log.
        if (!e)
            e = conn.run(
                "SELECT set_config('role', $1, true), set_config('client_min_messages', 'warning', true)",
                {migrationRole().toUtf8()});
        if (!e)
            e = conn.run(script.constData());
        if (!e)
            e = conn.run("COMMIT");
        if (e) {
            // After any failed step this ROLLBACK undoes the record row and everything the script
            // changed. Its own result is ignored.
            conn.run("ROLLBACK");
            *error = QStringLiteral("migration %1 failed: %2").arg(file, e->message);
            return false;
        }
        // Each applied migration is logged with the time from BEGIN to COMMIT.
        logLine(QStringLiteral("migration %1 applied in %2 ms").arg(file).arg(clock.elapsed()));
    }
    return true;
}

} // namespace lb
