#include "order_repository.h"

#include "core/async.h"
#include "core/off_thread.h"
#include "core/repos/active_orders_reader.h"
#include "core/supabase_client.h"
#include "models/console_text.h"
#include "models/row_format_error.h"
#include "models/row_reading.h"
#include "platform/console.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "supabase/postgrest_query.h"

namespace tavelo {

namespace {

const QString kOrders = QStringLiteral("orders");
const QString kItems = QStringLiteral("order_items");
const QString kRecords = QStringLiteral("order_records");

// A value of the order row for the record: as stored, null when the row lacks it.
QCborValue stored(const QCborMap& row, QLatin1String column)
{
    const QCborValue value = row.value(column);
    return value.isUndefined() ? QCborValue(QCborValue::Null) : value;
}

QCborMap statusChange(const QString& status)
{
    QCborMap values;
    values.insert(QStringLiteral("status"), status);
    return values;
}

// A write that touched no row: the order is gone, or row security hides it from this key.
[[noreturn]] void throwNotChanged(const QString& orderId, const char* what)
{
    throw supabase::BackendError(
        0, QStringLiteral("not_changed"),
        QStringLiteral("order %1 was not %2: no such order for this key").arg(orderId, QLatin1String(what)));
}

// The project has no such function (set up before it existed).
bool missingFunction(const supabase::BackendError& error)
{
    return error.isMissingFunction();
}

// The table has no such column: PGRST204 for a body column, 42703 from the database.
bool missingColumn(const supabase::BackendError& error)
{
    return error.code() == QLatin1String("PGRST204") || error.code() == QLatin1String("42703");
}

QCborMap orderArgument(const QString& orderId)
{
    QCborMap arguments;
    arguments.insert(QStringLiteral("p_order_id"), orderId);
    return arguments;
}

// A moment as the database reads it: local time with its offset, to the millisecond.
QString timestampText(const QDateTime& at)
{
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The filter arguments shared by the records functions; a filter not set is left out.
QCborMap recordFilterArguments(const RecordFilter& filter)
{
    QCborMap arguments;
    if (filter.from.isValid())
        arguments.insert(QStringLiteral("p_from"), timestampText(filter.from));
    if (filter.to.isValid())
        arguments.insert(QStringLiteral("p_to"), timestampText(filter.to));
    if (!filter.kind.isEmpty())
        arguments.insert(QStringLiteral("p_kind"), filter.kind);
    if (!filter.status.isEmpty())
        arguments.insert(QStringLiteral("p_status"), filter.status);
    if (!filter.search.isEmpty())
        arguments.insert(QStringLiteral("p_search"), filter.search);
    return arguments;
}

} // namespace

// --- OrderRepository ---

std::shared_ptr<supabase::Client> OrderRepository::_svc()
{
    return SupabaseManager::preferredClient();
}

QCoro::Task<QList<Order>> OrderRepository::fetchActiveOrders() const
{
    return fetchActiveOrdersFrom(_svc());
}

QCoro::Task<QList<Order>> OrderRepository::fetchActiveOrdersFrom(std::shared_ptr<supabase::Client> client)
{
    return ActiveOrdersReader::readList(std::move(client));
}

QCoro::Task<std::optional<QByteArray>>
OrderRepository::fetchActiveOrdersMarkerFrom(std::shared_ptr<supabase::Client> client)
{
    if (!client)
        co_return QByteArray();
    ActiveOrdersReader reader(std::move(client));
    co_return co_await reader.readMarker();
}

LiveActiveOrders OrderRepository::liveActiveOrders() const
{
    return LiveActiveOrders(_svc());
}

QCoro::Task<void> OrderRepository::setStatus(QString orderId, QString status) const
{
    const auto client = _svc();
    if (!client)
        co_return;
    try {
        co_await runChange(client, orderId, status);
        co_return;
    } catch (...) {
    }
    // Once more, with a new service client where one is configured. Both ways of completing
    // look for an existing record first, so a second run never writes a second one.
    auto second = _svc();
    if (!second)
        second = client;
    co_await runChange(second, orderId, status);
}

QCoro::Task<void> OrderRepository::runChange(std::shared_ptr<supabase::Client> client, QString orderId,
                                             QString status)
{
    if (status == QLatin1String("completed")) {
        bool stepwise = false;
        try {
            co_await client->rpc(QStringLiteral("complete_order"), orderArgument(orderId)).execute();
        } catch (const supabase::BackendError& error) {
            if (!missingFunction(error))
                throw;
            stepwise = true;
        }
        if (stepwise)
            co_await archiveStepwise(client, orderId);
        co_return;
    }
    const QCborArray changed = co_await client->from(kOrders)
                                   .update(statusChange(status))
                                   .eq(QStringLiteral("id"), orderId)
                                   .select(QStringLiteral("id"))
                                   .execute();
    if (changed.isEmpty())
        throwNotChanged(orderId, "updated");
}

QCoro::Task<void> OrderRepository::archiveStepwise(std::shared_ptr<supabase::Client> client, QString orderId)
{
    const QCborMap row = co_await client->from(kOrders)
                             .select(QStringLiteral("*, order_items(*)"))
                             .eq(QStringLiteral("id"), orderId)
                             .single();

    QCborMap record;
    record.insert(QStringLiteral("id"), stored(row, QLatin1String("id")));
    record.insert(QStringLiteral("customer_name"), stored(row, QLatin1String("customer_name")));
    record.insert(QStringLiteral("phone"), stored(row, QLatin1String("phone")));
    record.insert(QStringLiteral("address"), stored(row, QLatin1String("address")));
    record.insert(QStringLiteral("status"), QStringLiteral("completed"));
    record.insert(QStringLiteral("total_price"), stored(row, QLatin1String("total_price")));
    record.insert(QStringLiteral("created_at"), stored(row, QLatin1String("created_at")));

    std::optional<QCborValue> orderType;
    const QCborValue typeValue = row.value(QLatin1String("order_type"));
    if (!typeValue.isNull() && !typeValue.isUndefined()) {
        orderType = typeValue;
    } else {
        if (auto tag = extractOrderType(rows::textOrAbsent(row.value(QLatin1String("address")))))
            orderType = QCborValue(*tag);
    }

    // A record may be there already: an earlier attempt that failed after its insert, or
    // another console. The table's id need not be unique on an older project, so look.
    const QCborArray existing = co_await client->from(kRecords)
                                    .select(QStringLiteral("id"))
                                    .eq(QStringLiteral("id"), orderId)
                                    .execute();
    if (existing.isEmpty()) {
        bool typed = false;
        if (orderType) {
            QCborMap withType = record;
            withType.insert(QStringLiteral("order_type"), *orderType);
            try {
                co_await client->from(kRecords).insert(withType).execute();
                typed = true;
            } catch (const supabase::BackendError& error) {
                // Only a table without the column gets the record without it.
                if (!missingColumn(error))
                    throw;
            }
        }
        if (!typed)
            co_await client->from(kRecords).insert(record).execute();
    }
    co_await deleteStepwise(client, orderId);
}

QCoro::Task<void> OrderRepository::deleteStepwise(std::shared_ptr<supabase::Client> client, QString orderId)
{
    co_await client->from(kItems).remove().eq(QStringLiteral("order_id"), orderId).execute();
    const QCborArray removed = co_await client->from(kOrders)
                                   .remove()
                                   .eq(QStringLiteral("id"), orderId)
                                   .select(QStringLiteral("id"))
                                   .execute();
    if (removed.isEmpty())
        throwNotChanged(orderId, "removed");
}

QCoro::Task<void> OrderRepository::deleteOrder(QString orderId) const
{
    const auto client = _svc();
    if (!client)
        co_return;
    bool stepwise = false;
    try {
        co_await client->rpc(QStringLiteral("reject_order"), orderArgument(orderId)).execute();
    } catch (const supabase::BackendError& error) {
        if (!missingFunction(error))
            throw;
        stepwise = true;
    }
    if (stepwise)
        co_await deleteStepwise(client, orderId);
}

QCoro::Task<QList<QCborMap>> OrderRepository::fetchRecords() const
{
    QList<QCborMap> records;
    const RecordFilter everything;
    RecordCursor cursor;
    for (;;) {
        RecordPage page = co_await fetchRecordsPage(everything, cursor, 1000);
        records.append(std::move(page.rows));
        if (!page.more)
            break;
        cursor = page.next;
    }
    co_return records;
}

QCoro::Task<bool> OrderRepository::hasRecords() const
{
    auto client = SupabaseManager::readClient();
    if (!client)
        co_return false;
    const QCborArray rows = co_await client->from(QStringLiteral("order_records"))
                                .select(QStringLiteral("id"))
                                .param(QStringLiteral("limit"), QStringLiteral("1"))
                                .execute();
    co_return !rows.isEmpty();
}

QCoro::Task<RecordPage> OrderRepository::fetchRecordsPage(RecordFilter filter, RecordCursor after,
                                                          int limit) const
{
    auto client = SupabaseManager::readClient();
    if (!client)
        co_return {};
    QCborMap arguments = recordFilterArguments(filter);
    arguments.insert(QStringLiteral("p_limit"), limit);
    if (after.started) {
        arguments.insert(QStringLiteral("p_before_created_at"),
                         rows::isAbsent(after.createdAt) ? QCborValue(QCborValue::Null) : after.createdAt);
        arguments.insert(QStringLiteral("p_before_id"), after.id);
    }
    QByteArray body;
    bool tableRead = false;
    try {
        body = co_await client->rpc(QStringLiteral("order_records_page"), arguments).executeRaw();
    } catch (const supabase::BackendError& error) {
        // A project set up before the page function: the table read with limit and offset
        // (rows added meanwhile shift it by as many). Only the period and status filters can
        // be said that way; type and search need the function, and say so by failing.
        if (!missingFunction(error) || !filter.kind.isEmpty() || !filter.search.isEmpty())
            throw;
        tableRead = true;
    }
    if (tableRead) {
        auto query = client->from(kRecords).select(QStringLiteral("*"));
        if (filter.from.isValid())
            query.param(QStringLiteral("created_at"), QStringLiteral("gte.") + timestampText(filter.from));
        if (filter.to.isValid())
            query.param(QStringLiteral("created_at"), QStringLiteral("lt.") + timestampText(filter.to));
        if (filter.status == QLatin1String("cancelled"))
            query.eq(QStringLiteral("status"), QStringLiteral("cancelled"));
        else if (filter.status == QLatin1String("completed"))
            query.param(QStringLiteral("or"), QStringLiteral("(status.is.null,status.neq.cancelled)"));
        body = co_await query.order(QStringLiteral("created_at"))
                   .order(QStringLiteral("id"))
                   .param(QStringLiteral("limit"), QString::number(limit))
                   .param(QStringLiteral("offset"), QString::number(after.offset))
                   .executeRaw();
    }
    // Parsed on a worker: a page of the export is a thousand rows.
    auto work = [body = std::move(body)]() {
        const QCborArray rows = supabase::parseRows(body);
        QList<QCborMap> records;
        records.reserve(rows.size());
        for (const QCborValue& row : rows)
            records.append(row.toMap());
        return records;
    };
    RecordPage page;
    page.rows = co_await offThread(std::move(work));
    // A short page need not be the last: a project may cap rows per request below `limit`.
    // Only an empty page ends the list.
    page.more = !page.rows.isEmpty();
    page.next.started = true;
    page.next.offset = after.offset + page.rows.size();
    if (page.rows.isEmpty()) {
        page.next = after;
    } else {
        const QCborMap& last = page.rows.constLast();
        page.next.createdAt = last.value(QLatin1String("created_at"));
        page.next.id = rows::valueText(last.value(QLatin1String("id")));
    }
    co_return page;
}

QCoro::Task<QCborMap> OrderRepository::fetchRecordsSummary(RecordFilter filter, QString timeZone) const
{
    auto client = SupabaseManager::readClient();
    if (!client)
        co_return {};
    QCborMap arguments = recordFilterArguments(filter);
    arguments.insert(QStringLiteral("p_tz"), timeZone);
    // The period is the function's first two arguments: null where the filter has none.
    if (!arguments.contains(QStringLiteral("p_from")))
        arguments.insert(QStringLiteral("p_from"), QCborValue(QCborValue::Null));
    if (!arguments.contains(QStringLiteral("p_to")))
        arguments.insert(QStringLiteral("p_to"), QCborValue(QCborValue::Null));
    const QCborArray answer =
        co_await client->rpc(QStringLiteral("order_records_summary"), arguments).execute();
    if (answer.size() != 1 || !answer.first().isMap())
        throw supabase::BackendError(0, QStringLiteral("parse"),
                                     QStringLiteral("order_records_summary: expected one object"));
    co_return answer.first().toMap();
}

} // namespace tavelo
