/*
 * Reads and writes menu items in food_items through the client it holds. fetchByCategory filters
 * by category, orders by name and parses the rows on a worker thread through readRows. It logs the
 * count and the first row's keys and data, and on any error it returns an empty list and sets the
 * optional failure flag. update sends the item's JSON and asks for the changed rows back,
 * reporting true only when at least one comes back. add and deleteItem let backend errors reach
 * the caller, but without a client they simply return.
 */
#include "food_repository.h"

#include "core/async.h"
#include "core/read_rows.h"
#include "models/console_text.h"
#include "platform/console.h"
#include "supabase/client.h"
#include "supabase/postgrest_query.h"

namespace tavelo {

namespace {

constexpr auto kTable = "food_items";

// Lists the keys in the map's iteration order, so a row {"id", "name"} gives "[id, name]".
QString keysText(const QCborMap& row)
{
    QStringList keys;
    for (auto it = row.begin(); it != row.end(); ++it)
        keys.append(it.key().toString());
    return u'[' + keys.join(QStringLiteral(", ")) + u']';
}

} // namespace

FoodRepository::FoodRepository(std::shared_ptr<supabase::Client> client) : m_client(std::move(client)) {}

FoodRepository::~FoodRepository() = default;

QCoro::Task<QList<FoodItem>> FoodRepository::fetchByCategory(QString category, bool* failed) const
{
    // The caller awaits this call, so its flag outlives it.
    if (failed)
        *failed = false;
    // The shared_ptr is copied into the coroutine frame, so the client stays held across each
    // co_await even if the repository is released meanwhile.
    const auto client = m_client;
    if (!client) {
        Console::writeLine(QStringLiteral("❌ No Supabase client available"));
        if (failed)
            *failed = true;
        co_return {};
    }
    Console::writeLine(QStringLiteral("🔍 Fetching items for category: ") + category);
    try {
        const QByteArray body = co_await client->from(QLatin1String(kTable))
                                    .select(QStringLiteral("*"))
                                    .eq(QStringLiteral("category"), category)
                                    .order(QStringLiteral("name"))
                                    .executeRaw();
        // A row that is not an object, or one FoodItem::fromJson refuses, throws here and ends up
        // in the catch below, so one bad row empties the whole result.
        RowsRead<FoodItem> read = co_await readRows<FoodItem>(body);
        Console::writeLine(
            QStringLiteral("✅ Fetched %1 items for %2").arg(QString::number(read.records.size()), category));
        // firstRow is filled only when rows came back, so it is logged only then.
        if (!read.records.isEmpty()) {
            Console::writeLine(QStringLiteral("🔑 First item keys: ") + keysText(read.firstRow));
            Console::writeLine(QStringLiteral("📄 First item data: ") + consoleText(read.firstRow));
        }
        co_return std::move(read.records);
    } catch (...) {
        Console::writeLine(QStringLiteral("❌ Error fetching items for %1: %2")
                               .arg(category, errorText(std::current_exception())));
        if (failed)
            *failed = true;
        co_return {};
    }
}

QCoro::Task<bool> FoodRepository::update(FoodItem item) const
{
    const auto client = m_client;
    if (!client)
        co_return false;
    const QString available = item.isAvailable() ? QStringLiteral("true") : QStringLiteral("false");
    Console::writeLine(QStringLiteral("📝 Updating item: %1, isAvailable: %2").arg(item.id(), available));
    const QCborMap data = item.toJson();
    Console::writeLine(QStringLiteral("📊 Data being sent: ") + consoleText(data));
    try {
        // The select after the update asks for the changed rows back. An id that matches no row
        // gives an empty array, so ok is false.
        const QCborArray changed = co_await client->from(QLatin1String(kTable))
                                       .update(data)
                                       .eq(QStringLiteral("id"), item.id())
                                       .select(QStringLiteral("*"))
                                       .execute();
        const bool ok = !changed.isEmpty();
        Console::writeLine(ok ? QStringLiteral("✅ Update successful for item: ") + item.id()
                              : QStringLiteral("⚠️ Update returned empty, item not modified: ") +
                                    item.id());
        co_return ok;
    } catch (...) {
        Console::writeLine(QStringLiteral("❌ Update failed for item: %1, error: %2")
                               .arg(item.id(), errorText(std::current_exception())));
        co_return false;
    }
}

QCoro::Task<void> FoodRepository::add(FoodItem item) const
{
    const auto client = m_client;
    if (!client)
        co_return;
    // Not wrapped in a try, so any failure from execute propagates to whoever awaits add.
    co_await client->from(QLatin1String(kTable)).insert(item.toJson()).execute();
}

QCoro::Task<void> FoodRepository::deleteItem(QString id) const
{
    const auto client = m_client;
    if (!client)
        co_return;
    co_await client->from(QLatin1String(kTable)).remove().eq(QStringLiteral("id"), id).execute();
}

} // namespace tavelo
