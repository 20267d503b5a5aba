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

    // Whether a subscriber may see a change: its role's SELECT privilege and row-level
    // security with its token's claims.
    using Visibility =
        std::function<bool(const QString& role, const QByteArray& claims, const ChangeEvent& ev)>;
    void setVisibility(Visibility v) { m_visible = std::move(v); }
    // Reads the catalogue again, for a join that names a table created since it was read.
    void setCatalogReload(std::function<std::shared_ptr<const Catalog>()> reload)
    {
        m_reloadCatalog = std::move(reload);
    }

    static constexpr int kIdleTimeoutMs = 60'000;
    static constexpr int kMaxChannelsPerSocket = 100; // the hosted service's default
    static constexpr int kMaxSockets = 200;
    // Bytes waiting to be sent to one socket; a client that stops reading is cut off here.
    static constexpr qint64 kMaxQueuedBytes = 4 * 1024 * 1024;
    // A channel's token is checked again at least this often, and when it expires.
    static constexpr qint64 kTokenCheckMs = 5 * 60 * 1000;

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
    // Who a channel (or a socket, for channels joined without a token) acts as.
    struct Identity {
        QString role;
        QByteArray claims;    // the token's payload JSON, for request.jwt.claims
        QByteArray token;     // as sent, to tell a new token from the same one
        qint64 expiresAt = 0; // exp in seconds since the epoch, 0 when none
    };
    struct Channel {
        QString topic;
        QByteArray joinRef; // JSON text, as the client sent it
        std::vector<Binding> bindings;
        Identity who;
    };
    struct Session {
        QPointer<QWebSocket> socket;
        bool v2 = true;
        Identity who;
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
    void systemError(Session& s, const QString& topic, const QString& message);
    void scheduleTokenCheck();
    void closeExpired();

    const KeyStore& m_keys;
    CatalogCache& m_catalog;
    QWebSocketServer* m_wss;
    std::map<QWebSocket*, std::unique_ptr<Session>> m_sessions;
    Visibility m_visible;
    std::function<std::shared_ptr<const Catalog>()> m_reloadCatalog;
    QTimer m_tokenCheck;
};

} // namespace lb
