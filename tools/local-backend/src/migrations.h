#pragma once

#include "pg.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace lb {

// The role migrations run as: it stands in for a hosted project's "postgres" role, which is
// not a superuser.
inline QString migrationRole()
{
    return QStringLiteral("project_admin");
}

// A migration's file name, <version>_<name>.sql, as the Supabase command line tool names them.
struct MigrationName {
    QByteArray version;
    QString name;
};
// Nothing for a file that is not a migration.
std::optional<MigrationName> parseMigrationName(const QString& fileName);

// The statements as a text[] literal, the form schema_migrations keeps them in.
QByteArray statementsArray(const QStringList& statements);

// Applies the project's migrations compiled into the binary (:/migrations, in name order) that
// supabase_migrations.schema_migrations does not list yet, each in its own transaction as
// migrationRole(), and records each as the command line tool does. Stops at the first that
// fails: "migration X.sql failed: …".
bool applyMigrations(PgConn& superuser, QString* error);

} // namespace lb
