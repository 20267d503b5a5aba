/*
 * Keeps one WebSocket to a Phoenix server that is shared by all channels. openNow creates the
 * QWebSocket. onConnected starts the heartbeat and rejoins each wanted channel. onText parses JSON
 * frames: it handles heartbeat replies on the "phoenix" topic and routes other frames to channels
 * by topic and join_ref. Every close goes through handleClosed, which stops the heartbeat, tells
 * the channels and schedules a reconnect while m_wantOpen is set. A timer id of 0 means no timer
 * is running. Loops run over a copy of m_channels because a callback may delete a channel or this
 * socket.
 */
#include "realtime_socket.h"

#include "backend_error.h"
#include "json.h"
#include "realtime_channel.h"

#include <QCborArray>
#include <QTimer>

namespace supabase {

namespace {

constexpr int kSchedule[] = {1000, 2000, 5000, 10000};

// Refs may arrive as strings or as integers; null or any other type reads as empty, which means
// "no ref".
QString refText(const QCborValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isInteger())
        return QString::number(value.toInteger());
    return {};
}

// Lets a socket we are done with finish its close handshake, so the server sees the close
// code, and frees it afterwards even if the server never answers.
void retire(QWebSocket* ws, QWebSocketProtocol::CloseCode code, const QString& reason)
{
    // Detached from its parent so that deleting this socket does not delete the QWebSocket in the
    // middle of its close handshake.
    ws->setParent(nullptr);
    if (ws->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        // The fallback frees the QWebSocket after 5 s if the server never completes the close.
        QTimer::singleShot(5000, ws, [ws] {
            ws->abort();
            ws->deleteLater();
        });
        ws->close(code, reason);
    } else {
        ws->abort();
        ws->deleteLater();
    }
}

} // namespace

int RealtimeSocket::reconnectDelayMs(int attempt)
{
    // The attempt is clamped into the table: attempt 7 gives index 3, so 10000 ms, and a negative
    // attempt gives 1000 ms.
    return kSchedule[qBound(0, attempt, int(std::size(kSchedule)) - 1)];
}

int RealtimeSocket::rejoinDelayMs(int attempt)
{
    return reconnectDelayMs(attempt);
}

RealtimeSocket::RealtimeSocket(const QUrl& websocketUrl, TimerSource* timers, QObject* parent)
    : QObject(parent), m_url(websocketUrl), m_timers(timers)
{
}

RealtimeSocket::~RealtimeSocket()
{
    m_wantOpen = false;
    cancelTimer(m_heartbeatTimer);
    cancelTimer(m_heartbeatTimeoutTimer);
    cancelTimer(m_reconnectTimer);
    if (m_ws) {
        // Disconnects its signals first so that no callback reaches this half-destroyed object
        // during the close.
        m_ws->disconnect(this);
        retire(m_ws, QWebSocketProtocol::CloseCodeNormal, QString());
        m_ws = nullptr;
    }
}

RealtimeChannel* RealtimeSocket::channel(const QString& topic)
{
    auto* channel = new RealtimeChannel(this, topic);
    // Owned by the socket; the channel's own destructor still unregisters it and may send a leave.
    channel->setParent(this);
    return channel;
}

void RealtimeSocket::connectSocket()
{
    m_wantOpen = true;
    // Avoids a second connection while one exists or while a reconnect is already pending.
    if (m_ws || m_reconnectTimer)
        return; // open, opening, or waiting for the next attempt
    openNow();
}

void RealtimeSocket::disconnectSocket()
{
    m_wantOpen = false;
    cancelTimer(m_reconnectTimer);
    // The counter resets so that a later connectSocket() starts with the 1 s delay again.
    m_reconnectAttempt = 0;
    // m_wantOpen is already false here, so handleClosed does not schedule a reconnect.
    dropConnection(QWebSocketProtocol::CloseCodeNormal, QString());
}

bool RealtimeSocket::isConnected() const
{
    // m_open is set only by onConnected, so a socket that is still in its handshake does not count
    // as connected.
    return m_ws && m_open;
}

void RealtimeSocket::setAccessToken(const QString& token)
{
    if (token == m_accessToken)
        return;
    m_accessToken = token;
    QPointer<RealtimeSocket> self(this);
    // Each channel decides for itself whether to push the token: only Joined channels whose last
    // sent token differs.
    const auto channels = m_channels;
    for (const QPointer<RealtimeChannel>& channel : channels) {
        if (channel)
            channel->sendAccessToken();
        if (!self)
            return;
    }
}

