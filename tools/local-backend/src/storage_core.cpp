/*
 * Stores objects for a storage-service style API. Each object's bytes are a file under
 * ROOT/objects named by a random UUID, while its name, bucket and metadata are a row of
 * storage.objects. Each public operation opens a transaction through begin, which sets the
 * caller's role, JWT claims and statement timeout for that transaction only. PostgreSQL errors go
 * through fromPg, which rolls back and maps them to StorageError. put writes the file before the
 * row commits and removes the old file only afterwards, so a committed row always has its file,
 * and any stray file is one removeOrphans deletes.
 */
#include "storage_core.h"

#include "log.h"
#include "raw_json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

namespace lb {

namespace {

// The bucket's limits from lookUpBucket's row: the type as the storage service compares it
// ("type/subtype" exactly, or "type/*"), and the object's size in bytes.
std::optional<StorageError> checkBucketLimits(const PgResult& bucket, const QByteArray& mimetype, qint64 size)
{
    // An empty list, like none, and a size limit of 0 leave uploads to the service's own limits.
    const QJsonArray types = QJsonDocument::fromJson(bucket.bytes(0, 2)).array();
    if (!types.isEmpty()) {
        const QList<QByteArray> wanted = mimetype.split('/');
        bool allowed = false;
        for (const QJsonValue& v : types) {
            const QList<QByteArray> type = v.toString().toUtf8().split('/');
            if (type.size() == 2 && wanted.size() == 2 && type[0] == wanted[0] &&
                (type[1] == "*" || type[1] == wanted[1]))
                allowed = true;
        }
        if (!allowed)
            return StorageError::invalidMimeType(mimetype);
    }
    // Column 1 is file_size_limit: with a limit of 1000, a 1000-byte object passes and a 1001-byte
    // one gets EntityTooLarge; NULL or 0 skips the check.
    if (!bucket.isNull(0, 1) && bucket.integer(0, 1) > 0 && size > bucket.integer(0, 1))
        return StorageError::entityTooLarge();
    return std::nullopt;
}

} // namespace

QByteArray StorageError::body() const
{
    // statusCode and code are written without escaping, so they must hold plain text like the
    // values in the constructors below; error and message go through jsonString.
    return "{\"statusCode\":\"" + statusCode + "\",\"code\":\"" + code + "\",\"error\":" + jsonString(error) +
           ",\"message\":" + jsonString(message) + "}";
}

StorageError StorageError::accessDenied(const QString& message)
{
    return StorageError{400, "403", "AccessDenied", QStringLiteral("Unauthorized"), message};
}

StorageError StorageError::noSuchBucket()
{
    return StorageError{400, "404", "NoSuchBucket", QStringLiteral("Bucket not found"),
                        QStringLiteral("Bucket not found")};
}

StorageError StorageError::noSuchKey()
{
    return StorageError{400, "404", "NoSuchKey", QStringLiteral("not_found"),
                        QStringLiteral("Object not found")};
}

StorageError StorageError::invalidKey(const QString& key)
{
    return StorageError{400, "400", "InvalidKey", QStringLiteral("InvalidKey"),
                        QStringLiteral("Invalid key: %1").arg(key)};
}

StorageError StorageError::invalidMimeType(const QByteArray& mimetype)
{
    return StorageError{400, "415", "InvalidMimeType", QStringLiteral("invalid_mime_type"),
                        QStringLiteral("mime type %1 is not supported").arg(QString::fromUtf8(mimetype))};
}

StorageError StorageError::entityTooLarge()
{
    return StorageError{400, "413", "EntityTooLarge", QStringLiteral("Payload too large"),
                        QStringLiteral("The object exceeded the maximum allowed size")};
}

StorageError StorageError::internal(const QString& message)
{
    return StorageError{500, "500", "InternalError", QStringLiteral("Internal Server Error"), message};
}

StorageCore::StorageCore(QString root) : m_root(std::move(root)) {}

bool StorageCore::prepare(QString* error)
{
    // mkpath also creates m_root when it is missing, and succeeds when both already exist.
    if (!QDir().mkpath(m_root + QStringLiteral("/objects"))) {
        *error = QStringLiteral("cannot create %1/objects").arg(m_root);
        return false;
    }
    return true;
}

// Called only with file ids from put or from storage.objects rows, never with a key.
QString StorageCore::filePath(const QString& fileId) const
{
    return m_root + QStringLiteral("/objects/") + fileId;
}

std::optional<StorageError> StorageCore::checkKey(const QString& key)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_/!.*'() &$@=;:+,?-]+$"));
    // Empty keys, keys over 1024 characters and any character outside the set are refused; '/' is
    // in the set, so folder-like names pass.
    if (key.isEmpty() || key.size() > 1024 || !allowed.match(key).hasMatch())
        return StorageError::invalidKey(key);
    // Only whole '..' segments are refused: 'a/../b' fails and 'a/..b' passes; a leading '/' would
    // make an absolute name.
    if (key.startsWith(QLatin1Char('/')) || key.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return StorageError::invalidKey(key);
    return std::nullopt;
}

std::optional<StorageError> StorageCore::begin(PgConn& conn, const QString& role, const QByteArray& claims)
{
    // A broken connection is reported at once instead of as a failed BEGIN.
    if (!conn.healthy())
        return StorageError::internal(QStringLiteral("no connection to the database"));
    if (auto e = conn.begin())
        return fromPg(conn, *e);
    // The final true makes each setting local, so role, claims and timeout end with this
    // transaction and do not carry over to the next request on the connection. Missing claims
    // become an empty JSON object, so policies reading request.jwt.claims still get valid JSON.
    if (auto e = conn.run("SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                          "set_config('statement_timeout', $3, true)",
                          {role.toUtf8(), claims.isEmpty() ? QByteArray("{}") : claims,
                           QByteArray::number(kStatementTimeoutMs)}))
        return fromPg(conn, *e);
    return std::nullopt;
}

PgResult StorageCore::lookUpBucket(PgConn& conn, const QString& role, const QString& bucket)
{
    // The storage service finds the bucket with its own rights: policies on storage.buckets
    // decide who may list buckets, not who may use one. Then it acts as the caller again.
    if (auto e = conn.run("SELECT set_config('role', 'service_role', true)"))
        return PgResult();
    // Columns by position: 0 public, 1 file_size_limit, 2 allowed_mime_types as JSON text, as
    // checkBucketLimits and get read them.
    PgResult b = conn.execParams("SELECT public, file_size_limit, array_to_json(allowed_mime_types)::text "
                                 "FROM storage.buckets WHERE id = $1",
                                 {bucket.toUtf8()});
    // The caller's role is restored only after a successful query; after a failed one the
    // transaction is aborted, and the caller's fromPg rolls it back.
    if (b.ok() && conn.run("SELECT set_config('role', $1, true)", {role.toUtf8()}))
        return PgResult();
    return b;
}

StorageError StorageCore::fromPg(PgConn& conn, const PgError& e)
{
    // Every mapped error ends the transaction first, so callers can return the result directly.
    conn.run("ROLLBACK");
    // 42501 is insufficient_privilege, as row-level security raises it; 23505 is unique_violation;
    // 23503 is foreign_key_violation, here an object row whose bucket does not exist.
    if (e.sqlstate == "42501")
        return StorageError::accessDenied(QStringLiteral("new row violates row-level security policy"));
    if (e.sqlstate == "23505")
        return StorageError{400, "409", "KeyAlreadyExists", QStringLiteral("Duplicate"),
                            QStringLiteral("The resource already exists")};
    if (e.sqlstate == "23503")
        return StorageError::noSuchBucket();
    // Other database messages are only logged; the client gets a generic text.
    logLine(QStringLiteral("storage database error %1: %2").arg(QString::fromLatin1(e.sqlstate), e.message));
    return StorageError::internal(QStringLiteral("Internal Server Error"));
}

std::variant<StoredObject, StorageError> StorageCore::put(PgConn& conn, const QString& role,
                                                          const QByteArray& claims, const QString& bucket,
                                                          const QString& key, const QByteArray& data,
                                                          const QByteArray& mimetype,
                                                          const QByteArray& cacheControl, bool upsert)
{
    if (auto e = begin(conn, role, claims))
        return *e;
    PgResult b = lookUpBucket(conn, role, bucket);
    if (!b.ok())
        return fromPg(conn, b.error(conn.raw()));
    if (b.rows() == 0) {
        conn.run("ROLLBACK");
        return StorageError::noSuchBucket();
    }
    // Limits are checked before the lock and the insert, so a refused upload costs no row and no
    // file.
    if (auto e = checkBucketLimits(b, mimetype, data.size())) {
        conn.run("ROLLBACK");
        return *e;
    }

    // Uploads to one key take turns, so each sees the file the one before it stored and
    // removes it; otherwise two at once would both replace the same old file and one of the
    // new ones would be left with no row pointing at it.
    PgResult locked = conn.execParams("SELECT pg_advisory_xact_lock(hashtextextended($1 || '/' || $2, 0))",
                                      {bucket.toUtf8(), key.toUtf8()});
    // The lock above is transaction-scoped and released by COMMIT or ROLLBACK; two keys whose
    // hashes collide only wait for each other.
    if (!locked.ok())
        return fromPg(conn, locked.error(conn.raw()));

    // Each upload gets a new file name, so the old file stays intact until the new row commits.
    const QString fileId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The ETag is the MD5 of the bytes as 32 hex digits inside double quotes.
    const QByteArray etag = "\"" + QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex() + "\"";
    // The old CTE sees the table as it was before this statement, so with upsert RETURNING gives
    // the file the replaced row pointed to. Without upsert, an existing name fails with 23505,
    // which fromPg turns into 409 KeyAlreadyExists.
    QByteArray sql =
        "WITH old AS (SELECT file_id FROM storage.objects WHERE bucket_id = $1 AND name = $2) "
        "INSERT INTO storage.objects AS o (bucket_id, name, file_id, mimetype, cache_control, size, etag) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7)";
    if (upsert) {
        sql += " ON CONFLICT (bucket_id, name) DO UPDATE SET file_id = EXCLUDED.file_id, mimetype = "
               "EXCLUDED.mimetype, "
               "cache_control = EXCLUDED.cache_control, size = EXCLUDED.size, etag = EXCLUDED.etag, "
               "updated_at = now()";
    }
    sql += " RETURNING o.id::text, (SELECT file_id FROM old)";
    PgResult r = conn.execParams(sql, {bucket.toUtf8(), key.toUtf8(), fileId.toUtf8(), mimetype, cacheControl,
                                       QByteArray::number(data.size()), etag});
    // A refused row (duplicate, policy, bucket) never gets a file.
    if (!r.ok() || r.rows() != 1)
        return fromPg(conn, r.error(conn.raw()));
    const QString objectId = r.text(0, 0);
    // NULL when no row had this name before.
    const QString oldFile = r.isNull(0, 1) ? QString() : r.text(0, 1);
    {
        // QSaveFile writes a temporary and renames it on commit, so a partly written object never
        // appears under the file id.
        QSaveFile f(filePath(fileId));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
            conn.run("ROLLBACK");
            return StorageError::internal(QStringLiteral("cannot store the object"));
        }
    }
    // A failed commit leaves a file no row points to, so it is removed here.
    if (auto e = conn.run("COMMIT")) {
        QFile::remove(filePath(fileId));
        return fromPg(conn, *e);
    }
    // Removed only once the new row is committed; a crash before this leaves an orphan for
    // removeOrphans.
    if (!oldFile.isEmpty())
        QFile::remove(filePath(oldFile));
    return StoredObject{objectId, bucket, key};
}

