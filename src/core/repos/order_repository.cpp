#include "order_repository.h"

#include "core/supabase_client.h"
#include "supabase/postgrest_query.h"

namespace tavelo {

namespace {

std::shared_ptr<supabase::Client> _svc()
{
    if (auto service = SupabaseManager::serviceClient())
        return service;
    return SupabaseManager::client();
}

} // namespace

QCoro::Task<QList<QCborMap>> OrderRepository::fetchRecords() const
{
    auto client = SupabaseManager::client();
    if (!client)
        client = _svc();
    if (!client)
        co_return {};
    const QCborArray rows = co_await client->from(QStringLiteral("order_records"))
                                .select(QStringLiteral("*"))
                                .order(QStringLiteral("created_at"))
                                .execute();
    QList<QCborMap> records;
    records.reserve(rows.size());
    for (const QCborValue& row : rows)
        records.append(row.toMap());
    co_return records;
}

} // namespace tavelo