QString RealtimeSocket::makeRef()
{
    // One counter serves join refs, message refs and heartbeat refs, so every ref on this
    // connection is distinct; the first one is "1".
    return QString::number(++m_ref);
}

QString RealtimeSocket::push(const QString& joinRef, const QString& topic, const QString& event,
                             const QCborMap& payload)
{
    const QString ref = makeRef();
    send(joinRef, ref, topic, event, payload);
    return ref;
}

void RealtimeSocket::send(const QString& joinRef, const QString& ref, const QString& topic,
                          const QString& event, const QCborMap& payload)
{
    // Frames sent while closed are dropped silently; the channels rejoin after the next connect.
    if (!isConnected())
        return;
    const QCborArray frame{joinRef.isEmpty() ? QCborValue(nullptr) : QCborValue(joinRef),
                           ref.isEmpty() ? QCborValue(nullptr) : QCborValue(ref), topic, event, payload};
    m_ws->sendTextMessage(QString::fromUtf8(json::serialize(frame)));
}

void RealtimeSocket::addChannel(RealtimeChannel* channel)
{
    if (!m_channels.contains(channel))
        m_channels.append(channel);
}

void RealtimeSocket::removeChannel(RealtimeChannel* channel)
{
    m_channels.removeAll(channel);
    // Also prunes entries for channels that were destroyed without unregistering, before checking
    // for emptiness.
    m_channels.removeAll(nullptr);
    if (m_channels.isEmpty())
        disconnectSocket();
}

