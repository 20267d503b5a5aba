/*
 * Runs one Phoenix channel over a shared RealtimeSocket. Bindings gathered before subscribe() are
 * sent in the phx_join payload, and the join reply must echo them in the same order before the
 * channel counts as joined and learns each binding's server id. The socket routes frames by topic
 * and join_ref into handleMessage, which passes the join reply to handleJoinReply,
 * postgres_changes to the listeners, and phx_error or phx_close to a rejoin or a shutdown.
 * m_wanted records whether the caller still wants the channel. The socket's TimerSource drives the
 * join timeout and the rejoin backoff. Many steps hold a QPointer to this, because an emitted
 * signal or a listener may delete the channel.
 */
#include "realtime_channel.h"

#include "realtime_socket.h"

#include <QCborArray>
#include <QtDebug>

namespace supabase {

namespace {

// Gives the event name that goes into the join payload and that is compared against the join reply
// and each change's "type"; All maps to "*".
QString eventName(RealtimeChannel::Event event)
{
    switch (event) {
    case RealtimeChannel::Event::Insert:
        return QStringLiteral("INSERT");
    case RealtimeChannel::Event::Update:
        return QStringLiteral("UPDATE");
    case RealtimeChannel::Event::Delete:
        return QStringLiteral("DELETE");
    case RealtimeChannel::Event::All:
        break;
    }
    return QStringLiteral("*");
}

// A missing or non-string value reads as an empty string, so a reply item with no "filter" matches
// a binding whose filter is empty.
QString textOrEmpty(const QCborMap& map, QLatin1String key)
{
    return map.value(key).toString();
}

} // namespace

RealtimeChannel::RealtimeChannel(RealtimeSocket* socket, QString topic)
    : m_socket(socket), m_topic(std::move(topic))
{
}

RealtimeChannel::~RealtimeChannel()
{
    cancelTimers();
    if (m_socket) {
        // A leave is sent only when the server may hold a join; it is sent with the current
        // join_ref so that it names the same join.
        if (m_wanted && m_socket->isConnected() &&
            (m_status == Status::Joined || m_status == Status::Joining))
            m_socket->push(m_joinRef, m_topic, QStringLiteral("phx_leave"), QCborMap());
        m_wanted = false;
        // Removing the last channel makes the socket disconnect and stop reconnecting.
        m_socket->removeChannel(this);
    }
}

RealtimeChannel& RealtimeChannel::onPostgresChanges(Event event, const QString& schema, const QString& table,
                                                    Listener listener, const QString& filter)
{
    // The join announces the bindings; the server would not know one added later.
    if (m_wanted) {
        qWarning("RealtimeChannel::onPostgresChanges called after subscribe(); ignored");
        return *this;
    }
    // Order matters: handleJoinReply checks the server's echo position by position against this
    // list.
    m_bindings.append(Binding{event, schema, table, filter, std::move(listener)});
    return *this;
}

void RealtimeChannel::subscribe()
{
    // A second subscribe() is ignored, and so is one whose socket has already been destroyed.
    if (m_wanted || !m_socket)
        return;
    m_wanted = true;
    m_rejoinAttempt = 0;
    // Registering first lets the socket's onConnected loop find this channel and call rejoin()
    // once the socket opens.
    m_socket->addChannel(this);
    if (m_socket->isConnected()) {
        rejoin();
    } else {
        setStatus(Status::Joining);
        if (m_socket)
            m_socket->connectSocket(); // joins from the socket's opened handler
    }
}

QCoro::Task<void> RealtimeChannel::unsubscribe()
{
    if (!m_wanted)
        co_return;
    m_wanted = false;
    cancelTimers();
    // Taken before any status change, because the Closed status set below would hide whether the
    // server still holds a join.
    const bool inServer = m_status == Status::Joined || m_status == Status::Joining;
    // removeChannel can close the socket, and the closedSocket signal may run code that deletes
    // this channel.
    QPointer<RealtimeChannel> self(this);
    if (m_socket) {
        if (inServer && m_socket->isConnected())
            m_socket->push(m_joinRef, m_topic, QStringLiteral("phx_leave"), QCborMap());
        m_socket->removeChannel(this);
    }
    if (self)
        setStatus(Status::Closed);
    co_return;
}

QCborMap RealtimeChannel::joinPayload()
{
    QCborArray changes;
    for (const Binding& b : m_bindings) {
        QCborMap item{{QStringLiteral("event"), eventName(b.event)},
                      {QStringLiteral("schema"), b.schema},
                      {QStringLiteral("table"), b.table}};
        if (!b.filter.isEmpty())
            item.insert(QStringLiteral("filter"), b.filter);
        changes.append(item);
    }
    const QCborMap config{{QStringLiteral("broadcast"),
                           QCborMap{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
                          {QStringLiteral("presence"),
                           QCborMap{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
                          {QStringLiteral("postgres_changes"), changes},
                          {QStringLiteral("private"), false}};
    // Records the token the join carries, so that sendAccessToken later pushes only a token that
    // differs from it.
    m_tokenSent = m_socket ? m_socket->m_accessToken : QString();
    QCborMap payload{{QStringLiteral("config"), config}};
    if (!m_tokenSent.isEmpty())
        payload.insert(QStringLiteral("access_token"), m_tokenSent);
    return payload;
}

// A joined channel takes a new token in place; one still joining sends it once its join
// is answered (the join went out with the old one).
void RealtimeChannel::sendAccessToken()
{
    if (!m_socket || m_status != Status::Joined || m_tokenSent == m_socket->m_accessToken)
        return;
    m_tokenSent = m_socket->m_accessToken;
    m_socket->push(m_joinRef, m_topic, QStringLiteral("access_token"),
                   QCborMap{{QStringLiteral("access_token"), m_tokenSent}});
}

void RealtimeChannel::rejoin()
{
    if (!m_wanted || !m_socket || !m_socket->isConnected())
        return;
    cancelTimers();
    // A fresh join_ref for each attempt lets the socket drop late frames that belong to an earlier
    // join of this topic.
    m_joinRef = m_socket->makeRef(); // a join's ref is its own join_ref
    m_socket->send(m_joinRef, m_joinRef, m_topic, QStringLiteral("phx_join"), joinPayload());
    // If no ok reply arrives within kJoinTimeoutMs (10 s) and the channel is still Joining, it
    // goes Errored and retries with backoff.
    m_joinTimeoutTimer = m_socket->timers()->start(RealtimeSocket::kJoinTimeoutMs, this, [this] {
        m_joinTimeoutTimer = 0;
        if (m_status != Status::Joining)
            return;
        // As the hosted SDK: leave what may still be half joined, then try again later.
        if (m_socket)
            m_socket->push(m_joinRef, m_topic, QStringLiteral("phx_leave"), QCborMap());
        QPointer<RealtimeChannel> self(this);
        setStatus(Status::Errored);
        if (self)
            scheduleRejoin();
    });
    // This is set after the send; setStatus emits only on a change, so a repeated rejoin while
    // already Joining emits nothing.
    setStatus(Status::Joining);
}

void RealtimeChannel::handleMessage(const QString& event, const QString& ref, const QCborMap& payload)
{
    if (event == QLatin1String("phx_reply")) {
        // Replies to leaves, access_token pushes or an older join are ignored; only the pending
        // join's ref counts.
        if (m_status == Status::Joining && ref == m_joinRef)
            handleJoinReply(payload);
        return;
    }
    if (event == QLatin1String("postgres_changes")) {
        deliver(payload);
        return;
    }
    if (event == QLatin1String("phx_error")) {
        // The channel process on the server crashed: join again after a pause.
        if (!m_wanted || m_status == Status::Closed)
            return;
        cancelTimers();
        QPointer<RealtimeChannel> self(this);
        setStatus(Status::Errored);
        if (self)
            scheduleRejoin();
        return;
    }
    if (event == QLatin1String("phx_close")) {
        // A normal end from the server's side (after a leave, a system error, a duplicate
        // join): the hosted SDK does not rejoin either.
        if (!m_wanted)
            return;
        m_wanted = false;
        cancelTimers();
        QPointer<RealtimeChannel> self(this);
        if (m_socket)
            m_socket->removeChannel(this);
        if (self)
            setStatus(Status::Closed);
        if (self)
            emit closed();
        return;
    }
    // system, presence and broadcast messages are not used here.
}

void RealtimeChannel::handleJoinReply(const QCborMap& payload)
{
    cancelTimers();
    QPointer<RealtimeChannel> self(this);
    // A refused join is not final: it is retried after the backoff delay for the current attempt
    // count.
    if (payload.value(QLatin1String("status")).toString() != QLatin1String("ok")) {
        setStatus(Status::Errored);
        if (self)
            scheduleRejoin();
        return;
    }

    // The reply echoes the bindings in order, each with the id that postgres_changes
    // messages name in "ids".
    const QCborArray server =
        payload.value(QLatin1String("response")).toMap().value(QLatin1String("postgres_changes")).toArray();
    // For example, two bindings echoed as one item never match, and the channel closes for good
    // instead of rejoining.
    bool match = server.size() == m_bindings.size();
    QList<qint64> ids;
    for (qsizetype i = 0; match && i < server.size(); ++i) {
        const QCborMap item = server.at(i).toMap();
        const Binding& b = m_bindings.at(i);
        const QCborValue id = item.value(QLatin1String("id"));
        match = textOrEmpty(item, QLatin1String("event")) == eventName(b.event) &&
                textOrEmpty(item, QLatin1String("schema")) == b.schema &&
                textOrEmpty(item, QLatin1String("table")) == b.table &&
                textOrEmpty(item, QLatin1String("filter")) == b.filter && (id.isInteger() || id.isDouble());
        // An id that arrives as a double is truncated to an integer so it compares with the
        // integer ids in change messages.
        ids.append(id.isInteger() ? id.toInteger() : qint64(id.toDouble()));
    }
    if (!match) {
        closeForGood();
        return;
    }
    for (qsizetype i = 0; i < ids.size(); ++i)
        m_bindings[i].serverId = ids.at(i);

    // A successful join resets the backoff, so the next failure waits 1 s again.
    m_rejoinAttempt = 0;
    // rejoined is emitted only from the second successful join onward; the first join is a plain
    // subscribe.
    const bool again = m_joinedOnce;
    m_joinedOnce = true;
    setStatus(Status::Joined);
    // Covers a token change that happened while the join was in flight with the old token.
    if (self)
        sendAccessToken();
    if (self && again)
        emit rejoined();
}

// The server's bindings differ from ours: leave, as the hosted SDK does, and stay down.
void RealtimeChannel::closeForGood()
{
    m_wanted = false;
    QPointer<RealtimeChannel> self(this);
    if (m_socket) {
        m_socket->push(m_joinRef, m_topic, QStringLiteral("phx_leave"), QCborMap());
        m_socket->removeChannel(this);
    }
    if (self)
        setStatus(Status::Errored);
    if (self)
        emit closed();
}

// A change reaches a binding only if the binding's server id appears in the message's "ids" and,
// unless the binding is All, its event name matches "type" ignoring case.
void RealtimeChannel::deliver(const QCborMap& payload)
{
    const QCborArray ids = payload.value(QLatin1String("ids")).toArray();
    const QCborMap data = payload.value(QLatin1String("data")).toMap();
    const QString type = data.value(QLatin1String("type")).toString();

    QPointer<RealtimeChannel> self(this);
    const QList<Binding> bindings = m_bindings; // a listener may delete this channel
    for (const Binding& b : bindings) {
        // A binding whose id is still -1 was never confirmed by a join reply, so it gets nothing.
        if (b.serverId < 0 || !ids.contains(QCborValue(b.serverId)))
            continue;
        if (b.event != Event::All && eventName(b.event).compare(type, Qt::CaseInsensitive) != 0)
            continue;
        if (b.listener)
            b.listener(data);
        // Stops once a listener has deleted or unsubscribed this channel, so later listeners are
        // not called.
        if (!self || !m_wanted)
            return;
    }
}

void RealtimeChannel::handleSocketClosed()
{
    cancelTimers();
    if (m_wanted && m_status != Status::Closed)
        setStatus(Status::Errored); // rejoins when the socket is open again
}

void RealtimeChannel::scheduleRejoin()
{
    if (!m_wanted || !m_socket)
        return;
    if (m_rejoinTimer) {
        m_socket->timers()->cancel(m_rejoinTimer);
        m_rejoinTimer = 0;
    }
    // The attempt counter goes 0, 1, 2, 3… and gives delays of 1000, 2000, 5000, then 10000 ms
    // from there on.
    const int delay = RealtimeSocket::rejoinDelayMs(m_rejoinAttempt++);
    m_rejoinTimer = m_socket->timers()->start(delay, this, [this] {
        m_rejoinTimer = 0;
        // If the socket is closed at this point, rejoin() returns at once and the reconnect
        // performs the join.
        rejoin(); // without an open socket the socket's reopen does it
    });
}

void RealtimeChannel::cancelTimers()
{
    TimerSource* timers = m_socket ? m_socket->timers() : nullptr;
    // Both ids are zeroed even when the socket is gone, so no stale id is cancelled later.
    for (int* id : {&m_rejoinTimer, &m_joinTimeoutTimer}) {
        if (*id && timers)
            timers->cancel(*id);
        *id = 0;
    }
}

void RealtimeChannel::setStatus(Status status)
{
    // Emits only on a real change, so repeated Errored or Joining states send a single signal.
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

} // namespace supabase
