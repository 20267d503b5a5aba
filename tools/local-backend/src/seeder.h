#pragma once

#include "pg.h"
#include "storage_core.h"

#include <QString>

namespace lb {

// Makes a new cluster what a hosted project is before any migration (the platform files,
// in one transaction), applies the project's migrations not applied yet (each in its own
// transaction, as the project owner, recorded as the Supabase command line tool records
// them) and, for --seed demo, fills it from the demo data. Everything is compiled into the
// binary. Runs on the start-up connection (superuser) before serving.
class Seeder {
public:
    Seeder(PgConn& conn, StorageCore& storage, QString baseUrl);

    // Applies what is missing: platform, migrations, then the demo data if this cluster was
    // asked for it when it was created. A later --seed never changes an existing cluster.
    bool ensure(const QString& requestedSeed, QString* error);

private:
    bool applyPlatform(const QString& requestedSeed, QString* error);

    PgConn& m_conn;
    StorageCore& m_storage;
    QString m_baseUrl;
};

} // namespace lb
