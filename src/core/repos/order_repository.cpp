/*
 * Carries out staff changes to orders on the held client. A status change updates the orders row.
 * Completion and rejection first call the project's complete_order and reject_order functions, and
 * fall back to request-by-request steps only when the backend reports that the function is
 * missing. The stepwise path reads the order with its lines, writes an order_records row unless
 * one with that id already exists, and then removes the lines and the order. A write that returns
 * no id becomes a not_changed error, and setStatus runs the whole change a second time after any
 * first failure.
 */
#include "order_repository.h"

#include "core/async.h"
#include "core/repos/active_orders_reader.h"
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
    // An absent key becomes an explicit null, so the record insert still names every column; a
    // stored null passes through unchanged.
    return value.isUndefined() ? QCborValue(QCborValue::Null) : value;
}

QCborMap statusChange(const QString& status)
{
    // For "accepted" this gives {"status": "accepted"}, the only column the update sends.
    QCborMap values;
    values.insert(QStringLiteral("status"), status);
    return values;
}

// A write that touched no row: the order is gone, or row security hides it from this key.
[[noreturn]] void throwNotChanged(const QString& orderId, const char* what)
{
    // Status 0 and the code not_changed mark the error as raised here, not by the server; for
    // order 42 and "updated" the text reads "order 42 was not updated: no such order for this
    // key".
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
    // The order id goes under p_order_id, the single argument that complete_order and reject_order
    // are called with here.
    QCborMap arguments;
    arguments.insert(QStringLiteral("p_order_id"), orderId);
    return arguments;
}

} // namespace

// --- OrderRepository ---

OrderRepository::OrderRepository(std::shared_ptr<supabase::Client> client) : m_client(std::move(client)) {}

OrderRepository::~OrderRepository() = default;

QCoro::Task<QList<Order>> OrderRepository::fetchActiveOrdersFrom(std::shared_ptr<supabase::Client> client)
{
    return ActiveOrdersReader::readList(std::move(client));
}

QCoro::Task<std::optional<QByteArray>>
OrderRepository::fetchActiveOrdersMarkerFrom(std::shared_ptr<supabase::Client> client)
{
    // Without a client the result is an empty marker, not nullopt.
    if (!client)
        co_return QByteArray();
    ActiveOrdersReader reader(std::move(client));
    co_return co_await reader.readMarker();
}

LiveActiveOrders OrderRepository::liveActiveOrders() const
{
    return LiveActiveOrders(m_client);
}

QCoro::Task<void> OrderRepository::setStatus(QString orderId, QString status) const
{
    // The shared pointer is copied into the coroutine frame, so the client stays alive across
    // every suspension of the change.
    const auto client = m_client;
    if (!client)
        co_return;
    // Any exception, not only BackendError, leads to the second run; the exception from the second
    // run is not caught and reaches the caller.
    try {
        co_await runChange(client, orderId, status);
        co_return;
    } catch (...) {
    }
    // Once more. Both ways of completing look for an existing record first, so a second run
    // never writes a second one.
    co_await runChange(client, orderId, status);
}

QCoro::Task<void> OrderRepository::runChange(std::shared_ptr<supabase::Client> client, QString orderId,
                                             QString status)
{
    // Only the exact text "completed" takes the archive path; "Completed" would be written to
    // status like any other text.
    if (status == QLatin1String("completed")) {
        bool stepwise = false;
        try {
            co_await client->rpc(QStringLiteral("complete_order"), orderArgument(orderId)).execute();
        } catch (const supabase::BackendError& error) {
            // Only a missing function switches to the steps; any other backend error, including
            // one raised inside complete_order, propagates to setStatus.
            if (!missingFunction(error))
                throw;
            stepwise = true;
        }
        // The fallback runs after the handler because co_await cannot appear inside a catch block.
        if (stepwise)
            co_await archiveStepwise(client, orderId);
        co_return;
    }
    // Selecting id makes the server return the updated rows, so an empty array means that no row
    // matched or that row security refused it.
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
    // The order and its lines come back in one request through the embedded order_items(*).
    const QCborMap row = co_await client->from(kOrders)
                             .select(QStringLiteral("*, order_items(*)"))
                             .eq(QStringLiteral("id"), orderId)
                             .single();

    QCborMap record;
    record.insert(QStringLiteral("id"), stored(row, QLatin1String("id")));
    record.insert(QStringLiteral("customer_name"), stored(row, QLatin1String("customer_name")));
    record.insert(QStringLiteral("phone"), stored(row, QLatin1String("phone")));
    record.insert(QStringLiteral("address"), stored(row, QLatin1String("address")));
    // The status is written as completed whatever the stored value is, since only completion
    // archives through here.
    record.insert(QStringLiteral("status"), QStringLiteral("completed"));
    record.insert(QStringLiteral("total_price"), stored(row, QLatin1String("total_price")));
    record.insert(QStringLiteral("created_at"), stored(row, QLatin1String("created_at")));

    std::optional<QCborValue> orderType;
    const QCborValue typeValue = row.value(QLatin1String("order_type"));
    // A stored order_type wins. Only when it is null or absent is a type parsed from the address
    // text, and when that yields nothing too, the record carries no order_type key.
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
    // When a record already exists nothing is inserted, but the order and its lines are still
    // removed, so a second run after a failed delete finishes the job.
    if (existing.isEmpty()) {
        bool typed = false;
        if (orderType) {
            // The typed insert uses a copy, so the untyped record stays available for the
            // fallback.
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
        // typed stays false both when there was no type and when the table lacked the column;
        // either way the plain record goes in.
        if (!typed)
            co_await client->from(kRecords).insert(record).execute();
    }
    co_await deleteStepwise(client, orderId);
}

QCoro::Task<void> OrderRepository::deleteStepwise(std::shared_ptr<supabase::Client> client, QString orderId)
{
    // Lines are removed before the order, and their removal is not checked: an order without lines
    // simply removes none.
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
    const auto client = m_client;
    if (!client)
        co_return;
    bool stepwise = false;
    try {
        // reject_order removes the order without writing a record; as in runChange, only a missing
        // function falls back, and unlike setStatus there is no second run.
        co_await client->rpc(QStringLiteral("reject_order"), orderArgument(orderId)).execute();
    } catch (const supabase::BackendError& error) {
        if (!missingFunction(error))
            throw;
        stepwise = true;
    }
    if (stepwise)
        co_await deleteStepwise(client, orderId);
}

} // namespace tavelo
