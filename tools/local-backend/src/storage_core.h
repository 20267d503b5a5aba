#pragma once

#include "pg.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace lb {

// An error in the storage service's shape. The HTTP status is 400 for nearly everything;
// the "real" status travels as the statusCode string.
struct StorageError {
    int httpStatus = 400;
    QByteArray statusCode;
    QByteArray code;
    QString error;
    QString message;

    QByteArray body() const;
    static StorageError accessDenied(const QString& message);
    static StorageError noSuchBucket();
    static StorageError noSuchKey();
    static StorageError invalidKey(const QString& key);
    static StorageError invalidMimeType(const QByteArray& mimetype);
    static StorageError entityTooLarge();
    static StorageError internal(const QString& message);
};

struct StoredObject {
    QString id;
    QString bucket;
    QString name;
};

struct FetchedObject {
    QByteArray data;
    QByteArray mimetype;
    QByteArray cacheControl;
    QByteArray etag;
    QDateTime updated;
};

// Objects live as files named by a random id under DIR/storage/objects; their names and
// metadata are rows of storage.objects. A key never becomes part of a file path.
class StorageCore {
public:
    explicit StorageCore(QString root);
    bool prepare(QString* error);

    // The service's key rules: its character set, plus no absolute paths and no ".." segments.
    static std::optional<StorageError> checkKey(const QString& key);

    // At start-up, before any upload: deletes stored files no row points to.
    int removeOrphans(PgConn& conn);

    // Each runs one transaction on conn under the given role.
    std::variant<StoredObject, StorageError> put(PgConn& conn, const QString& role, const QByteArray& claims,
                                                 const QString& bucket, const QString& key,
                                                 const QByteArray& data, const QByteArray& mimetype,
                                                 const QByteArray& cacheControl, bool upsert);
    std::variant<FetchedObject, StorageError> get(PgConn& conn, const QString& role, const QByteArray& claims,
                                                  const QString& bucket, const QString& key, bool publicOnly);
    std::variant<QByteArray, StorageError> remove(PgConn& conn, const QString& role, const QByteArray& claims,
                                                  const QString& bucket, const QStringList& keys);
    std::variant<QByteArray, StorageError> listBuckets(PgConn& conn, const QString& role,
                                                       const QByteArray& claims, const QString& onlyId);

private:
    QString filePath(const QString& fileId) const;
    std::optional<StorageError> begin(PgConn& conn, const QString& role, const QByteArray& claims);
    PgResult lookUpBucket(PgConn& conn, const QString& role, const QString& bucket);
    StorageError fromPg(PgConn& conn, const PgError& e);

    QString m_root;
};

} // namespace lb
