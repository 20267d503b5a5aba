#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace lb {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Shared between a connection and the work its request started: marked gone when the client
// disconnects before the answer, so a running query can be cancelled and a queued one skipped.
class RequestLife {
public:
    bool gone() const;
    // Runs `onGone` (from the event loop's thread) when the client goes away; at once if it
    // already has. Pass nothing to clear it.
    void setOnGone(std::function<void()> onGone);
    void markGone();

private:
    mutable std::mutex m_mutex;
    bool m_gone = false;
    std::function<void()> m_onGone;
};

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // as sent
    QByteArray path;    // still percent-encoded
    QByteArray query;   // without '?', still encoded
    HeaderList headers; // names in lower case
    QByteArray body;
    QHostAddress peer;
    std::shared_ptr<RequestLife> life = std::make_shared<RequestLife>();
    bool hasBody = false; // a body was announced (Content-Length > 0 or chunked)

    QByteArray header(QByteArrayView lowerName) const;
    bool hasHeader(QByteArrayView lowerName) const;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    QByteArray body;

    static HttpResponse json(int status, QByteArray body);
    void setHeader(const QByteArray& name, const QByteArray& value);
};

// Answers a request exactly once, possibly later, from the event loop's thread. Calling it
// after the client went away is harmless.
using Responder = std::function<void(HttpResponse)>;

class HttpConnection;

// A small HTTP/1.1 server: keep-alive, pipelined requests answered in order, Content-Length
// and chunked request bodies, Expect: 100-continue, and a hand-over of upgrade requests.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(HttpRequest&&, Responder)>;
    // Returns nothing when it took the socket; otherwise the answer that refuses the upgrade.
    using UpgradeHandler =
        std::function<std::optional<HttpResponse>(const HttpRequest& head, QTcpSocket* socket)>;
    // Sees the head of a request that announces a body, before any of it is read; an answer
    // refuses the request (the body is never read and the connection closes).
    using HeadFilter = std::function<std::optional<HttpResponse>(const HttpRequest& head)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    bool listen(quint16 port, QString* error);
    quint16 port() const;
    void setHandler(Handler h) { m_handler = std::move(h); }
    void setUpgradeHandler(UpgradeHandler h) { m_upgrade = std::move(h); }
    void setHeadFilter(HeadFilter h) { m_headFilter = std::move(h); }
    // How long a connection may take to send a whole request head, counted from its opening or
    // from the answer before; then it is closed, so idle sockets cannot hold every connection.
    void setHeadTimeoutMs(int ms) { m_headTimeoutMs = ms; }
    void close(); // stop accepting and drop every open connection

    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;
    // Bounds over all connections: open HTTP connections, and request bytes held in memory
    // (bodies being read or waiting for their answer).
    static constexpr int kMaxConnections = 256;
    static constexpr qint64 kMaxBufferedBytes = 192 * 1024 * 1024;

private:
    friend class HttpConnection;
    void onNewConnection();
    bool reserve(qint64 bytes);
    void release(qint64 bytes) { m_buffered -= bytes; }

    QTcpServer* m_server;
    Handler m_handler;
    UpgradeHandler m_upgrade;
    HeadFilter m_headFilter;
    int m_headTimeoutMs = 10'000;
    int m_connections = 0;
    qint64 m_buffered = 0;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(HttpServer* server, QTcpSocket* socket);
    ~HttpConnection() override;
    void drop();

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Waiting };

    void onReadyRead();
    bool parseHead();
    bool readBody();
    void clientGone();
    void dispatch();
    void fail(int status, const char* message);
    void send(const HttpResponse& response, quint64 seq);
    void finishWrite(bool close);
    void lingerClose();

    HttpServer* m_server;
    QTcpSocket* m_socket;
    QTimer m_idle;
    QTimer m_headDeadline;
    State m_state = State::Head;
    HttpRequest m_req;
    qint64 m_remaining = 0;
    bool m_keepAlive = true;
    bool m_isHead = false;
    quint64 m_seq = 0;
    qint64 m_reserved = 0; // bytes of the current request counted against the server's bound
    std::shared_ptr<RequestLife> m_inFlight;
};

QByteArray percentDecode(QByteArrayView text, bool plusIsSpace);

// False when the text holds a control character (CR, LF, NUL...) that must never reach a
// response head.
bool isSafeHeaderText(QByteArrayView text);

} // namespace lb
