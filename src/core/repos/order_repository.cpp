#include "order_repository.h"

#include "core/async.h"
#include "core/off_thread.h"
#include "core/supabase_client.h"
#include "models/row_format_error.h"
#include "platform/console.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "core/console_text.h"
#include "supabase/postgrest_query.h"
#include "supabase/realtime_channel.h"

#include <QPointer>
#include <QTimer>
#include <map>

namespace tavelo {

namespace {

const QString kOrders = QStringLiteral("orders");
const QString kItems = QStringLiteral("order_items");
const QString kRecords = QStringLiteral("order_records");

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

struct ActiveRead {
    QStringList lines;
    QList<Order> orders;
    std::exception_ptr refused; // a row the reading rules refuse: raised after its lines
};

// The worker-thread part of a read: parse, the console lines, then the orders.
ActiveRead readActive(const QByteArray& body)
{
    const QCborArray rows = supabase::parseRows(body);
    for (const QCborValue& row : rows)
        if (!row.isMap())
            throw RowFormatError(QStringLiteral("orders row: expected a map, got %1").arg(consoleText(row)));
    ActiveRead out;
    out.lines = readLines(rows);
    try {
        out.orders.reserve(rows.size());
        for (const QCborValue& row : rows)
            out.orders.append(Order::fromJson(row.toMap()));
    } catch (...) {
        out.refused = std::current_exception();
    }
    return out;
}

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

[[noreturn]] void throwNotUpdated(const QString& orderId)
{
    throw supabase::BackendError(0, QStringLiteral("not_updated"),
                                 QStringLiteral("order %1 was neither archived nor updated").arg(orderId));
}

} // namespace

// Phoenix lets one socket join a topic once: a second join of orders_live would end the
// first, and either listener's leave would end it for both. So the watches on one client share
// one subscription, which goes with the last of them. It holds the client, and with it the
// socket, for as long as the channel lives.
class OrdersChannel {
public:
    static std::shared_ptr<OrdersChannel> acquire(const std::shared_ptr<supabase::Client>& client)
    {
        auto& open = registry();
        auto it = open.find(client.get());
        if (it != open.end()) {
            if (auto shared = it->second.lock())
                return shared;
            open.erase(it);
        }
        std::shared_ptr<OrdersChannel> made(new OrdersChannel(client));
        open.emplace(client.get(), made);
        made->subscribe();
        return made;
    }

    ~OrdersChannel()
    {
        auto& open = registry();
        auto it = open.find(m_client.get());
        if (it != open.end() && it->second.expired())
            open.erase(it);
        if (m_channel) {
            // Completes at once: the leave is sent without awaiting the reply.
            m_channel->unsubscribe();
            delete m_channel.data();
        }
    }

    void add(OrderWatch* watch)
    {
        m_watches.append(watch);
        if (m_channel && m_channel->status() == supabase::RealtimeChannel::Status::Joined)
            QMetaObject::invokeMethod(watch, &OrderWatch::channelJoined, Qt::QueuedConnection);
    }
    void remove(OrderWatch* watch) { m_watches.removeAll(watch); }

private:
    explicit OrdersChannel(std::shared_ptr<supabase::Client> client) : m_client(std::move(client)) {}

    static std::map<const supabase::Client*, std::weak_ptr<OrdersChannel>>& registry()
    {
        static std::map<const supabase::Client*, std::weak_ptr<OrdersChannel>> open;
        return open;
    }

    void subscribe()
    {
        using Event = supabase::RealtimeChannel::Event;
        m_channel = m_client->channel(QStringLiteral("orders_live"));
        const QString schema = QStringLiteral("public");
        for (const QString& table : {kOrders, kItems})
            for (Event event : {Event::Insert, Event::Update, Event::Delete})
                m_channel->onPostgresChanges(event, schema, table, [this](const QCborMap&) { notify(); });
        // Changes made while the socket was down are not replayed: read again after a rejoin.
        QObject::connect(m_channel, &supabase::RealtimeChannel::rejoined, m_channel, [this] { notify(); });
        QObject::connect(m_channel, &supabase::RealtimeChannel::statusChanged, m_channel,
                         [this](supabase::RealtimeChannel::Status status) {
                             if (status != supabase::RealtimeChannel::Status::Joined) {
                                 for (const QPointer<OrderWatch>& watch : std::as_const(m_watches))
                                     if (watch)
                                         QMetaObject::invokeMethod(
                                             watch, [watch] { if (watch) watch->channelUp(false); },
                                             Qt::QueuedConnection);
                                 return;
                             }
                             const auto watches = m_watches;
                             for (const QPointer<OrderWatch>& watch : watches)
                                 if (watch) // queued: a receiver may end its watch, and this channel
                                     QMetaObject::invokeMethod(watch, &OrderWatch::channelJoined,
                                                               Qt::QueuedConnection);
                         });
        // The server ended the channel for good: later listeners get a fresh one.
        QObject::connect(m_channel, &supabase::RealtimeChannel::closed, m_channel, [this] {
            auto& open = registry();
            auto it = open.find(m_client.get());
            if (it != open.end() && it->second.lock().get() == this)
                open.erase(it);
        });
        m_channel->subscribe();
    }

