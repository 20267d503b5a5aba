#include "active_orders_reader.h"

#include "core/off_thread.h"
#include "models/console_text.h"
#include "models/row_format_error.h"
#include "models/row_reading.h"
#include "platform/console.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "supabase/json.h"
#include "supabase/postgrest_query.h"

#include <QCryptographicHash>
#include <algorithm>

namespace tavelo {

namespace {

const QString kOrders = QStringLiteral("orders");

// The console's own lines for one read: the count, then one per row with its raw values.
QStringList readLines(const QCborArray& rows)
{
    QStringList lines;
    lines.reserve(rows.size() + 1);
    lines.append(QStringLiteral("📊 تم جلب %1 طلب من قاعدة البيانات").arg(rows.size()));
    for (const QCborValue& value : rows) {
        const QCborMap row = value.toMap();
        auto raw = [&row](QLatin1String column) {
            return consoleText(row.value(column));
        };
        lines.append(QStringLiteral("طلب: id=") + raw(QLatin1String("id")) + QStringLiteral(", type=") +
                     raw(QLatin1String("order_type")) + QStringLiteral(", lat=") +
                     raw(QLatin1String("customer_lat")) + QStringLiteral(", long=") +
                     raw(QLatin1String("customer_long")));
    }
    return lines;
}

struct Parsed {
    QStringList lines;
    ActiveOrdersRead read;
};

// The row's id for a console line or an unreadable ticket: text or a number; "" otherwise.
QString rowId(const QCborValue& row)
{
    const QCborValue id = row.toMap().value(QLatin1String("id"));
    return id.isString() || id.isInteger() || id.isDouble() ? rows::valueText(id) : QString();
}

// Each row is read on its own: one the rules refuse is kept as an unreadable order, with a
// line naming it.
void readRows(const QCborArray& rows, Parsed& out)
{
    out.lines += readLines(rows);
    out.read.orders.reserve(rows.size());
    for (const QCborValue& row : rows) {
        QString reason;
        try {
            if (!row.isMap())
                throw RowFormatError(
                    QStringLiteral("orders row: expected a map, got %1").arg(consoleText(row)));
            out.read.orders.append(Order::fromJson(row.toMap()));
            continue;
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        }
        const QString id = rowId(row);
        out.lines.append(QStringLiteral("⚠️ تعذر قراءة الطلب %1: %2")
                             .arg(id.isEmpty() ? QStringLiteral("null") : id, reason));
        out.read.orders.append(
            Order::unreadable(id, reason, readTimestamp(row.toMap().value(QLatin1String("created_at")))));
    }
}

// The worker-thread part of a list read over REST.
Parsed parseList(const QByteArray& body)
{
    Parsed out;
    readRows(supabase::parseRows(body), out);
    return out;
}

// {"orders": [...], "versions": [...], "marker": "..."} of the versioned reads. A versions list
// that does not pair with the orders is no versions at all.
Parsed parseVersioned(const QByteArray& body)
{
    const QCborValue value = supabase::json::parse(body);
    if (!value.isMap())
        throw supabase::BackendError(0, QStringLiteral("parse"),
                                     QStringLiteral("Expected an object of orders"));
    const QCborMap map = value.toMap();
    const QCborValue orders = map.value(QLatin1String("orders"));
    if (!orders.isArray())
        throw supabase::BackendError(0, QStringLiteral("parse"), QStringLiteral("Expected a list of orders"));
    Parsed out;
    readRows(orders.toArray(), out);
    const QCborArray versions = map.value(QLatin1String("versions")).toArray();
    out.read.versioned = versions.size() == out.read.orders.size();
    if (out.read.versioned) {
        out.read.versions.reserve(versions.size());
        for (const QCborValue& v : versions)
            out.read.versions.append(v.toString().toLatin1());
    }
    const QCborValue marker = map.value(QLatin1String("marker"));
    if (marker.isString())
        out.read.marker = supabase::json::serialize(marker);
    return out;
}

template <typename F> QCoro::Task<ActiveOrdersRead> parsed(F work)
{
    // Parsing and reading a large list happen on a worker thread; the console lines are
    // written here, in their order, before a refused row is reported.
    Parsed out = co_await offThread(std::move(work));
    Console::writeLines(out.lines);
    co_return std::move(out.read);
}

} // namespace

QByteArray activeOrdersMarker(QList<QByteArray> versions)
{
    std::sort(versions.begin(), versions.end());
    const QByteArray digest = QCryptographicHash::hash(versions.join(','), QCryptographicHash::Md5).toHex();
    return '"' + QByteArray::number(versions.size()) + ':' + digest + '"';
}

ActiveOrdersReader::ActiveOrdersReader(std::shared_ptr<supabase::Client> client) : m_client(std::move(client))
{
}

QCoro::Task<QList<Order>> ActiveOrdersReader::readList(std::shared_ptr<supabase::Client> client)
{
    if (!client)
        co_return {};
    const QByteArray body = co_await client->from(kOrders)
                                .select(QStringLiteral("*, order_items(*)"))
                                .neq(QStringLiteral("status"), QStringLiteral("completed"))
                                .order(QStringLiteral("created_at"))
                                .timeout(kTimeoutMs)
                                .executeRaw();
    auto work = [body] {
        return parseList(body);
    };
    ActiveOrdersRead read = co_await parsed(std::move(work));
    co_return std::move(read.orders);
}

QCoro::Task<ActiveOrdersRead> ActiveOrdersReader::readAll(bool markerBefore)
{
    const std::shared_ptr<supabase::Client> client = m_client;
    if (!client)
        co_return {};
    if (m_versions) {
        std::optional<QByteArray> body;
        try {
            body = co_await client->rpc(QStringLiteral("active_orders_snapshot"))
                       .timeout(kTimeoutMs)
                       .executeRaw();
        } catch (const supabase::BackendError& error) {
            if (!error.isMissingFunction())
                throw;
        }
        if (body) {
            auto work = [body = *body] {
                return parseVersioned(body);
            };
            co_return co_await parsed(std::move(work));
        }
        m_versions = false;
        Console::writeLine(
            QStringLiteral("⚠️ The project has no active_orders_snapshot function: every change "
                           "reads all active orders (apply supabase/migrations again)"));
    }
    // A project without versions: the list over REST, and the marker read before it, which
    // is no newer than the list (a change in between makes the next check read again).
    std::optional<QByteArray> before;
    if (m_marker && markerBefore) {
        try {
            before = co_await readMarker();
        } catch (...) {
            // The list is read all the same; it keeps no marker.
        }
    }
    ActiveOrdersRead read;
    read.orders = co_await readList(client);
    read.marker = before;
    co_return read;
}

QCoro::Task<std::optional<ActiveOrdersRead>> ActiveOrdersReader::readSome(QStringList ids)
{
    const std::shared_ptr<supabase::Client> client = m_client;
    if (!client || !m_versions)
        co_return std::nullopt;
    QCborArray list;
    for (const QString& id : std::as_const(ids))
        list.append(id);
    QCborMap arguments;
    arguments.insert(QStringLiteral("p_ids"), list);
    std::optional<QByteArray> body;
    try {
        body = co_await client->rpc(QStringLiteral("active_orders_by_id"), arguments)
                   .timeout(kTimeoutMs)
                   .executeRaw();
    } catch (const supabase::BackendError& error) {
        if (!error.isMissingFunction())
            throw;
    }
    if (!body) {
        m_versions = false;
        co_return std::nullopt;
    }
    auto work = [body = *body] {
        return parseVersioned(body);
    };
    co_return co_await parsed(std::move(work));
}

QCoro::Task<std::optional<QByteArray>> ActiveOrdersReader::readMarker()
{
    const std::shared_ptr<supabase::Client> client = m_client;
    if (!client || !m_marker)
        co_return std::nullopt;
    try {
        co_return co_await client->rpc(QStringLiteral("active_orders_marker"))
            .timeout(kTimeoutMs)
            .executeRaw();
    } catch (const supabase::BackendError& error) {
        if (!error.isMissingFunction())
            throw;
    }
    if (m_marker)
        Console::writeLine(
            QStringLiteral("⚠️ The project has no active_orders_marker function: every check "
                           "reads all active orders (apply supabase/migrations again)"));
    m_marker = false;
    co_return std::nullopt;
}

} // namespace tavelo
