/*
 * Uploads a local file into the food-images bucket on the held client and returns the public
 * address built from the same object path; without a client it uploads nothing and returns an
 * empty text.
 */
#include "picture_repository.h"

#include "supabase/client.h"
#include "supabase/storage_bucket.h"

namespace tavelo {

namespace {
const QString kBucket = QStringLiteral("food-images");
} // namespace

PictureRepository::PictureRepository(std::shared_ptr<supabase::Client> client) : m_client(std::move(client))
{
}

PictureRepository::~PictureRepository() = default;

QCoro::Task<QString> PictureRepository::upload(QString objectPath, QString file) const
{
    const auto client = m_client;
    if (!client)
        co_return QString();
    const supabase::StorageBucket bucket = client->storage(kBucket);
    co_await bucket.uploadFile(objectPath, file);
    co_return bucket.publicUrl(objectPath);
}

} // namespace tavelo
