/*
 * Serves HTTP/1.1 on the loopback interface over Qt sockets. HttpServer accepts connections and
 * caps both how many exist and how many request-body bytes all of them may reserve at once. Each
 * HttpConnection reads one request at a time through a state machine (head, then a sized or
 * chunked body) and passes the finished request, with a responder, to the server's handler. A
 * response is written only if its sequence number is still the connection's latest; the connection
 * then waits for the next pipelined request or closes gracefully. Optional hooks can take over the
 * socket for websockets or refuse a request before its body is read, and RequestLife tells a
 * running handler that its client left.
 */
#include "http_server.h"

#include "log.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>

#include <cctype>
#include <sys/socket.h>

namespace lb {

namespace {

constexpr int kIdleMs = 75'000;

// Any status missing from this table is sent with the generic phrase "Status".
const char* reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// The C locale keeps day and month names in English whatever the system locale, giving for example
// "Tue, 05 Mar 2024 09:30:00 GMT".
QByteArray httpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// Compares comma-separated items after trimming, ignoring case, so "keep-alive, Upgrade" holds the
// token "upgrade".
bool headerHasToken(const QByteArray& value, QByteArrayView token)
{
    for (const QByteArray& part : value.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Rejects C0 control characters other than tab, and DEL. Bytes from 0x80 up pass.
bool isSafeHeaderText(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

QByteArray percentDecode(QByteArrayView text, bool plusIsSpace)
{
    // Plus signs are replaced before decoding, so "a+b%2Bc" gives "a b+c": an encoded plus
    // survives as a literal one.
    QByteArray in = text.toByteArray();
    if (plusIsSpace)
        in.replace('+', ' ');
    return QByteArray::fromPercentEncoding(in);
}

bool RequestLife::gone() const
{
    std::lock_guard lock(m_mutex);
    return m_gone;
}

// If the client is already gone, the callback runs at once, outside the lock; otherwise it is
// stored for markGone.
void RequestLife::setOnGone(std::function<void()> onGone)
{
    std::unique_lock lock(m_mutex);
    if (m_gone) {
        lock.unlock();
        if (onGone)
            onGone();
        return;
    }
    m_onGone = std::move(onGone);
}

void RequestLife::markGone()
{
    // Runs under the lock: whoever clears the callback waits until it has finished.
    std::lock_guard lock(m_mutex);
    // A second call does nothing, so the callback runs at most once, and clearing it afterwards
    // releases whatever it captured.
    if (m_gone)
        return;
    m_gone = true;
    if (m_onGone)
        m_onGone();
    m_onGone = nullptr;
}

// Stored names are lower-cased by parseHead, so callers pass lowercase names. The first of any
// duplicates wins, and an absent header reads as empty.
QByteArray HttpRequest::header(QByteArrayView lowerName) const
{
    for (const auto& [name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(QByteArrayView lowerName) const
{
    for (const auto& h : headers) {
        if (h.first == lowerName)
            return true;
    }
    return false;
}

HttpResponse HttpResponse::json(int status, QByteArray body)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.setHeader("Content-Type", "application/json; charset=utf-8");
    return r;
}

// Replaces the first header with this name, compared without case, in its place; otherwise appends
// it.
void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

HttpServer::HttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer()
{
    // Connections count themselves out of this server: they go first.
    qDeleteAll(findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly));
}

bool HttpServer::listen(quint16 port, QString* error)
{
    // Loopback only: this server hands out service keys and has no TLS.
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        *error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

void HttpServer::close()
{
    m_server->close();
    // Stops accepting and drops every live connection, each of which deletes itself later.
    for (auto* c : findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly))
        c->drop();
}

void HttpServer::onNewConnection()
{
    // Drains every pending socket in one go, because one signal may stand for several connections.
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        // The Content-Length of 34 is the exact length of the JSON body and must change with it.
        if (m_connections >= kMaxConnections) {
            // Refused in a few bytes rather than left to pile up.
            s->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                     "Content-Length: 34\r\nConnection: close\r\n\r\n{\"message\":\"too many connections\"}");
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromHost();
            continue;
        }
        // The connection parents itself to the server and counts itself in m_connections.
        new HttpConnection(this, s);
    }
}

bool HttpServer::reserve(qint64 bytes)
{
    // Written as a subtraction so the check cannot overflow; a request that would pass the limit
    // is refused and nothing is reserved.
    if (bytes > kMaxBufferedBytes - m_buffered)
        return false;
    m_buffered += bytes;
    return true;
}

HttpConnection::HttpConnection(HttpServer* server, QTcpSocket* socket)
    : QObject(server), m_server(server), m_socket(socket)
{
    // Parenting the socket makes it die with the connection, unless an upgrade takes it away.
    m_socket->setParent(this);
    ++m_server->m_connections;
    m_req.peer = m_socket->peerAddress();
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleMs);
    // The idle timer drops a connection only while it is reading, never while a handler is working
    // on its request.
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_state != State::Waiting)
            drop();
    });
    m_headDeadline.setSingleShot(true);
    m_headDeadline.setInterval(m_server->m_headTimeoutMs);
    connect(&m_headDeadline, &QTimer::timeout, this, [this] {
        // Closed without an answer: nothing was asked, and a keep-alive client reconnects.
        if (m_state == State::Head)
            drop();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::clientGone);
    m_idle.start();
    m_headDeadline.start();
    // Bytes that arrived before readyRead was connected would raise no signal, so a read is queued
    // for them.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    // Anything this connection still holds in the shared byte budget is released here, whether or
    // not the request was answered.
    --m_server->m_connections;
    m_server->release(m_reserved);
    if (m_inFlight)
        m_inFlight->markGone();
}

void HttpConnection::clientGone()
{
    // A query still running for this client is cancelled rather than left to finish.
    if (m_inFlight)
        m_inFlight->markGone();
    deleteLater();
}

void HttpConnection::drop()
{
    // Waiting stops onReadyRead from parsing anything more.
    m_state = State::Waiting;
    if (m_socket) // null once handed over to the websocket side
        m_socket->abort();
    deleteLater();
}

void HttpConnection::fail(int status, const char* message)
{
    // A framing error leaves the stream unusable: answer and close.
    HttpResponse r = HttpResponse::json(status, QByteArray("{\"message\":\"") + message + "\"}");
    m_keepAlive = false;
    // Clearing m_isHead makes the error body go out even when the request was a HEAD.
    m_isHead = false;
    m_state = State::Waiting;
    send(r, m_seq);
}

void HttpConnection::onReadyRead()
{
    // Bytes are only taken from the socket once their request is known to be complete up to
    // that point, so an upgrade request is still whole in the socket when it is handed over.
    for (;;) {
        if (m_state == State::Waiting)
            return;
        if (m_state == State::Head) {
            if (!parseHead())
                return;
            continue;
        }
        if (!readBody())
            return;
    }
}

bool HttpConnection::parseHead()
{
    // The peek takes the limit plus four, so a head of exactly kMaxHeadBytes still fits with its
    // CRLFCRLF terminator.
    const QByteArray peeked = m_socket->peek(HttpServer::kMaxHeadBytes + 4);
    // Tolerate blank lines between pipelined requests.
    qsizetype lead = 0;
    while (lead + 1 < peeked.size() && peeked[lead] == '\r' && peeked[lead + 1] == '\n')
        lead += 2;
    // Leading CRLF pairs are skipped, and returning true makes the caller parse again from the
    // next byte.
    if (lead > 0) {
        m_socket->skip(lead);
        return true;
    }
    const qsizetype end = peeked.indexOf("\r\n\r\n");
    if (end < 0) {
        // More than the limit without a terminator gets 431; a shorter incomplete head simply
        // waits for more bytes.
        if (peeked.size() > HttpServer::kMaxHeadBytes)
            fail(431, "Request head too large");
        return false;
    }
    m_idle.start();
    m_headDeadline.stop();
    const QByteArray head = peeked.left(end);
    const qsizetype headSize = end + 4;
    const QList<QByteArray> lines = head.split('\n');

    HttpRequest req;
    req.peer = m_req.peer;
    // trimmed() also removes the line's trailing '\r'. Exactly three parts are required, so a
    // doubled space fails as malformed.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        m_socket->skip(headSize);
        fail(400, "Malformed request line");
        return false;
    }
    req.method = requestLine[0];
    req.target = requestLine[1];
    const qsizetype q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // An empty name, or a line starting with whitespace (a folded continuation), is refused.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t')) {
            m_socket->skip(headSize);
            fail(400, "Malformed header line");
            return false;
        }
        req.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    const bool http10 = requestLine[2] == "HTTP/1.0";
    const QByteArray connection = req.header("connection");
    // HTTP/1.0 closes unless it asks for keep-alive; HTTP/1.1 stays open unless it asks for close.
    m_keepAlive = http10 ? headerHasToken(connection, "keep-alive") : !headerHasToken(connection, "close");
    m_isHead = req.method == "HEAD";

    if (req.method == "GET" && headerHasToken(req.header("upgrade"), "websocket") &&
        headerHasToken(connection, "upgrade") && m_server->m_upgrade) {
        // The head is left unread in the socket, and m_req keeps a copy, so the upgrade hook sees
        // the whole request.
        m_req = req;
        // Let go of the socket's signals first: the websocket side may emit readyRead at once.
        disconnect(m_socket, nullptr, this, nullptr);
        std::optional<HttpResponse> refusal = m_server->m_upgrade(m_req, m_socket);
        if (!refusal) {
            // The socket now belongs to the websocket side.
            m_socket->setParent(nullptr);
            m_socket = nullptr;
            m_state = State::Waiting;
            deleteLater();
            return false;
        }
        // If the upgrade is refused, the connection takes the socket back, consumes the head and
        // closes after answering.
        connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::clientGone);
        m_socket->skip(headSize);
        m_keepAlive = false;
        m_state = State::Waiting;
        send(*refusal, m_seq);
        return false;
    }

    m_socket->skip(headSize);
    m_req = std::move(req);

    const QByteArray te = m_req.header("transfer-encoding");
    const bool chunked = !te.isEmpty() && headerHasToken(te, "chunked");
    // Any Transfer-Encoding without the chunked token gets 501; "gzip, chunked" counts as chunked.
    if (!te.isEmpty() && !chunked) {
        fail(501, "Unsupported transfer encoding");
        return false;
    }
    if (chunked) {
        if (m_req.hasHeader("content-length")) {
            // Both framings at once is how requests are smuggled past proxies.
            fail(400, "Both Content-Length and Transfer-Encoding");
            return false;
        }
        m_state = State::ChunkSize;
    } else if (m_req.hasHeader("content-length")) {
        const QByteArray cl = m_req.header("content-length");
        // Digits only: no sign, no spaces inside, no list of lengths.
        bool ok = !cl.isEmpty();
        for (const char c : cl) {
            if (c < '0' || c > '9')
                ok = false;
        }
        if (!ok) {
            fail(400, "Bad Content-Length");
            return false;
        }
        // Eighteen digits stay below 10^18, well inside qint64, so toLongLong cannot overflow.
        // Longer values, even ones padded with zeros, get 413.
        if (cl.size() > 18) {
            fail(413, "Request body too large");
            return false;
        }
        m_remaining = cl.toLongLong(&ok);
        if (!ok || m_remaining < 0) {
            fail(400, "Bad Content-Length");
            return false;
        }
        if (m_remaining > HttpServer::kMaxBodyBytes) {
            fail(413, "Request body too large");
            return false;
        }
        m_state = State::Body;
    } else {
        m_remaining = 0;
        m_state = State::Body;
    }
    // A head filter sees the request only when a body follows. A bodiless request goes straight to
    // dispatch.
    m_req.hasBody = chunked || m_remaining > 0;
    if (m_req.hasBody && m_server->m_headFilter) {
        // The key and the route are checked before a byte of the body is read.
        if (std::optional<HttpResponse> refusal = m_server->m_headFilter(m_req)) {
            m_keepAlive = false;
            m_isHead = false;
            m_state = State::Waiting;
            send(*refusal, m_seq);
            return false;
        }
    }
    // A declared length is reserved in full up front; chunks reserve their size as each one
    // arrives.
    if (m_remaining > 0) {
        if (!m_server->reserve(m_remaining)) {
            fail(503, "Server busy: too many request bytes in flight");
            return false;
        }
        m_reserved += m_remaining;
    }
    // 100 Continue is sent only once the head filter and the byte budget have accepted the body.
    if ((chunked || m_remaining > 0) && headerHasToken(m_req.header("expect"), "100-continue"))
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

