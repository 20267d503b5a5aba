#pragma once

#include "timer_source.h"

#include <QCborMap>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebSocket>

namespace supabase {

class RealtimeChannel;

// The Phoenix socket of one client (protocol vsn 2.0.0): heartbeat every 25 s, closes and
// reconnects when a heartbeat gets no reply within 25 s, reconnects after 1, 2, 5, then every
// 10 s, and rejoins its channels after each reconnect.
class RealtimeSocket : public QObject {
    Q_OBJECT
public:
    static constexpr int kHeartbeatMs = 25000;
    static constexpr int kJoinTimeoutMs = 10000;
    static int reconnectDelayMs(int attempt); // 1000, 2000, 5000, 10000, 10000, …
    static int rejoinDelayMs(int attempt);    // the same schedule, for a channel join

    RealtimeSocket(const QUrl& websocketUrl, TimerSource* timers, QObject* parent = nullptr);
    ~RealtimeSocket() override;

    // A new channel object on topic ("realtime:orders_live"), owned by this socket.
    RealtimeChannel* channel(const QString& topic);
    // Opens the socket and keeps it open (reconnecting) until disconnectSocket().
    void connectSocket();
    // Closes the socket (code 1000) and stops reconnecting; channels rejoin on the next connect.
    void disconnectSocket();
    bool isConnected() const;
    // The token whose claims apply to this socket's channels: every join carries it, and each
    // joined channel gets an access_token message when it changes (no rejoin).
    void setAccessToken(const QString& token);

    // Sends [join_ref, ref, topic, event, payload] with a fresh ref (join_ref null when
    // empty); returns the ref used. Dropped when the socket is not open.
    QString push(const QString& joinRef, const QString& topic, const QString& event, const QCborMap& payload);
    QString makeRef();
    TimerSource* timers() const { return m_timers; }

signals:
    void opened();
    void closedSocket(); // any close, expected or not

private:
    friend class RealtimeChannel;
    void addChannel(RealtimeChannel* channel);
    void removeChannel(RealtimeChannel* channel);
    void send(const QString& joinRef, const QString& ref, const QString& topic, const QString& event,
              const QCborMap& payload);
    void openNow();
    void onConnected();
    void onDisconnected();
    void onText(const QString& frame);
    void sendHeartbeat();
    void onHeartbeatTimeout();
    void scheduleHeartbeat();
    void dropConnection(QWebSocketProtocol::CloseCode code, const QString& reason);
    void handleClosed();
    void scheduleReconnect();
    void cancelTimer(int& id);

    QUrl m_url;            // carries the key as a query parameter: never logged or shown
    QString m_accessToken; // the same
    TimerSource* m_timers;
    QWebSocket* m_ws = nullptr;
    bool m_open = false;
    QList<QPointer<RealtimeChannel>> m_channels;
    quint64 m_ref = 0;
    QString m_pendingHeartbeat;
    int m_heartbeatTimer = 0;
    int m_heartbeatTimeoutTimer = 0;
    int m_reconnectTimer = 0;
    int m_reconnectAttempt = 0;
    bool m_wantOpen = false;
};

} // namespace supabase
