#pragma once

#include "catalog.h"
#include "change_feed.h"
#include "http_server.h"
#include "keys.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;
class QWebSocketServer;

namespace lb {

// /realtime/v1/websocket: Phoenix channels (serializers 1.0.0 and 2.0.0) carrying
// postgres_changes from the change feed.
class RealtimeService : public QObject {
    Q_OBJECT
public:
    RealtimeService(const KeyStore& keys, CatalogCache& catalog, QObject* parent = nullptr);
    ~RealtimeService() override;

    // Checks path and key before the handshake; on success takes the socket.
    std::optional<HttpResponse> upgrade(const HttpRequest& head, QTcpSocket* socket);
    void publish(const ChangeEvent& ev);
    // Changes were lost (the feed's connection went down): every channel listening for
    // changes gets phx_error, so its client rejoins and reads again.
    void reportGap();
    int dropAll(); // as if the network went away
    // Ends every joined channel of that topic for good (phx_close), as the service does after
    // a system error; the sockets stay open. Gives how many were closed.
    int closeTopic(const QString& topic);
    void closeAll(); // orderly, at shutdown

    // Whether a role may see a change (its SELECT privilege and row-level security).
    using Visibility = std::function<bool(const QString& role, const ChangeEvent& ev)>;
    void setVisibility(Visibility v) { m_visible = std::move(v); }

    static constexpr int kIdleTimeoutMs = 60'000;
    static constexpr int kMaxChannelsPerSocket = 100; // the hosted service's default
    static constexpr int kMaxSockets = 200;
    // Bytes waiting to be sent to one socket; a client that stops reading is cut off here.
    static constexpr qint64 kMaxQueuedBytes = 4 * 1024 * 1024;

private:
    struct Filter {
        QString column;
        QString op;
        QStringList values;
    };
    struct Binding {
        qint64 id = 0;
        QString event; // "*", INSERT, UPDATE, DELETE
        QString schema;
        QString table; // empty or "*" for every table
        std::optional<Filter> filter;
        bool active = true;
    };
    struct Channel {
        QString topic;
        QByteArray joinRef; // JSON text, as the client sent it
        std::vector<Binding> bindings;
        QString role;
    };
    struct Session {
        QPointer<QWebSocket> socket;
        bool v2 = true;
        QString role;
        QTimer idle;
        std::map<QString, Channel> channels;
        bool closing = false;
    };

    void onNewConnection();
    void onMessage(Session& s, const QString& text);
    void handleJoin(Session& s, const QString& topic, const QByteArray& joinRef, const QByteArray& ref,
                    const struct RawJson& payload);
    void send(Session& s, const QByteArray& joinRef, const QByteArray& ref, const QString& topic,
              const QByteArray& event, const QByteArray& payload);
    void reply(Session& s, const QByteArray& joinRef, const QByteArray& ref, const QString& topic, bool ok,
               const QByteArray& response);
    void closeChannel(Session& s, const QString& topic);
    bool matches(const Binding& b, const ChangeEvent& ev) const;
    void cutOff(Session& s, const char* why);

    const KeyStore& m_keys;
    CatalogCache& m_catalog;
    QWebSocketServer* m_wss;
    std::map<QWebSocket*, std::unique_ptr<Session>> m_sessions;
    Visibility m_visible;
};

} // namespace lb
