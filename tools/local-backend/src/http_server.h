#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace lb {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // as sent
    QByteArray path;    // still percent-encoded
    QByteArray query;   // without '?', still encoded
    HeaderList headers; // names in lower case
    QByteArray body;
    QHostAddress peer;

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

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    bool listen(quint16 port, QString* error);
    quint16 port() const;
    void setHandler(Handler h) { m_handler = std::move(h); }
    void setUpgradeHandler(UpgradeHandler h) { m_upgrade = std::move(h); }
    void close(); // stop accepting and drop every open connection

    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

private:
    friend class HttpConnection;
    void onNewConnection();

    QTcpServer* m_server;
    Handler m_handler;
    UpgradeHandler m_upgrade;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(HttpServer* server, QTcpSocket* socket);
    void drop();

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Waiting };

    void onReadyRead();
    bool parseHead();
    bool readBody();
    void dispatch();
    void fail(int status, const char* message);
    void send(const HttpResponse& response, quint64 seq);
    void finishWrite(bool close);

    HttpServer* m_server;
    QTcpSocket* m_socket;
    QTimer m_idle;
    State m_state = State::Head;
    HttpRequest m_req;
    qint64 m_remaining = 0;
    bool m_keepAlive = true;
    bool m_isHead = false;
    quint64 m_seq = 0;
};

QByteArray percentDecode(QByteArrayView text, bool plusIsSpace);

} // namespace lb