bool HttpConnection::readBody()
{
    // Returns true when the state advanced and the loop should go on, and false when more bytes
    // are needed or the connection failed.
    switch (m_state) {
    case State::Body: {
        if (m_remaining > 0) {
            if (m_req.body.isEmpty())
                m_req.body.reserve(m_remaining);
            // Reading at most m_remaining leaves a pipelined next request untouched in the socket.
            const QByteArray chunk = m_socket->read(m_remaining);
            m_req.body += chunk;
            m_remaining -= chunk.size();
            if (m_remaining > 0)
                return false;
        }
        dispatch();
        return true;
    }
    case State::ChunkSize: {
        // A chunk-size line is capped at 256 bytes, extensions included.
        const QByteArray peeked = m_socket->peek(256);
        const qsizetype eol = peeked.indexOf("\r\n");
        if (eol < 0) {
            if (peeked.size() >= 256)
                fail(400, "Malformed chunk size");
            return false;
        }
        m_socket->skip(eol + 2);
        QByteArray sizeText = peeked.left(eol);
        const qsizetype semi = sizeText.indexOf(';'); // chunk extensions are ignored
        if (semi >= 0)
            sizeText.truncate(semi);
        sizeText = sizeText.trimmed();
        bool ok = !sizeText.isEmpty();
        for (const char c : sizeText) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                ok = false;
        }
        if (!ok) {
            fail(400, "Malformed chunk size");
            return false;
        }
        // Compared without arithmetic that could overflow: leading zeros aside, more than 8
        // hex digits is already past any limit here.
        while (sizeText.size() > 1 && sizeText.front() == '0')
            sizeText.remove(0, 1);
        // Leading zeros are stripped, so "0000000010" becomes "10", which is 16 bytes. Nine or
        // more significant hex digits, such as "123456789", count as too large without ever being
        // converted.
        const qint64 size =
            sizeText.size() > 8 ? HttpServer::kMaxBodyBytes + 1 : sizeText.toLongLong(&ok, 16);
        // Compares against the space left in the body limit, so the total across all chunks stays
        // within kMaxBodyBytes.
        if (size > HttpServer::kMaxBodyBytes - m_req.body.size()) {
            fail(413, "Request body too large");
            return false;
        }
        if (size > 0) {
            if (!m_server->reserve(size)) {
                fail(503, "Server busy: too many request bytes in flight");
                return false;
            }
            m_reserved += size;
        }
        m_remaining = size;
        // A zero-size chunk ends the body, and trailers follow.
        m_state = size == 0 ? State::Trailers : State::ChunkData;
        return true;
    }
    case State::ChunkData: {
        const QByteArray chunk = m_socket->read(m_remaining);
        m_req.body += chunk;
        m_remaining -= chunk.size();
        if (m_remaining > 0)
            return false;
        m_state = State::ChunkDataEnd;
        return true;
    }
    case State::ChunkDataEnd: {
        if (m_socket->bytesAvailable() < 2)
            return false;
        // Each chunk's data must be followed by exactly CRLF.
        if (m_socket->read(2) != "\r\n") {
            fail(400, "Malformed chunk");
            return false;
        }
        m_state = State::ChunkSize;
        return true;
    }
    // Trailer lines, each up to 8192 bytes, are read and discarded until the empty line that ends
    // the request.
    case State::Trailers: {
        const QByteArray peeked = m_socket->peek(8192);
        const qsizetype eol = peeked.indexOf("\r\n");
        if (eol < 0) {
            if (peeked.size() >= 8192)
                fail(400, "Malformed trailer");
            return false;
        }
        m_socket->skip(eol + 2);
        if (eol == 0)
            dispatch();
        return true;
    }
    case State::Head:
    case State::Waiting:
        break;
    }
    return false;
}

