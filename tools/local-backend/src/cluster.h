#pragma once

#include "pg.h"

#include <QString>
#include <functional>
#include <sys/types.h>

class QProcess;

namespace lb {

// A private PostgreSQL 15 cluster in DIR/pgdata with its socket in DIR and no TCP port.
// Started as the postgres user when we run as root, in its own session so a terminal's
// Ctrl-C reaches only us, and tied to our life with a parent-death signal.
class Cluster {
public:
    explicit Cluster(QString dir, bool fastUnsafe = false);
    ~Cluster();
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    // Creates DIR with safe permissions, locks it against a second server and runs initdb
    // when there is no cluster yet.
    bool prepare(QString* error);
    bool start(QString* error);
    void stop();
    // Called (on the event loop) when postgres exits without being asked to.
    void setOnUnexpectedExit(std::function<void()> f) { m_onUnexpectedExit = std::move(f); }

    bool createdNow() const { return m_created; }
    PgAddress address() const;
    static QString superuser() { return QStringLiteral("postgres"); }

private:
    bool runAs(QProcess& proc);
    bool postmasterReady() const;
    QString binary(const char* name) const;

    bool takeLock(QString* error);

    QString m_dir;
    QString m_pgdata;
    QString m_binDir;
    bool m_asRoot = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_created = false;
    bool m_fastUnsafe = false;
    int m_lockFd = -1;
    QProcess* m_postgres = nullptr;
    std::function<void()> m_onUnexpectedExit;
};

} // namespace lb