    void notify()
    {
        const auto watches = m_watches; // a refresh never removes a watch, but stay safe
        for (const QPointer<OrderWatch>& watch : watches)
            if (watch)
                watch->refresh();
    }

    std::shared_ptr<supabase::Client> m_client;
    QPointer<supabase::RealtimeChannel> m_channel;
    QList<QPointer<OrderWatch>> m_watches;
};

// --- OrderWatch ---

OrderWatch::OrderWatch(std::shared_ptr<supabase::Client> client) : m_client(std::move(client))
{
    connect(this, &OrderWatch::channelJoined, this, [this] { channelUp(true); });
}

OrderWatch::~OrderWatch()
{
    // Channel first, then the timer; reads under way find the watch gone and deliver nothing.
    if (m_channel)
        m_channel->remove(this);
    m_channel.reset();
    if (m_timer)
        m_timer->stop();
}

void OrderWatch::start()
{
    if (!m_client) {
        QMetaObject::invokeMethod(this, &OrderWatch::ended, Qt::QueuedConnection);
        return;
    }
    m_since.start();
    m_staleTimer = new QTimer(this);
    m_staleTimer->setSingleShot(true);
    connect(m_staleTimer, &QTimer::timeout, this, [this] {
        m_stale = true;
        updateHealth();
    });
    m_staleTimer->start(kStaleAfterMs);
    launch(firstRead());
}

QCoro::Task<void> OrderWatch::firstRead()
{
    QPointer<OrderWatch> self(this);
    std::exception_ptr error;
    try {
        co_await read(++m_started);
    } catch (...) {
        error = std::current_exception();
    }
    // Cancelled meanwhile: nothing was set up and nothing will be.
    if (!self)
        co_return;
    // Set up also after a failed first read, so the list comes as soon as the backend answers.
    goLive();
    if (error)
        std::rethrow_exception(error);
}

void OrderWatch::goLive()
{
    m_channel = OrdersChannel::acquire(m_client);
    m_channel->add(this);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The first tick came early (the first read took part of the period); then the period.
        if (m_timer->interval() != OrderRepository::kRefreshPeriodMs)
            m_timer->setInterval(OrderRepository::kRefreshPeriodMs);
        refresh();
    });
    m_timer->start(int(std::max<qint64>(0, OrderRepository::kRefreshPeriodMs - m_since.elapsed())));
}

void OrderWatch::refresh()
{
    launch(read(++m_started));
}

QCoro::Task<void> OrderWatch::read(quint64 seq)
{
    QPointer<OrderWatch> self(this);
    const std::shared_ptr<supabase::Client> client = m_client;
    QList<Order> orders;
    try {
        orders = co_await OrderRepository::fetchActiveOrdersFrom(client);
    } catch (...) {
        if (self && seq > m_failed) {
            m_failed = seq;
            updateHealth();
        }
        throw;
    }
    if (!self)
        co_return;
    // A list read before the one shown is older than it: drop it.
    if (seq <= m_delivered)
        co_return;
    m_delivered = seq;
    m_stale = false;
    m_staleTimer->start(kStaleAfterMs);
    emit ordersDelivered(orders);
    if (self)
        updateHealth();
}

void OrderWatch::channelUp(bool up)
{
    m_joinedOnce = m_joinedOnce || up;
    m_joined = up;
    updateHealth();
}

// Health comes back only with a delivered list or a rejoin of the change feed, which reads the
// list again itself: either way the list is read at once.
void OrderWatch::updateHealth()
{
    const bool channelDown = m_joinedOnce && !m_joined;
    const bool healthy = !channelDown && m_failed <= m_delivered && !m_stale;
    if (healthy == m_healthy)
        return;
    m_healthy = healthy;
    emit healthChanged(healthy);
}

// --- LiveActiveOrders ---

LiveActiveOrders::LiveActiveOrders(std::shared_ptr<supabase::Client> client) : m_client(std::move(client)) {}

std::unique_ptr<OrderWatch> LiveActiveOrders::listen() const
{
    std::unique_ptr<OrderWatch> watch(new OrderWatch(m_client));
    watch->start();
    return watch;
}

// --- OrderRepository ---

std::shared_ptr<supabase::Client> OrderRepository::_svc()
{
    return SupabaseManager::preferredClient();
}

