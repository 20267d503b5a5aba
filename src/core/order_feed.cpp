#include "order_feed.h"

#include "core/async.h"
#include "core/repos/order_repository.h"
#include "platform/console.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "supabase/realtime_channel.h"

#include <QPointer>
#include <QTimer>
#include <map>
#include <qcoro/qcorosignal.h>

namespace tavelo {

namespace {

bool refusedAccess(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendError& e) {
        return e.status() == 401 || e.status() == 403;
    } catch (...) {
        return false;
    }
}

// Delay before a channel that the server closed for good is replaced: 1, 2, 5, then 10 s,
// as the socket's own reconnects.
int resubscribeDelayMs(int attempt)
{
    static constexpr int delays[] = {1000, 2000, 5000, 10000};
    return delays[std::min<int>(attempt, std::size(delays) - 1)];
}

QCoro::Task<void> waitFor(std::shared_ptr<ReadGate> gate)
{
    if (!gate->isFinished())
        co_await qCoro(gate.get(), &ReadGate::finished);
}

} // namespace

void ReadGate::finish(std::exception_ptr error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_error = std::move(error);
    emit finished();
}

// Phoenix lets one socket join a topic once: a second join of orders_live would end the
// first, and either listener's leave would end it for both. So the watches on one client share
// one subscription, which goes with the last of them. It holds the client, and with it the
// socket, for as long as the channel lives. Watches listen to its signals.
class OrdersChannel : public QObject {
    Q_OBJECT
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

    ~OrdersChannel() override
    {
        forget();
        if (m_channel) {
            // Completes at once: the leave is sent without awaiting the reply.
            m_channel->unsubscribe();
            delete m_channel.data();
        }
    }

    bool isJoined() const
    {
        return m_channel && m_channel->status() == supabase::RealtimeChannel::Status::Joined;
    }

signals:
    // A change to orders or order_items, or a rejoin after which changes may have been missed.
    void changed();
    void joined();
    void down();
    // The server ended the channel for good; no rejoin follows.
    void closedForGood();

private:
    explicit OrdersChannel(std::shared_ptr<supabase::Client> client) : m_client(std::move(client)) {}

    static std::map<const supabase::Client*, std::weak_ptr<OrdersChannel>>& registry()
    {
        static std::map<const supabase::Client*, std::weak_ptr<OrdersChannel>> open;
        return open;
    }

    // Later acquirers get a channel of their own.
    void forget()
    {
        auto& open = registry();
        auto it = open.find(m_client.get());
        if (it == open.end())
            return;
        const auto current = it->second.lock();
        if (!current || current.get() == this)
            open.erase(it);
    }

    void subscribe()
    {
        using Event = supabase::RealtimeChannel::Event;
        static const QString kOrders = QStringLiteral("orders");
        static const QString kItems = QStringLiteral("order_items");
        m_channel = m_client->channel(QStringLiteral("orders_live"));
        const QString schema = QStringLiteral("public");
        for (const QString& table : {kOrders, kItems})
            for (Event event : {Event::Insert, Event::Update, Event::Delete})
                m_channel->onPostgresChanges(event, schema, table,
                                             [this](const QCborMap&) { emit changed(); });
        // Changes made while the socket was down are not replayed: read again after a rejoin.
        connect(m_channel, &supabase::RealtimeChannel::rejoined, this, &OrdersChannel::changed);
        connect(m_channel, &supabase::RealtimeChannel::statusChanged, this,
                [this](supabase::RealtimeChannel::Status status) {
                    if (status == supabase::RealtimeChannel::Status::Joined)
                        emit joined();
                    else
                        emit down();
                });
        // Of no use to anyone any more: later acquirers get a fresh one.
        connect(m_channel, &supabase::RealtimeChannel::closed, this, [this] {
            forget();
            emit closedForGood();
        });
        m_channel->subscribe();
    }

    std::shared_ptr<supabase::Client> m_client;
    QPointer<supabase::RealtimeChannel> m_channel;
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
        disconnect(m_channel.get(), nullptr, this, nullptr);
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
    co_await waitFor(request(true));
    // Cancelled meanwhile: nothing was set up and nothing will be.
    if (!self)
        co_return;
    // Set up also after a failed first read, so the list comes as soon as the backend answers.
    goLive();
}

void OrderWatch::attach()
{
    if (m_channel)
        disconnect(m_channel.get(), nullptr, this, nullptr);
    m_channel = OrdersChannel::acquire(m_client);
    OrdersChannel* channel = m_channel.get();
    connect(channel, &OrdersChannel::changed, this, &OrderWatch::refresh);
    // Queued: a receiver may end its watch, and with it the channel, inside the signal.
    connect(channel, &OrdersChannel::joined, this, &OrderWatch::channelJoined, Qt::QueuedConnection);
    connect(channel, &OrdersChannel::down, this, &OrderWatch::channelDown, Qt::QueuedConnection);
    connect(channel, &OrdersChannel::closedForGood, this, &OrderWatch::channelClosed, Qt::QueuedConnection);
    if (channel->isJoined())
        QMetaObject::invokeMethod(this, &OrderWatch::channelJoined, Qt::QueuedConnection);
}

void OrderWatch::goLive()
{
    attach();
    m_timer = new QTimer(this);
    m_timer->setInterval(m_periodMs);
    connect(m_timer, &QTimer::timeout, this, &OrderWatch::tick);
    m_timer->start();
}

void OrderWatch::setRefreshPeriodForTesting(int ms)
{
    m_periodMs = ms;
    if (m_timer)
        m_timer->setInterval(ms);
}

QCoro::Task<void> OrderWatch::readNow()
{
    if (!m_client)
        co_return;
    const std::shared_ptr<ReadGate> gate = request(true);
    co_await waitFor(gate);
    if (gate->error())
        std::rethrow_exception(gate->error());
}

