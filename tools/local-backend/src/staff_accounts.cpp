/*
 * Makes sure the data folder has a staff account, and lets more be added, keeping the database and
 * a private JSON file in step. On first start ensureStaffAccount makes a random password, creates
 * the user and its staff row in one transaction, and only then writes the file. Later starts read
 * the file instead. upsertUser creates a user or replaces its password; makeStaff adds the staff
 * row only when public.staff_members exists. The file's staff_row flag records whether that row
 * was made, so a later start can add it once the table appears.
 */
#include "staff_accounts.h"

#include "log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lb {

namespace {

// 24 URL-safe characters.
QString randomPassword()
{
    // 18 random bytes encode to exactly 24 base64 characters (18 / 3 * 4), so no padding is
    // dropped.
    QByteArray raw(18, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Written whole or not at all (a temporary file renamed over it), mode 0600 from the first byte.
bool writePrivate(const QString& path, const QByteArray& data, QString* error)
{
    const QString tmp = path + QStringLiteral(".tmp");
    const QByteArray native = QFile::encodeName(tmp);
    ::unlink(native.constData());
    // A stale temporary is unlinked first because O_EXCL refuses an existing file; creating it
    // fresh is what makes mode 0600 hold instead of an old file's mode.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    // write may store only part of the buffer, so the loop resumes at done; EINTR retries, and a
    // count of zero or less fails.
    for (qsizetype done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n;
    }
    if (fd >= 0) {
        // The bytes reach the disk before the rename publishes them, so a crash cannot leave a
        // renamed but empty file.
        ok = ok && ::fsync(fd) == 0;
        ::close(fd);
    }
    if (!ok || ::rename(native.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(native.constData());
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

struct UpsertResult {
    QByteArray userId;
    bool created = false;
};

std::optional<UpsertResult> upsertUser(PgConn& conn, const QString& email, const QString& password,
                                       QString* error)
{
    // Addresses differing only in case are one user, whose password is replaced. xmax = 0 is true
    // only for a row this statement inserted, so created is false when the update branch ran.
    PgResult r = conn.execParams(
        "INSERT INTO auth.users (email, encrypted_password, email_confirmed_at) "
        "VALUES ($1, extensions.crypt($2, extensions.gen_salt('bf', 10)), now()) "
        "ON CONFLICT ((lower(email))) DO UPDATE SET encrypted_password = EXCLUDED.encrypted_password, "
        "email_confirmed_at = coalesce(auth.users.email_confirmed_at, now()), updated_at = now() "
        "RETURNING id, xmax = 0",
        {email.toUtf8(), password.toUtf8()});
    if (!r.ok()) {
        *error = r.error(conn.raw()).message;
        return std::nullopt;
    }
    return UpsertResult{r.bytes(0, 0), r.bytes(0, 1) == "t"};
}

// Adds the staff row when the table exists; *made says whether it could.
bool makeStaff(PgConn& conn, const QByteArray& userId, bool* made, QString* error)
{
    // to_regclass gives NULL rather than an error for a missing table, so this check cannot abort
    // the caller's transaction.
    PgResult t = conn.exec("SELECT to_regclass('public.staff_members') IS NOT NULL");
    if (!t.ok()) {
        *error = t.error(conn.raw()).message;
        return false;
    }
    *made = t.bytes(0, 0) == "t";
    if (!*made)
        return true;
    if (auto e =
            conn.run("INSERT INTO public.staff_members (user_id) VALUES ($1::uuid) ON CONFLICT DO NOTHING",
                     {userId})) {
        *error = e->message;
        return false;
    }
    return true;
}

} // namespace

std::optional<StaffAccount> ensureStaffAccount(PgConn& conn, const QString& dataDir, QString* error)
{
    const QString path = dataDir + QStringLiteral("/staff.json");
    StaffAccount account;
    bool rowMade = false;
    QByteArray userId;
    if (QFile::exists(path)) {
        struct stat st {};
        // Any group or other permission bit refuses the file: 0644 fails and 0600 passes.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 077) != 0) {
            *error = QStringLiteral("%1 is readable by others; expected mode 0600").arg(path);
            return std::nullopt;
        }
        QFile f(path);
        const QJsonObject saved =
            f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
        account.email = saved.value(QStringLiteral("email")).toString();
        account.password = saved.value(QStringLiteral("password")).toString();
        if (account.email.isEmpty() || account.password.isEmpty()) {
            *error = QStringLiteral("%1 is damaged").arg(path);
            return std::nullopt;
        }
        if (saved.value(QStringLiteral("staff_row")).toBool(true))
            return account;
        // Made before the staff table existed: add the row now if it does.
        PgResult r = conn.execParams("SELECT id FROM auth.users WHERE lower(email) = lower($1)",
                                     {account.email.toUtf8()});
        // With no such user or a failed query the file is left as it is; staff_row stays false,
        // and the next start tries again.
        if (!r.ok() || r.rows() != 1)
            return account;
        userId = r.bytes(0, 0);
        if (!makeStaff(conn, userId, &rowMade, error))
            return std::nullopt;
        if (!rowMade)
            return account;
    } else {
        account.email = QStringLiteral("staff@tavelo.local");
        account.password = randomPassword();
        // Committed before the file is written: a crash in between makes a new password next
        // time, never a file naming a password the database does not hold.
        if (auto e = conn.run("BEGIN")) {
            *error = e->message;
            return std::nullopt;
        }
        auto user = upsertUser(conn, account.email, account.password, error);
        // Either step failing undoes both, so the user is never kept without its staff row when
        // the table exists.
        if (!user || !makeStaff(conn, user->userId, &rowMade, error)) {
            conn.run("ROLLBACK");
            return std::nullopt;
        }
        if (auto e = conn.run("COMMIT")) {
            *error = e->message;
            return std::nullopt;
        }
        logLine(QStringLiteral("staff account %1 created").arg(account.email));
    }
    // Reached on first creation and after a late staff row; without the table, staff_row is
    // written as false.
    const QJsonObject saved{{QStringLiteral("email"), account.email},
                            {QStringLiteral("password"), account.password},
                            {QStringLiteral("staff_row"), rowMade}};
    if (!writePrivate(path, QJsonDocument(saved).toJson(QJsonDocument::Compact), error))
        return std::nullopt;
    return account;
}

bool addStaffAccount(PgConn& conn, const QString& email, const QString& password, bool* created,
                     QString* error)
{
    if (auto e = conn.run("BEGIN")) {
        *error = e->message;
        return false;
    }
    auto user = upsertUser(conn, email, password, error);
    bool made = false;
    // A missing table is an error here, and the rollback also drops the password change upsertUser
    // made.
    if (!user || !makeStaff(conn, user->userId, &made, error)) {
        conn.run("ROLLBACK");
        return false;
    }
    if (!made) {
        conn.run("ROLLBACK");
        *error = QStringLiteral("public.staff_members does not exist");
        return false;
    }
    if (auto e = conn.run("COMMIT")) {
        *error = e->message;
        return false;
    }
    *created = user->created;
    return true;
}

} // namespace lb
