#pragma once

#include "pg.h"

#include <QString>
#include <sys/types.h>

class QProcess;

namespace lb {

// A private PostgreSQL 15 cluster in DIR/pgdata with its socket in DIR and no TCP port.
// Started as the postgres user when we run as root, in its own session so a terminal's
// Ctrl-C reaches only us, and tied to our life with a parent-death signal.
class Cluster {
public:
    explicit Cluster(QString dir);
    ~Cluster();
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    // Creates DIR with safe permissions and runs initdb when there is no cluster yet.
    bool prepare(QString* error);
    bool start(QString* error);
    void stop();

    bool createdNow() const { return m_created; }
    PgAddress address() const;
    static QString superuser() { return QStringLiteral("postgres"); }

private:
    bool runAs(QProcess& proc);
    bool postmasterReady() const;
    QString binary(const char* name) const;

    QString m_dir;
    QString m_pgdata;
    QString m_binDir;
    bool m_asRoot = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_created = false;
    QProcess* m_postgres = nullptr;
};

} // namespace lb
