/*
 * Shares one realtime subscription to inserts, updates and deletes on orders and order_items among
 * all users of the same client. acquire looks the client up in a process-wide map of weak
 * references: it returns a live channel, or else it builds, registers and then subscribes a new
 * one. Each event payload becomes an OrderChange through fromPayload and is sent out as changed,
 * and the channel's status changes are passed on as joined, down and rejoined. When the channel is
 * destroyed, or the server closes it, forget removes its entry so that the next acquire builds a
 * fresh channel.
 */
#include "orders_channel.h"

#include "models/row_reading.h"
#include "supabase/client.h"
#include "supabase/realtime_channel.h"

#include <QCborArray>
#include <QCborMap>
#include <map>

namespace tavelo {

namespace {

// A function-local static, made on first use. It is keyed by the raw client pointer and holds weak
// references, so the map itself never keeps a channel alive.
std::map<const supabase::Client*, std::weak_ptr<OrdersChannel>>& registry()
{
    static std::map<const supabase::Client*, std::weak_ptr<OrdersChannel>> open;
    return open;
}

// A key's value as text: a text id or a whole number; "" otherwise.
QString keyText(const QCborValue& value)
{
    // Doubles, booleans, null and maps all give "", so they count as not naming anything.
    return value.isString() || value.isInteger() ? rows::valueText(value) : QString();
}

} // namespace

OrderChange OrderChange::fromPayload(Table table, const QCborMap& data)
{
    OrderChange change;
    change.table = table;
    const QCborValue errors = data.value(QLatin1String("errors"));
    const QCborMap record = data.value(QLatin1String("record")).toMap();
    const QCborMap old = data.value(QLatin1String("old_record")).toMap();
    auto pick = [&](QLatin1String column) {
        const QString now = keyText(record.value(column));
        // Prefers the new record and falls back to old_record. For a delete, record is empty, so
        // "id" gives "" and the old row's id, say "42", is used instead.
        return now.isEmpty() ? keyText(old.value(column)) : now;
    };
    if (table == Table::orders) {
        change.orderId = pick(QLatin1String("id"));
    } else {
        change.orderId = pick(QLatin1String("order_id"));
        change.lineId = pick(QLatin1String("id"));
    }
    // A line delete that carries only the line's id gets lineId set and orderId empty, and is
    // still not unknown.
    change.unknown = (errors.isArray() && !errors.toArray().isEmpty()) ||
                     (change.orderId.isEmpty() && change.lineId.isEmpty());
    return change;
}

std::shared_ptr<OrdersChannel> OrdersChannel::acquire(const std::shared_ptr<supabase::Client>& client)
{
    auto& open = registry();
    auto it = open.find(client.get());
    if (it != open.end()) {
        if (auto shared = it->second.lock())
            return shared;
        // An expired entry must be erased first: emplace leaves an existing key alone, so without
        // this the new channel would never be registered.
        open.erase(it);
    }
    // Uses plain new because the constructor is private, which make_shared cannot reach.
    std::shared_ptr<OrdersChannel> made(new OrdersChannel(client));
    open.emplace(client.get(), made);
    made->subscribe();
    return made;
}

OrdersChannel::OrdersChannel(std::shared_ptr<supabase::Client> client) : m_client(std::move(client)) {}

OrdersChannel::~OrdersChannel()
{
    forget();
    if (m_channel) {
        // Completes at once: the leave is sent without awaiting the reply.
        m_channel->unsubscribe();
        delete m_channel.data();
    }
}

bool OrdersChannel::isJoined() const
{
    return m_channel && m_channel->status() == supabase::RealtimeChannel::Status::Joined;
}

void OrdersChannel::forget()
{
    auto& open = registry();
    auto it = open.find(m_client.get());
    if (it == open.end())
        return;
    const auto current = it->second.lock();
    // Erases only its own entry or an expired one, so a channel closed for good never removes a
    // replacement registered under the same client after it.
    if (!current || current.get() == this)
        open.erase(it);
}

void OrdersChannel::subscribe()
{
    using Event = supabase::RealtimeChannel::Event;
    // m_channel is a QPointer: if the RealtimeChannel is deleted elsewhere it reads as null, and
    // isJoined and the destructor skip it.
    m_channel = m_client->channel(QStringLiteral("orders_live"));
    const QString schema = QStringLiteral("public");
    for (const OrderChange::Table table : {OrderChange::Table::orders, OrderChange::Table::lines}) {
        const QString name =
            table == OrderChange::Table::orders ? QStringLiteral("orders") : QStringLiteral("order_items");
        for (Event event : {Event::Insert, Event::Update, Event::Delete})
            m_channel->onPostgresChanges(event, schema, name, [this, table](const QCborMap& data) {
                emit changed(OrderChange::fromPayload(table, data));
            });
    }
    connect(m_channel, &supabase::RealtimeChannel::rejoined, this, &OrdersChannel::rejoined);
    connect(m_channel, &supabase::RealtimeChannel::statusChanged, this,
            [this](supabase::RealtimeChannel::Status status) {
                if (status == supabase::RealtimeChannel::Status::Joined)
                    emit joined();
                else
                    emit down();
            });
    // Of no use to anyone any more: later acquirers get a fresh one.
    connect(m_channel, &supabase::RealtimeChannel::closed, this, [this] {
        // Forgets before emitting, so a listener that calls acquire in reaction to closedForGood
        // gets a new channel rather than this one.
        forget();
        emit closedForGood();
    });
    // Joins only once every handler and connection is in place, so no event or status change
    // arrives before it can be seen.
    m_channel->subscribe();
}

} // namespace tavelo
