#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace supabase {

class Client;

struct UploadOptions {
    QString cacheControl = QStringLiteral("3600"); // seconds, sent before the file part
    bool upsert = false;                           // false: an existing object is an error
    QString contentType;                           // empty: guessed from the file name
};

class StorageBucket {
public:
    StorageBucket(std::shared_ptr<Client> client, QString bucket);

    // Multipart upload of bytes under path ("items/1700000000000_a.png"). Returns the stored
    // key ("bucket/path"). Storage's 400 bodies become BackendError with the status from the
    // body's statusCode (409 for an existing object).
    QCoro::Task<QString> upload(const QString& path, const QByteArray& data, const QString& fileName,
                                UploadOptions options = {}) const;
    // Reads the local file whole, then uploads it; a file that cannot be read throws
    // BackendError (status 0, code "file").
    QCoro::Task<QString> uploadFile(const QString& path, const QString& localFile,
                                    UploadOptions options = {}) const;

    // {url}/storage/v1/object/public/{bucket}/{path}, each segment percent-encoded. No request.
    QString publicUrl(const QString& path) const;

private:
    std::shared_ptr<Client> m_client;
    QString m_bucket;
};

} // namespace supabase
