#pragma once

#include "faults.h"
#include "http_server.h"
#include "keys.h"
#include "pg_pool.h"
#include "storage_core.h"

#include <QObject>

namespace lb {

// /storage/v1: upload (multipart or raw), public and authenticated download, remove, buckets.
class StorageService : public QObject {
    Q_OBJECT
public:
    StorageService(const KeyStore& keys, PgPool& pool, StorageCore& core, FaultRegistry& faults,
                   QObject* parent = nullptr);

    void handle(HttpRequest&& req, const QByteArray& subPath, Responder respond);
    // The answer to a request with a body and a missing or bad key.
    std::optional<HttpResponse> refusal(const HttpRequest& head) const;

private:
    void upload(HttpRequest&& req, const TokenCheck& auth, const QString& bucket, const QString& key,
                bool upsert, Responder respond);
    void download(const HttpRequest& req, const QString& role, const QByteArray& claims,
                  const QString& bucket, const QString& key, bool publicOnly, Responder respond);
    template <typename Work> void onWorker(Work work, Responder respond);

    const KeyStore& m_keys;
    PgPool& m_pool;
    StorageCore& m_core;
    FaultRegistry& m_faults;
};

} // namespace lb
