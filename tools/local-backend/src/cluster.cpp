#include "cluster.h"

#include "log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lb {

namespace {
constexpr int kPort = 5432; // only names the socket file inside DIR
constexpr const char* kDefaultBinDir = "/usr/lib/postgresql/15/bin";
} // namespace

Cluster::Cluster(QString dir, bool fastUnsafe)
    : m_dir(QDir(dir).absolutePath()), m_pgdata(m_dir + QStringLiteral("/pgdata")), m_fastUnsafe(fastUnsafe)
{
    const QByteArray env = qgetenv("TAVELO_PG_BINDIR");
    m_binDir = env.isEmpty() ? QString::fromLatin1(kDefaultBinDir) : QString::fromLocal8Bit(env);
}

Cluster::~Cluster()
{
    stop();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool Cluster::takeLock(QString* error)
{
    // Held for our whole life (the kernel lets go when we exit, however that happens), so a
    // second server on the same folder cannot talk to our cluster as if it were its own.
    const QByteArray path = QFile::encodeName(m_dir + QStringLiteral("/local-backend.lock"));
    m_lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        *error = QStringLiteral("cannot create %1").arg(QFile::decodeName(path));
        return false;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        char buf[32] = {};
        const ssize_t n = ::pread(m_lockFd, buf, sizeof buf - 1, 0);
        const QByteArray pid = n > 0 ? QByteArray(buf, int(n)).trimmed() : QByteArray("?");
        ::close(m_lockFd);
        m_lockFd = -1;
        *error = QStringLiteral("%1 is in use by another local backend (pid %2); stop it first or use "
                                "another folder")
                     .arg(m_dir, QString::fromLatin1(pid));
        return false;
    }
    const QByteArray pid = QByteArray::number(::getpid()) + '\n';
    if (::ftruncate(m_lockFd, 0) != 0 || ::pwrite(m_lockFd, pid.constData(), size_t(pid.size()), 0) < 0) {
        // The lock holds without the pid; it only makes the message above clearer.
    }
    return true;
}

PgAddress Cluster::address() const
{
    PgAddress a;
    a.socketDir = m_dir;
    a.port = kPort;
    return a;
}

QString Cluster::binary(const char* name) const
{
    const QString path = m_binDir + QLatin1Char('/') + QLatin1String(name);
    if (QFileInfo(path).isExecutable())
        return path;
    return QStandardPaths::findExecutable(QLatin1String(name));
}

bool Cluster::runAs(QProcess& proc)
{
    const bool asRoot = m_asRoot;
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    const pid_t parent = ::getpid();
    proc.setChildProcessModifier([asRoot, uid, gid, parent] {
        ::setsid();
        if (asRoot) {
            if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        }
        // Fast shutdown of the cluster if we die without stopping it.
        ::prctl(PR_SET_PDEATHSIG, SIGINT);
        if (::getppid() != parent)
            ::_exit(1);
    });
    return true;
}

bool Cluster::prepare(QString* error)
{
    m_asRoot = ::geteuid() == 0;
    if (m_asRoot) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) {
            *error = QStringLiteral("running as root needs a 'postgres' user to own the database");
            return false;
        }
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
    }
    if (binary("initdb").isEmpty() || binary("postgres").isEmpty()) {
        *error =
            QStringLiteral("PostgreSQL 15 programs not found in %1 (set TAVELO_PG_BINDIR)").arg(m_binDir);
        return false;
    }

    QDir dir(m_dir);
    if (dir.exists()) {
        // Refuse to take over a folder that holds something else.
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const bool ours = entries.isEmpty() || entries.contains(QStringLiteral("jwt_secret")) ||
                          entries.contains(QStringLiteral("pgdata")) ||
                          entries.contains(QStringLiteral("local-backend.lock"));
        if (!ours) {
            *error = QStringLiteral("%1 is not empty and holds no local backend data").arg(m_dir);
            return false;
        }
    } else if (!QDir().mkpath(m_dir)) {
        *error = QStringLiteral("cannot create %1").arg(m_dir);
        return false;
    }
    // Only we (and, as root, the postgres group, which needs the socket folder) may enter.
    const QByteArray native = QFile::encodeName(m_dir);
    if (m_asRoot) {
        if (::chown(native.constData(), 0, m_gid) != 0 || ::chmod(native.constData(), 0770) != 0) {
            *error = QStringLiteral("cannot set the owner of %1").arg(m_dir);
            return false;
        }
    } else if (::chmod(native.constData(), 0700) != 0) {
        *error = QStringLiteral("cannot set the permissions of %1").arg(m_dir);
        return false;
    }
    if (!takeLock(error))
        return false;

    if (QFileInfo::exists(m_pgdata + QStringLiteral("/PG_VERSION")))
        return true;
    if (QFileInfo::exists(m_pgdata)) {
        // A half-made cluster from an interrupted first start.
        QDir(m_pgdata).removeRecursively();
    }
    QProcess initdb;
    runAs(initdb);
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    QStringList initArgs{QStringLiteral("-D"),
                         m_pgdata,
                         QStringLiteral("-U"),
                         superuser(),
                         QStringLiteral("-A"),
                         QStringLiteral("trust"),
                         QStringLiteral("-E"),
                         QStringLiteral("UTF8"),
                         QStringLiteral("--locale=C.UTF-8"),
                         QStringLiteral("--no-instructions")};
    if (m_fastUnsafe)
        initArgs << QStringLiteral("--no-sync");
    initdb.start(binary("initdb"), initArgs);
    if (!initdb.waitForFinished(120'000) || initdb.exitStatus() != QProcess::NormalExit ||
        initdb.exitCode() != 0) {
        *error = QStringLiteral("initdb failed (the postgres user must be able to reach %1): %2")
                     .arg(m_dir, QString::fromLocal8Bit(initdb.readAll()).trimmed());
        return false;
    }
    m_created = true;
    return true;
}

