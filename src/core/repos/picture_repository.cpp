#include "picture_repository.h"

#include "core/supabase_client.h"
#include "supabase/storage_bucket.h"

namespace tavelo {

namespace {
const QString kBucket = QStringLiteral("food-images");
} // namespace

QCoro::Task<QString> PictureRepository::upload(QString objectPath, QString file) const
{
    const auto client = SupabaseManager::preferredClient();
    if (!client)
        co_return QString();
    const supabase::StorageBucket bucket = client->storage(kBucket);
    co_await bucket.uploadFile(objectPath, file);
    co_return bucket.publicUrl(objectPath);
}

} // namespace tavelo
