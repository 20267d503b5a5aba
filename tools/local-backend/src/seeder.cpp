#include "seeder.h"

#include "demo_data.h"
#include "log.h"
#include "migrations.h"
#include "resources.h"

#include <QDir>
#include <QFileInfo>

namespace lb {

namespace {

// The layout of a data folder: "1" had one schema file, "2" the platform files and
// migrations.
constexpr char kLayout[] = "2";

} // namespace

Seeder::Seeder(PgConn& conn, StorageCore& storage, QString baseUrl)
    : m_conn(conn), m_storage(storage), m_baseUrl(std::move(baseUrl))
{
}

bool Seeder::ensure(const QString& requestedSeed, QString* error)
{
    PgResult r = m_conn.exec("SELECT to_regclass('_local.meta') IS NOT NULL");
    if (!r.ok()) {
        *error = r.error(m_conn.raw()).message;
        return false;
    }
    if (r.bytes(0, 0) == "t") {
        PgResult layout = m_conn.exec("SELECT (SELECT value FROM _local.meta WHERE key = 'schema_version'), "
                                      "current_setting('data_directory')");
        if (!layout.ok()) {
            *error = layout.error(m_conn.raw()).message;
            return false;
        }
        if (layout.text(0, 0) != QLatin1String(kLayout)) {
            // The first layout had its own schema file and no migrations; converting it would
            // be guesswork, and a new folder costs a second.
            *error = QStringLiteral("%1 was made by an older version of the local backend; remove it or use "
                                    "another folder")
                         .arg(QFileInfo(layout.text(0, 1)).absolutePath());
            return false;
        }
        // Granted by the platform files since migrations add extensions; folders made before.
        if (auto e = m_conn.run("GRANT CREATE ON SCHEMA extensions TO project_admin")) {
            *error = e->message;
            return false;
        }
        // The buckets' upload limits, which a hosted project has and folders made before lack.
        if (auto e =
                m_conn.run("ALTER TABLE storage.buckets ADD COLUMN IF NOT EXISTS file_size_limit bigint, "
                           "ADD COLUMN IF NOT EXISTS allowed_mime_types text[]")) {
            *error = e->message;
            return false;
        }
    } else if (!applyPlatform(requestedSeed, error)) {
        return false;
    }
    if (!applyMigrations(m_conn, error))
        return false;

    PgResult state = m_conn.exec("SELECT (SELECT value FROM _local.meta WHERE key = 'seed_wanted'), "
                                 "(SELECT value FROM _local.meta WHERE key = 'seeded')");
    if (!state.ok()) {
        *error = state.error(m_conn.raw()).message;
        return false;
    }
    if (!state.isNull(0, 1))
        return true; // already done
    const QString wanted = state.text(0, 0);
    if (wanted == QLatin1String("demo") && !seedDemoData(m_conn, m_storage, m_baseUrl, error))
        return false;
    if (auto e =
            m_conn.run("INSERT INTO _local.meta (key, value) VALUES ('seeded', $1)", {wanted.toUtf8()})) {
        *error = e->message;
        return false;
    }
    return true;
}

bool Seeder::applyPlatform(const QString& requestedSeed, QString* error)
{
    // The publication's warning that wal_level is not logical is expected: changes come from
    // triggers here.
    if (auto e = m_conn.run("BEGIN; SET LOCAL client_min_messages = error")) {
        *error = e->message;
        return false;
    }
    const QDir dir(QStringLiteral(":/sql/platform"));
    for (const QString& name : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        // Several statements in one simple query, inside the one transaction.
        if (auto e = m_conn.run(readResource(dir.filePath(name)).constData())) {
            m_conn.run("ROLLBACK");
            *error = QStringLiteral("platform file %1: %2").arg(name, e->message);
            return false;
        }
    }
    // Our own bookkeeping, and the migration history as the command line tool keeps it.
    auto e = m_conn.run("CREATE SCHEMA _local; "
                        "CREATE TABLE _local.meta (key text PRIMARY KEY, value text NOT NULL); "
                        "CREATE SCHEMA supabase_migrations; "
                        "CREATE TABLE supabase_migrations.schema_migrations "
                        "(version text PRIMARY KEY, statements text[], name text)");
    if (!e)
        e = m_conn.run(
            "INSERT INTO _local.meta (key, value) VALUES ('schema_version', $1), ('seed_wanted', $2)",
            {QByteArray(kLayout), requestedSeed.toUtf8()});
    if (!e)
        e = m_conn.run("COMMIT");
    if (e) {
        m_conn.run("ROLLBACK");
        *error = QStringLiteral("platform: %1").arg(e->message);
        return false;
    }
    logLine(QStringLiteral("platform schemas created (seed: %1)").arg(requestedSeed));
    return true;
}

} // namespace lb