bool Cluster::start(QString* error)
{
    delete m_postgres;
    m_postgres = new QProcess();
    runAs(*m_postgres);
    // Its messages go through our log (which never blocks); nothing of it may reach stdout.
    m_postgres->setProcessChannelMode(QProcess::SeparateChannels);
    m_postgres->setStandardOutputFile(QProcess::nullDevice());
    QProcess* proc = m_postgres;
    QObject::connect(proc, &QProcess::readyReadStandardError, proc, [proc] {
        for (const QByteArray& line : proc->readAllStandardError().split('\n')) {
            if (!line.trimmed().isEmpty())
                logLine(QStringLiteral("postgres: %1").arg(QString::fromUtf8(line)));
        }
    });
    QStringList durability;
    if (m_fastUnsafe) {
        // Tests: nothing needs to survive a crash of the machine.
        durability = {QStringLiteral("-c"), QStringLiteral("fsync=off"),
                      QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"),
                      QStringLiteral("-c"), QStringLiteral("full_page_writes=off")};
    }
    m_postgres->start(binary("postgres"),
                      QStringList{QStringLiteral("-D"), m_pgdata, QStringLiteral("-k"), m_dir,
                                  QStringLiteral("-p"), QString::number(kPort), QStringLiteral("-c"),
                                  QStringLiteral("listen_addresses="), QStringLiteral("-c"),
                                  QStringLiteral("unix_socket_permissions=0770")} +
                          durability +
                          QStringList{QStringLiteral("-c"), QStringLiteral("TimeZone=UTC"),
                                      QStringLiteral("-c"), QStringLiteral("log_timezone=UTC"),
                                      QStringLiteral("-c"), QStringLiteral("log_min_messages=fatal"),
                                      QStringLiteral("-c"), QStringLiteral("log_checkpoints=off"),
                                      QStringLiteral("-c"), QStringLiteral("max_connections=40")});
    if (!m_postgres->waitForStarted(10'000)) {
        *error = QStringLiteral("cannot start postgres: %1").arg(m_postgres->errorString());
        return false;
    }
    const QByteArray info = address().conninfo(superuser()).toUtf8();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60'000) {
        // postmaster.pid says "ready" once connections are accepted; asking earlier would
        // only fill the log with "the database system is starting up".
        if (postmasterReady() && PQping(info.constData()) == PQPING_OK) {
            // Queued: the restart deletes this process object, which must not happen while it
            // is still emitting its finished signal.
            QObject::connect(
                proc, &QProcess::finished, proc,
                [this, proc] {
                    if (proc == m_postgres && m_onUnexpectedExit)
                        m_onUnexpectedExit();
                },
                Qt::QueuedConnection);
            return true;
        }
        if (m_postgres->waitForFinished(10) || m_postgres->state() == QProcess::NotRunning) {
            *error =
                QStringLiteral("postgres stopped during start-up (see its messages above; is another server "
                               "using %1?)")
                    .arg(m_dir);
            return false;
        }
    }
    *error = QStringLiteral("postgres did not become ready within 60 s");
    return false;
}

bool Cluster::postmasterReady() const
{
    QFile pid(m_pgdata + QStringLiteral("/postmaster.pid"));
    if (!pid.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = pid.readAll().split('\n');
    return lines.size() > 7 && lines[7].trimmed() == "ready";
}

void Cluster::stop()
{
    if (!m_postgres)
        return;
    // An exit from here on is asked for.
    QObject::disconnect(m_postgres, &QProcess::finished, nullptr, nullptr);
    if (m_postgres->state() != QProcess::NotRunning) {
        const pid_t pid = pid_t(m_postgres->processId());
        // Smart shutdown first: our own connections are closed or closing, and ending them
        // by force would log a FATAL line each. A client that stays (a psql left open by a
        // test) gets a fast shutdown after a moment, and a stuck cluster an immediate one.
        ::kill(pid, SIGTERM);
        if (!m_postgres->waitForFinished(3'000)) {
            ::kill(pid, SIGINT);
            if (!m_postgres->waitForFinished(30'000)) {
                logLine(QStringLiteral("postgres did not stop in time; stopping it immediately"));
                ::kill(pid, SIGQUIT);
                if (!m_postgres->waitForFinished(5'000))
                    m_postgres->kill();
                m_postgres->waitForFinished(5'000);
            }
        }
    }
    delete m_postgres;
    m_postgres = nullptr;
}

} // namespace lb
