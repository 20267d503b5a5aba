#pragma once

#include "pg.h"
#include "storage_core.h"

#include <QString>

namespace lb {

// Creates the schema of a new cluster and, for --seed demo, fills it from the demo data
// compiled into the binary. Runs on the start-up connection (superuser) before serving.
class Seeder {
public:
    Seeder(PgConn& conn, StorageCore& storage, QString baseUrl);

    // Applies what is missing: schema, then the demo data if this cluster was asked for it
    // when it was created. A later --seed never changes an existing cluster.
    bool ensure(const QString& requestedSeed, QString* error);

private:
    bool seedDemo(QString* error);

    PgConn& m_conn;
    StorageCore& m_storage;
    QString m_baseUrl;
};

// The public address of an object, each path segment percent-encoded.
QString publicObjectUrl(const QString& baseUrl, const QString& bucket, const QString& path);

} // namespace lb
