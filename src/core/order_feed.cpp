#include "order_feed.h"

#include "core/async.h"
#include "core/orders_channel.h"
#include "core/repos/active_orders_reader.h"
#include "platform/console.h"
#include "supabase/backend_error.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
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

// The list's order, as the database sorts it: newest first, then the greater id; orders
// without a time last.
bool placedBefore(const Order& a, const Order& b)
{
    const auto& at = a.createdAt();
    const auto& bt = b.createdAt();
    if (at && bt && *at != *bt)
        return *at > *bt;
    if (at.has_value() != bt.has_value())
        return at.has_value();
    return a.id() > b.id();
}

qsizetype indexOf(const QList<Order>& list, const QString& id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id() == id)
            return i;
    return -1;
}

void insertInPlace(QList<Order>& list, const Order& order)
{
    const auto at =
        std::find_if(list.begin(), list.end(), [&](const Order& o) { return placedBefore(order, o); });
    list.insert(at, order);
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

void OrderWatch::Job::merge(const Job& other)
{
    all = all || other.all;
    ids.unite(other.ids);
    check = check || other.check;
}

OrderWatch::OrderWatch(std::shared_ptr<ActiveOrdersReader> reader) : m_reader(std::move(reader))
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

bool OrderWatch::hasClient() const
{
    return m_reader && m_reader->client();
}

void OrderWatch::start()
{
    if (!hasClient()) {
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
    co_await waitFor(request(Job{true, {}, false}));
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
    m_channel = OrdersChannel::acquire(m_reader->client());
    OrdersChannel* channel = m_channel.get();
    connect(channel, &OrdersChannel::changed, this, &OrderWatch::onChange);
    // Changes made while the socket was down are not replayed: read the list again.
    connect(channel, &OrdersChannel::rejoined, this, &OrderWatch::refresh);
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
    if (!hasClient())
        co_return;
    const std::shared_ptr<ReadGate> gate = request(Job{true, {}, false});
    co_await waitFor(gate);
    if (gate->error())
        std::rethrow_exception(gate->error());
}

QCoro::Task<void> OrderWatch::readOrders(QStringList ids)
{
    if (!hasClient())
        co_return;
    Job job;
    job.ids = QSet<QString>(ids.begin(), ids.end());
    const std::shared_ptr<ReadGate> gate = request(std::move(job));
    co_await waitFor(gate);
    if (gate->error())
        std::rethrow_exception(gate->error());
}

void OrderWatch::refresh()
{
    if (hasClient())
        request(Job{true, {}, false});
}

void OrderWatch::tick()
{
    // Without marker checks every tick reads the list, as a rejoin does.
    request(m_markerReads ? Job{false, {}, true} : Job{true, {}, false});
}

void OrderWatch::onChange(const OrderChange& change)
{
    // An event that names nothing, or a project without versions: the whole list.
    if (change.unknown || !m_reader->hasVersions()) {
        refresh();
        return;
    }
    QString id = change.orderId;
    if (id.isEmpty())
        id = m_lineOrder.value(change.lineId);
    // A removed line of no order shown: nothing shown changes (and a line that came unseen is
    // found by the next check).
    if (id.isEmpty())
        return;
    Job job;
    job.ids.insert(id);
    request(std::move(job));
}

std::shared_ptr<ReadGate> OrderWatch::request(Job job)
{
    job.merge(m_owed);
    m_owed = {};
    if (m_queued) {
        m_queuedJob.merge(job);
        return m_queued;
    }
    if (m_running) {
        m_queued = std::make_shared<ReadGate>();
        m_queuedJob = std::move(job);
        launch(run(m_running, m_queued, {}));
        return m_queued;
    }
    m_running = std::make_shared<ReadGate>();
    m_runningSince.start();
    launch(run(nullptr, m_running, std::move(job)));
    return m_running;
}

std::optional<QByteArray> OrderWatch::shownMarker() const
{
    if (!m_versioned)
        return m_listMarker;
    QList<QByteArray> versions;
    versions.reserve(m_list.size());
    for (const Order& order : m_list)
        versions.append(m_versions.value(order.id()));
    return activeOrdersMarker(std::move(versions));
}

QCoro::Task<void> OrderWatch::run(std::shared_ptr<ReadGate> after, std::shared_ptr<ReadGate> gate, Job job)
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
        job = std::move(m_queuedJob);
        m_queuedJob = {};
        m_queued.reset();
    }
    // Held by this run: the watch may go while a request is under way.
    const std::shared_ptr<ActiveOrdersReader> reader = m_reader;
    quint64 seq = 0;
    std::exception_ptr error;
    try {
        // Orders named: those alone, where the project gives versions and a whole list is
        // there to put them in (before the first one, the whole list is read).
        if (!job.all && !job.ids.isEmpty() && m_allSeq == 0)
            job.all = true;
        if (!job.all && !job.ids.isEmpty()) {
            std::optional<ActiveOrdersRead> some;
            if (reader->hasVersions()) {
                seq = ++m_started;
                some = co_await reader->readSome(QStringList(job.ids.begin(), job.ids.end()));
                if (self && some)
                    applySome(seq, job.ids, std::move(*some));
            }
            job.all = !some;
        }
        // The check: the database's marker against that of the list delivered, which tells
        // whether the list is the database's, whatever reads made it.
        if (!job.all && job.check && self) {
            seq = ++m_started;
            const std::optional<QByteArray> marker = co_await reader->readMarker();
            job.all = self && (!marker || *marker != shownMarker());
        }
        if (job.all && self) {
            seq = ++m_started;
            // A change read at once while the change feed is joined comes one round trip
            // sooner without a marker before it (a project without versions only).
            const bool markerBefore = !m_joined || job.check;
            ActiveOrdersRead read = co_await reader->readAll(markerBefore);
            if (self)
                applyAll(seq, std::move(read));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        if (m_running == gate)
            m_running.reset();
        if (error) {
            // The changes this read was to bring are still to be read.
            m_owed.all = m_owed.all || job.all;
            m_owed.ids.unite(job.ids);
            m_failed = std::max(m_failed, seq);
            updateHealth();
            if (self)
                emit readFailed(refusedAccess(error));
        } else if (seq > m_delivered) {
            m_delivered = seq;
            m_stale = false;
            m_staleTimer->start(kStaleAfterMs);
            updateHealth();
        }
    }
    // The waiting read (if any) starts from here.
    gate->finish(error);
    if (error)
        reportUncaught(error);
}

bool OrderWatch::applyAll(quint64 seq, ActiveOrdersRead read)
{
    // An older whole list than the one delivered: dropped.
    if (seq <= m_allSeq)
        return false;
    QList<Order> list = std::move(read.orders);
    QHash<QString, QByteArray> versions;
    bool versioned = read.versioned;
    if (versioned) {
        versions.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i)
            versions.insert(list[i].id(), read.versions[i]);
        // The console works the marker out as the database does; if they ever disagree, the
        // checks would read the whole list every time: trust the database's marker instead.
        if (read.marker && *read.marker != activeOrdersMarker(read.versions)) {
            static bool told = false;
            if (!told)
                Console::writeLine(
                    QStringLiteral("⚠️ The database's marker of the active orders is not the one the "
                                   "console works out: every change reads all active orders"));
            told = true;
            versioned = false;
        }
    }
    // Orders read alone after this list was asked for keep what that read found.
    bool overridden = false;
    for (auto it = m_orderSeq.begin(); it != m_orderSeq.end();) {
        if (it.value() <= seq) {
            it = m_orderSeq.erase(it);
            continue;
        }
        const QString& id = it.key();
        if (const qsizetype at = indexOf(list, id); at >= 0)
            list.removeAt(at);
        versions.remove(id);
        if (const qsizetype shown = indexOf(m_list, id); shown >= 0) {
            insertInPlace(list, m_list[shown]);
            if (m_versions.contains(id))
                versions.insert(id, m_versions.value(id));
            else
                versioned = false;
        }
        overridden = true;
        ++it;
    }
    m_list = std::move(list);
    m_versions = std::move(versions);
    m_versioned = versioned;
    m_listMarker = overridden ? std::nullopt : read.marker;
    m_allSeq = seq;
    indexLines();
    deliver();
    return true;
}