void HttpConnection::dispatch()
{
    m_state = State::Waiting;
    // Each request gets a new sequence number, so a responder kept from an earlier request can no
    // longer write.
    const quint64 seq = ++m_seq;
    QPointer<HttpConnection> self(this);
    // QPointer makes a late answer for a connection that has already been deleted do nothing.
    Responder responder = [self, seq](HttpResponse response) {
        if (self)
            self->send(response, seq);
    };
    HttpRequest req = std::move(m_req);
    // The parse state is reset for the next request, keeping only the peer address.
    m_req = HttpRequest{};
    m_req.peer = req.peer;
    m_inFlight = req.life;
    m_server->m_handler(std::move(req), std::move(responder));
}

void HttpConnection::send(const HttpResponse& response, quint64 seq)
{
    // Answers for a superseded request, or after the socket was handed to the websocket side, are
    // ignored.
    if (seq != m_seq || !m_socket)
        return;
    m_inFlight.reset();
    // Body bytes reserved for this request go back to the shared budget once it is answered.
    m_server->release(m_reserved);
    m_reserved = 0;
    QByteArray out;
    out.reserve(response.body.size() + 512);
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        // A control character would end the header early and let the rest pose as new ones.
        if (!isSafeHeaderText(name) || !isSafeHeaderText(value)) {
            logLine(QStringLiteral("dropped a response header with a control character: %1")
                        .arg(QString::fromLatin1(name.left(64).toPercentEncoding())));
            continue;
        }
        out += name + ": " + value + "\r\n";
    }
    out += "Date: " + httpDate() + "\r\n";
    out += "Access-Control-Allow-Origin: *\r\n";
    // 1xx, 204 and 304 carry neither Content-Length nor a body. A HEAD answer keeps its
    // Content-Length but omits the body.
    const bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
    if (!bodyless)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!m_keepAlive)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!bodyless && !m_isHead)
        out += response.body;
    m_socket->write(out);
    finishWrite(!m_keepAlive);
}