int StorageCore::removeOrphans(PgConn& conn)
{
    // Files left by a crash between storing a file and committing its row.
    PgResult r = conn.exec("SELECT file_id FROM storage.objects");
    // A failed query removes nothing, since without the list every file would look unreferenced.
    if (!r.ok())
        return 0;
    QSet<QString> referenced;
    for (int i = 0; i < r.rows(); ++i)
        referenced.insert(r.text(i, 0));
    int removed = 0;
    const QDir dir(m_root + QStringLiteral("/objects"));
    // Hidden entries are listed too, so files whose names start with a dot are checked as well.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!referenced.contains(name) && QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

std::variant<FetchedObject, StorageError> StorageCore::get(PgConn& conn, const QString& role,
                                                           const QByteArray& claims, const QString& bucket,
                                                           const QString& key, bool publicOnly)
{
    if (auto e = begin(conn, role, claims))
        return *e;
    PgResult b = lookUpBucket(conn, role, bucket);
    if (!b.ok())
        return fromPg(conn, b.error(conn.raw()));
    // With publicOnly, a private bucket gets the same answer as a missing one.
    if (b.rows() == 0 || (publicOnly && b.bytes(0, 0) != "t")) {
        conn.run("ROLLBACK");
        return StorageError::noSuchBucket();
    }
    PgResult r = conn.execParams("SELECT file_id, mimetype, cache_control, etag, "
                                 "(extract(epoch FROM updated_at) * 1000)::bigint "
                                 "FROM storage.objects WHERE bucket_id = $1 AND name = $2",
                                 {bucket.toUtf8(), key.toUtf8()});
    if (!r.ok())
        return fromPg(conn, r.error(conn.raw()));
    // The transaction ends before the file is opened, so a missing row is answered only after
    // COMMIT and the file read happens outside the transaction.
    conn.run("COMMIT");
    if (r.rows() == 0)
        return StorageError::noSuchKey();
    FetchedObject out;
    QFile f(filePath(r.text(0, 0)));
    if (!f.open(QIODevice::ReadOnly)) {
        // The row is there but its file is not.
        return StorageError{400, "404", "NoSuchKey", QStringLiteral("Not found"),
                            QStringLiteral("The resource was not found")};
    }
    out.data = f.readAll();
    out.mimetype = r.bytes(0, 1);
    out.cacheControl = r.bytes(0, 2);
    out.etag = r.bytes(0, 3);
    // Column 4 is updated_at in milliseconds since the epoch, truncated by the bigint cast.
    out.updated = QDateTime::fromMSecsSinceEpoch(r.integer(0, 4), Qt::UTC);
    return out;
}

std::variant<QByteArray, StorageError> StorageCore::remove(PgConn& conn, const QString& role,
                                                           const QByteArray& claims, const QString& bucket,
                                                           const QStringList& keys)
{
    if (auto e = begin(conn, role, claims))
        return *e;
    QStringList files;
    QList<QByteArray> rows;
    // One DELETE per key, and a key with no row adds nothing: of two keys of which one exists, the
    // answer holds one element; if none exist it is [].
    for (const QString& key : keys) {
        PgResult r = conn.execParams(
            "DELETE FROM storage.objects WHERE bucket_id = $1 AND name = $2 RETURNING file_id, "
            "json_build_object('name', name, 'bucket_id', bucket_id, 'id', id, 'updated_at', updated_at, "
            "'created_at', created_at, 'metadata', json_build_object('mimetype', mimetype, 'cacheControl', "
            "cache_control, 'size', size, 'eTag', etag))::text",
            {bucket.toUtf8(), key.toUtf8()});
        if (!r.ok())
            return fromPg(conn, r.error(conn.raw()));
        for (int i = 0; i < r.rows(); ++i) {
            files << r.text(i, 0);
            rows << r.bytes(i, 1);
        }
    }
    // Files are removed only after the deletions commit, so a failed commit keeps both the rows
    // and their files.
    if (auto e = conn.run("COMMIT"))
        return fromPg(conn, *e);
    for (const QString& f : files)
        QFile::remove(filePath(f));
    return "[" + rows.join(",") + "]";
}

std::variant<QByteArray, StorageError>
StorageCore::listBuckets(PgConn& conn, const QString& role, const QByteArray& claims, const QString& onlyId)
{
    if (auto e = begin(conn, role, claims))
        return *e;
    // $1 = '' selects every bucket, and an id selects at most one. updated_at repeats created_at,
    // and owner is always empty.
    PgResult r = conn.execParams(
        "SELECT coalesce(json_agg(json_build_object('id', id, 'name', name, 'owner', '', 'public', public, "
        "'created_at', created_at, 'updated_at', created_at) ORDER BY id), '[]')::text, count(*) "
        "FROM storage.buckets WHERE $1 = '' OR id = $1",
        {onlyId.toUtf8()});
    if (!r.ok())
        return fromPg(conn, r.error(conn.raw()));
    conn.run("COMMIT");
    if (onlyId.isEmpty())
        return r.bytes(0, 0);
    // count(*) is 0 when the id matched no bucket, while the array text is then '[]'.
    if (r.integer(0, 1) == 0)
        return StorageError::noSuchBucket();
    // For one bucket the array's brackets are cut off: '[{...}]' becomes '{...}'.
    return r.bytes(0, 0).mid(1).chopped(1);
}

} // namespace lb