void RealtimeSocket::openNow()
{
    m_open = false;
    m_ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_ws, &QWebSocket::connected, this, &RealtimeSocket::onConnected);
    connect(m_ws, &QWebSocket::disconnected, this, &RealtimeSocket::onDisconnected);
    // The sender check ignores late errors from a QWebSocket that has already been retired or
    // replaced.
    connect(m_ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        // A failed handshake or connect may end without a disconnected() signal.
        if (m_ws && sender() == m_ws && m_ws->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    // Binary frames carry broadcast payloads only, which this client does not use.
    connect(m_ws, &QWebSocket::textMessageReceived, this, &RealtimeSocket::onText);
    m_ws->open(m_url);
}

void RealtimeSocket::onConnected()
{
    // Signals from a retired or replaced QWebSocket must not mark the current connection as open.
    if (!m_ws || sender() != m_ws)
        return;
    m_open = true;
    m_reconnectAttempt = 0;
    scheduleHeartbeat();
    QPointer<RealtimeSocket> self(this);
    emit opened();
    if (!self)
        return;
    // Every channel that wants to be joined joins again at once, with a new join_ref.
    const auto channels = m_channels;
    for (const QPointer<RealtimeChannel>& channel : channels) {
        if (channel && channel->m_wanted)
            channel->rejoin();
        if (!self || !isConnected())
            return;
    }
}

void RealtimeSocket::onDisconnected()
{
    if (!m_ws || sender() != m_ws)
        return;
    QWebSocket* ws = m_ws;
    // m_ws is cleared before handleClosed, so channels see isConnected() as false and the
    // reconnect check can proceed.
    m_ws = nullptr;
    m_open = false;
    ws->disconnect(this);
    ws->setParent(nullptr);
    // deleteLater, not delete, because this runs inside one of the QWebSocket's own signal
    // emissions.
    ws->deleteLater();
    handleClosed();
}

void RealtimeSocket::dropConnection(QWebSocketProtocol::CloseCode code, const QString& reason)
{
    if (!m_ws)
        return;
    QWebSocket* ws = m_ws;
    m_ws = nullptr;
    m_open = false;
    ws->disconnect(this);
    // The QWebSocket is retired with its close code, and its signals were cut first, so its later
    // disconnected() does not come back here.
    retire(ws, code, reason);
    handleClosed();
}

void RealtimeSocket::handleClosed()
{
    cancelTimer(m_heartbeatTimer);
    cancelTimer(m_heartbeatTimeoutTimer);
    m_pendingHeartbeat.clear();
    QPointer<RealtimeSocket> self(this);
    emit closedSocket();
    if (!self)
        return;
    const auto channels = m_channels;
    for (const QPointer<RealtimeChannel>& channel : channels) {
        if (channel)
            channel->handleSocketClosed();
        if (!self)
            return;
    }
    // A handler run above may already have opened a new socket through connectSocket(); in that
    // case no reconnect is scheduled.
    if (m_wantOpen && !m_ws)
        scheduleReconnect();
}

void RealtimeSocket::scheduleReconnect()
{
    // Only one reconnect waits at a time; the attempt counter is reset to zero only by a
    // successful connect.
    if (m_reconnectTimer)
        return;
    const int delay = reconnectDelayMs(m_reconnectAttempt++);
    m_reconnectTimer = m_timers->start(delay, this, [this] {
        m_reconnectTimer = 0;
        if (m_wantOpen && !m_ws)
            openNow();
    });
}

void RealtimeSocket::scheduleHeartbeat()
{
    cancelTimer(m_heartbeatTimer);
    // Heartbeats are chained: the next one is scheduled only when the previous one is answered in
    // onText.
    m_heartbeatTimer = m_timers->start(kHeartbeatMs, this, [this] {
        m_heartbeatTimer = 0;
        sendHeartbeat();
    });
}

void RealtimeSocket::sendHeartbeat()
{
    if (!isConnected())
        return;
    m_pendingHeartbeat = makeRef();
    send(QString(), m_pendingHeartbeat, QStringLiteral("phoenix"), QStringLiteral("heartbeat"), QCborMap());
    cancelTimer(m_heartbeatTimeoutTimer);
    // The reply deadline is also kHeartbeatMs, so a silent server is dropped 25 s after the
    // heartbeat was sent.
    m_heartbeatTimeoutTimer = m_timers->start(kHeartbeatMs, this, [this] {
        m_heartbeatTimeoutTimer = 0;
        onHeartbeatTimeout();
    });
}

void RealtimeSocket::onHeartbeatTimeout()
{
    // The connection is dead or the server is stuck: close (1000, as the hosted SDK does)
    // and start over; the close counts as unclean, so reconnecting follows.
    m_pendingHeartbeat.clear();
    // dropConnection runs handleClosed, which schedules the reconnect because m_wantOpen stays
    // set.
    dropConnection(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("heartbeat timeout"));
}

void RealtimeSocket::cancelTimer(int& id)
{
    if (id) {
        m_timers->cancel(id);
        id = 0;
    }
}

void RealtimeSocket::onText(const QString& text)
{
    if (!m_ws || sender() != m_ws)
        return;
    QCborValue message;
    try {
        message = json::parse(text.toUtf8());
    } catch (const BackendError&) {
        return; // not a Phoenix frame
    }

    QString joinRef, ref, topic, event;
    QCborMap payload;
    // The vsn 2.0.0 array form [join_ref, ref, topic, event, payload]; an array of any other
    // length is ignored.
    if (message.isArray() && message.toArray().size() == 5) {
        const QCborArray frame = message.toArray();
        joinRef = refText(frame.at(0));
        ref = refText(frame.at(1));
        topic = frame.at(2).toString();
        event = frame.at(3).toString();
        payload = frame.at(4).toMap();
    } else if (message.isMap()) {
        // Serializer 1.0.0 objects, in case a server ignores vsn=2.0.0.
        const QCborMap frame = message.toMap();
        joinRef = refText(frame.value(QLatin1String("join_ref")));
        ref = refText(frame.value(QLatin1String("ref")));
        topic = frame.value(QLatin1String("topic")).toString();
        event = frame.value(QLatin1String("event")).toString();
        payload = frame.value(QLatin1String("payload")).toMap();
    } else {
        return;
    }

    if (topic == QLatin1String("phoenix")) {
        // Only the reply to the outstanding heartbeat matters; this also re-arms the next
        // heartbeat.
        if (event == QLatin1String("phx_reply") && !ref.isEmpty() && ref == m_pendingHeartbeat) {
            m_pendingHeartbeat.clear();
            cancelTimer(m_heartbeatTimeoutTimer);
            scheduleHeartbeat();
        }
        return;
    }

    QPointer<RealtimeSocket> self(this);
    const auto channels = m_channels;
    for (const QPointer<RealtimeChannel>& channel : channels) {
        if (!channel || channel->m_topic != topic)
            continue;
        // A join_ref from an earlier join of this channel: a late answer to the old join.
        if (!joinRef.isEmpty() && joinRef != channel->m_joinRef)
            continue;
        channel->handleMessage(event, ref, payload);
        if (!self)
            return;
    }
}

} // namespace supabase