std::optional<QString> OrderRepository::_extractType(const std::optional<QString>& address)
{
    return extractOrderType(address);
}

QCoro::Task<QList<Order>> OrderRepository::fetchActiveOrders() const
{
    return fetchActiveOrdersFrom(_svc());
}

QCoro::Task<QList<Order>> OrderRepository::fetchActiveOrdersFrom(std::shared_ptr<supabase::Client> client)
{
    if (!client)
        co_return {};
    const QByteArray body = co_await client->from(kOrders)
                                .select(QStringLiteral("*, order_items(*)"))
                                .neq(QStringLiteral("status"), QStringLiteral("completed"))
                                .order(QStringLiteral("created_at"))
                                .executeRaw();
    // Parsing and reading a large list happen on a worker thread; the console lines are written
    // here, in their order, before a refused row is reported.
    auto work = [body] { return readActive(body); };
    ActiveRead read = co_await offThread(std::move(work));
    Console::writeLines(read.lines);
    if (read.refused)
        std::rethrow_exception(read.refused);
    co_return std::move(read.orders);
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
    bool done = false;
    try {
        co_await runChange(client, orderId, status);
        done = true;
    } catch (...) {
    }
    if (done)
        co_return;
    const auto second = _svc();
    if (second && second != client) {
        // A new service client: the whole change once more. A first run may have written the
        // record before failing, so this run writes it only if it is not there yet.
        co_await runChange(second, orderId, status, true);
        co_return;
    }
    // No service key: a plain status update. Its failure reaches the caller, and so does an
    // update that changed no row: the order was neither archived nor updated.
    const QCborArray changed = co_await client->from(kOrders)
                                   .update(statusChange(status))
                                   .eq(QStringLiteral("id"), orderId)
                                   .select(QStringLiteral("id"))
                                   .execute();
    if (changed.isEmpty())
        throwNotUpdated(orderId);
}

QCoro::Task<void> OrderRepository::runChange(std::shared_ptr<supabase::Client> client, QString orderId,
                                             QString status, bool secondRun)
{
    if (status == QLatin1String("completed")) {
        co_await archive(client, orderId, secondRun);
        co_return;
    }
    co_await client->from(kOrders).update(statusChange(status)).eq(QStringLiteral("id"), orderId).execute();
}

QCoro::Task<void> OrderRepository::archive(std::shared_ptr<supabase::Client> client, QString orderId,
                                           bool secondRun)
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
        const QCborValue address = row.value(QLatin1String("address"));
        const bool noAddress = address.isNull() || address.isUndefined();
        if (auto tag = _extractType(noAddress ? std::nullopt : std::optional<QString>(valueText(address))))
            orderType = QCborValue(*tag);
    }

    bool written = false;
    if (secondRun) {
        const auto existing = co_await client->from(kRecords)
                                  .select(QStringLiteral("id"))
                                  .eq(QStringLiteral("id"), orderId)
                                  .maybeSingle();
        written = existing.has_value();
    }
    if (!written) {
        bool typed = false;
        if (orderType) {
            QCborMap withType = record;
            withType.insert(QStringLiteral("order_type"), *orderType);
            try {
                co_await client->from(kRecords).insert(withType).execute();
                typed = true;
            } catch (...) {
                // e.g. a table without order_type: the record without it
            }
        }
        if (!typed)
            co_await client->from(kRecords).insert(record).execute();
    }

    co_await client->from(kItems).remove().eq(QStringLiteral("order_id"), orderId).execute();
    co_await client->from(kOrders).remove().eq(QStringLiteral("id"), orderId).execute();
}

QCoro::Task<void> OrderRepository::deleteOrder(QString orderId) const
{
    const auto client = _svc();
    if (!client)
        co_return;
    co_await client->from(kItems).remove().eq(QStringLiteral("order_id"), orderId).execute();
    co_await client->from(kOrders).remove().eq(QStringLiteral("id"), orderId).execute();
}

QCoro::Task<QList<QCborMap>> OrderRepository::fetchRecords() const
{
    auto client = SupabaseManager::client();
    if (!client)
        client = _svc();
    if (!client)
        co_return {};
    QByteArray body = co_await client->from(kRecords)
                          .select(QStringLiteral("*"))
                          .order(QStringLiteral("created_at"))
                          .executeRaw();
    // The whole history can be large (100,000 rows are about 24 MB): parsed on a worker.
    auto work = [body = std::move(body)]() {
        const QCborArray rows = supabase::parseRows(body);
        QList<QCborMap> records;
        records.reserve(rows.size());
        for (const QCborValue& row : rows)
            records.append(row.toMap());
        return records;
    };
    co_return co_await offThread(std::move(work));
}

} // namespace tavelo