bool OrderWatch::applySome(quint64 seq, const QSet<QString>& ids, ActiveOrdersRead read)
{
    // A whole list read after it was delivered already.
    if (seq <= m_allSeq)
        return false;
    bool changed = false;
    for (const QString& id : ids) {
        // Read again since.
        if (m_orderSeq.value(id, 0) >= seq)
            continue;
        m_orderSeq.insert(id, seq);
        const qsizetype fresh = indexOf(read.orders, id);
        const qsizetype shown = indexOf(m_list, id);
        if (fresh >= 0 && shown >= 0 && m_list[shown] == read.orders[fresh] &&
            (!read.versioned || m_versions.value(id) == read.versions[fresh]))
            continue;
        if (shown >= 0)
            m_list.removeAt(shown);
        m_versions.remove(id);
        if (fresh >= 0) {
            insertInPlace(m_list, read.orders[fresh]);
            if (read.versioned)
                m_versions.insert(id, read.versions[fresh]);
        }
        changed = changed || fresh >= 0 || shown >= 0;
    }
    if (!changed)
        return true;
    // The list is no longer the one a marker was read with.
    m_listMarker.reset();
    m_versioned = m_versioned && read.versioned;
    indexLines();
    deliver();
    return true;
}

void OrderWatch::indexLines()
{
    m_lineOrder.clear();
    for (const Order& order : std::as_const(m_list))
        for (const OrderItem& item : order.items())
            if (!item.lineId().isEmpty())
                m_lineOrder.insert(item.lineId(), order.id());
}

void OrderWatch::deliver()
{
    emit ordersDelivered(m_list);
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

std::unique_ptr<OrderWatch> OrderWatch::listen(std::shared_ptr<ActiveOrdersReader> reader)
{
    std::unique_ptr<OrderWatch> watch(new OrderWatch(std::move(reader)));
    watch->start();
    return watch;
}

std::unique_ptr<OrderWatch> OrderWatch::listen(std::shared_ptr<supabase::Client> client)
{
    return listen(std::make_shared<ActiveOrdersReader>(std::move(client)));
}

} // namespace tavelo
