#pragma once

#include "catalog.h"
#include "change_feed.h"
#include "http_server.h"
#include "keys.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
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
    int dropAll();   // as if the network went away
    void closeAll(); // orderly, at shutdown

    static constexpr int kIdleTimeoutMs = 60'000;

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

    const KeyStore& m_keys;
    CatalogCache& m_catalog;
    QWebSocketServer* m_wss;
    std::map<QWebSocket*, std::unique_ptr<Session>> m_sessions;
};

} // namespace lb