void OrderWatch::refresh()
{
    if (m_client)
        request(true);
}

void OrderWatch::tick()
{
    // Without markers every tick reads the list, as a change does.
    request(!m_markerReads || m_noMarker);
}

std::shared_ptr<ReadGate> OrderWatch::request(bool full)
{
    if (m_queued) {
        m_queuedFull = m_queuedFull || full;
        return m_queued;
    }
    if (m_running) {
        m_queued = std::make_shared<ReadGate>();
        m_queuedFull = full;
        launch(run(m_running, m_queued, false));
        return m_queued;
    }
    m_running = std::make_shared<ReadGate>();
    m_runningSince.start();
    launch(run(nullptr, m_running, full));
    return m_running;
}

QCoro::Task<void> OrderWatch::run(std::shared_ptr<ReadGate> after, std::shared_ptr<ReadGate> gate, bool full)
{
    QPointer<OrderWatch> self(this);
    if (after) {
        if (!after->isFinished()) {
            const auto patience = std::max<qint64>(0, kPatienceMs - m_runningSince.elapsed());
            co_await qCoro(after.get(), &ReadGate::finished, std::chrono::milliseconds(patience));
        }
        if (!self) {
            gate->finish(nullptr);
            co_return;
        }
        // The read before may still run (past its patience): it is left behind.
        m_running = gate;
        m_runningSince.start();
        full = m_queuedFull;
        m_queued.reset();
    }
    const quint64 seq = ++m_started;
    const std::shared_ptr<supabase::Client> client = m_client;
    std::exception_ptr error;
    QList<Order> orders;
    bool joinedAtRead = false;        // the change feed was joined when the list was read
    bool confirmed = false;           // the marker says the list shown is still current
    std::optional<QByteArray> marker; // read before the list
    std::optional<QByteArray> kept;   // the marker the delivered list keeps
    try {
        // A list asked for while the change feed is joined (a change, a read on demand) is read
        // at once, with no marker before it: the page sees a change one round trip sooner.
        const bool atOnce = full && m_joined;
        if (m_markerReads && !m_noMarker && !atOnce) {
            try {
                marker = co_await OrderRepository::fetchActiveOrdersMarkerFrom(client);
                if (self && !marker) {
                    m_noMarker = true;
                    Console::writeLine(QStringLiteral(
                        "⚠️ The project has no active_orders_marker function: every check reads all "
                        "active orders (apply supabase/migrations again)"));
                }
            } catch (...) {
                // A list asked for is read all the same; a tick had nothing else to read.
                if (!full)
                    throw;
            }
        }
        joinedAtRead = atOnce;
        // A watch cancelled meanwhile still ends its read, as a read under way does.
        confirmed = self && !full && marker && marker == m_shownMarker;
        if (!confirmed) {
            orders = co_await OrderRepository::fetchActiveOrdersFrom(client);
            // The list is at least as new as the marker before it and no newer than the one
            // after it. When both agree, the same row versions stand at both ends (a change undone
            // is a new version, which the marker tells apart), so the list keeps that marker;
            // otherwise it keeps none, and the next tick reads the list again.
            if (marker) {
                try {
                    const std::optional<QByteArray> later =
                        co_await OrderRepository::fetchActiveOrdersMarkerFrom(client);
                    if (later == marker)
                        kept = marker;
                } catch (...) {
                }
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        if (m_running == gate)
            m_running.reset();
        if (error) {
            m_failed = std::max(m_failed, seq);
            updateHealth();
            if (self)
                emit readFailed(refusedAccess(error));
        } else if (seq > m_delivered) { // else a read left behind, older than the list shown
            m_delivered = seq;
            m_stale = false;
            m_staleTimer->start(kStaleAfterMs);
            if (!confirmed) {
                m_shownMarker = kept;
                emit ordersDelivered(orders);
            }
            if (self)
                updateHealth();
        }
    }
    const bool keepsMarker = self && full && !error && m_delivered == seq && joinedAtRead;
    // The waiting read (if any) starts from here.
    gate->finish(error);
    if (error)
        reportUncaught(error);
    // A list read at once keeps the marker read after it when the change feed was joined all
    // along: a change in between came as an event, and that event reads the list again. Without
    // the feed it keeps none, and the next tick reads the list between two markers.
    if (keepsMarker && m_markerReads && !m_noMarker) {
        std::optional<QByteArray> later;
        try {
            later = co_await OrderRepository::fetchActiveOrdersMarkerFrom(client);
        } catch (...) {
        }
        if (self && later && m_joined && m_delivered == seq && !m_running && !m_queued)
            m_shownMarker = later;
    }
}

void OrderWatch::channelUp(bool up)
{
    m_joinedOnce = m_joinedOnce || up;
    m_joined = up;
    updateHealth();
    // A channel joined in place of a closed one has missed what happened meanwhile (a rejoin
    // of the same channel reads through its own signal).
    if (up && m_freshChannel) {
        m_freshChannel = false;
        m_resubscribes = 0;
        refresh();
    }
}

void OrderWatch::channelDown()
{
    channelUp(false);
}

void OrderWatch::channelClosed()
{
    channelUp(false);
    QTimer::singleShot(resubscribeDelayMs(m_resubscribes++), this, &OrderWatch::resubscribe);
}

void OrderWatch::resubscribe()
{
    m_freshChannel = true;
    attach();
}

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
    return OrderWatch::listen(m_client);
}

std::unique_ptr<OrderWatch> OrderWatch::listen(std::shared_ptr<supabase::Client> client)
{
    std::unique_ptr<OrderWatch> watch(new OrderWatch(std::move(client)));
    watch->start();
    return watch;
}

} // namespace tavelo

#include "order_feed.moc"