void HttpConnection::lingerClose()
{
    // Closing with unread request bytes would reset the connection and could destroy the
    // answer before the client reads it: send FIN after the answer, then drain for a moment.
    m_state = State::Waiting;
    // Any further input is read and thrown away, so unread bytes cannot turn the close into a
    // reset.
    disconnect(m_socket, &QTcpSocket::readyRead, this, nullptr);
    QTcpSocket* socket = m_socket;
    connect(socket, &QTcpSocket::readyRead, this, [socket] { socket->skip(socket->bytesAvailable()); });
    socket->skip(socket->bytesAvailable());
    auto shutWhenSent = [socket] {
        // Only the write side is shut, and only once every queued byte has left, so the client
        // still receives the whole answer.
        if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QTcpSocket::bytesWritten, this, shutWhenSent);
    socket->flush();
    shutWhenSent();
    // After two seconds of draining, the connection is aborted and deleted, whatever state the
    // client is in.
    QTimer::singleShot(2000, this, [this] {
        if (m_socket)
            m_socket->abort();
        deleteLater();
    });
}

void HttpConnection::finishWrite(bool close)
{
    if (close) {
        lingerClose();
        return;
    }
    // On keep-alive the connection goes back to reading a head, with both timers restarted.
    m_state = State::Head;
    m_idle.start();
    m_headDeadline.start();
    // A pipelined request may already be waiting in the socket.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

} // namespace lb
