#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <memory>

namespace tavelo::test {

// A TCP relay on the loopback in front of the local backend, for what a console costs on the
// wire: it counts the bytes that come back (HTTP heads and bodies, WebSocket frames; no TLS and
// no TCP/IP overhead), logs each HTTP request line, and can cut the Realtime socket (closed at
// once, and every new one refused while cut) while REST and Storage go through.
class WireProxy {
public:
    explicit WireProxy(const QUrl& target) : m_target(target)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                relay(socket);
        });
    }
    ~WireProxy()
    {
        for (const auto& link : m_links) {
            if (link->client)
                link->client->abort();
            if (link->server)
                link->server->abort();
        }
    }

    QUrl url() const
    {
        QUrl url = m_target;
        url.setPort(m_server.serverPort());
        return url;
    }

    // Bytes from the backend to the console since the last reset: all, and those of Realtime.
    qint64 bytesReceived() const { return m_received; }
    qint64 realtimeBytesReceived() const { return m_realtimeReceived; }
    // "METHOD /path" of each HTTP request since the last reset, in order (no query string).
    const QList<QByteArray>& requests() const { return m_requests; }
    qsizetype count(const QByteArray& request) const { return m_requests.count(request); }
    void reset()
    {
        m_received = m_realtimeReceived = 0;
        m_requests.clear();
    }

    void cutRealtime(bool cut)
    {
        m_cut = cut;
        if (!cut)
            return;
        for (const auto& link : m_links)
            if (link->realtime)
                link->close();
    }

private:
    struct Link {
        QPointer<QTcpSocket> client, server;
        QByteArray pending; // request bytes not yet parsed into requests
        qint64 bodyLeft = 0;
        bool realtime = false; // an upgraded socket: nothing more to parse
        void close()
        {
            if (client)
                client->abort();
            if (server)
                server->abort();
        }
    };

    void relay(QTcpSocket* client)
    {
        auto link = std::make_shared<Link>();
        link->client = client;
        link->server = new QTcpSocket(client);
        m_links.removeIf([](const std::shared_ptr<Link>& l) { return !l->client; });
        m_links.append(link);
        QTcpSocket* server = link->server;
        server->connectToHost(QHostAddress(m_target.host()), quint16(m_target.port()));
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, link] {
            const QByteArray bytes = link->client->readAll();
            if (!link->realtime && !parse(*link, bytes))
                return link->close();
            link->server->write(bytes);
        });
        QObject::connect(server, &QTcpSocket::readyRead, server, [this, link] {
            const QByteArray bytes = link->server->readAll();
            m_received += bytes.size();
            if (link->realtime)
                m_realtimeReceived += bytes.size();
            link->client->write(bytes);
        });
        QObject::connect(client, &QTcpSocket::disconnected, server, [link] {
            if (link->server)
                link->server->disconnectFromHost();
        });
        QObject::connect(server, &QTcpSocket::disconnected, client, [link] {
            if (link->client)
                link->client->disconnectFromHost();
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    // Logs the request lines in the bytes; false when the link is to be cut.
    bool parse(Link& link, const QByteArray& bytes)
    {
        link.pending += bytes;
        for (;;) {
            if (link.bodyLeft > 0) {
                const qint64 skip = std::min<qint64>(link.bodyLeft, link.pending.size());
                link.pending.remove(0, skip);
                link.bodyLeft -= skip;
                if (link.bodyLeft > 0)
                    return true;
            }
            const qsizetype end = link.pending.indexOf("\r\n\r\n");
            if (end < 0)
                return true;
            const QByteArray head = link.pending.left(end);
            link.pending.remove(0, end + 4);
            const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
            const QByteArray path = words.value(1).split('?').first();
            m_requests.append(words.value(0) + ' ' + path);
            if (path.startsWith("/realtime/")) {
                link.realtime = true;
                link.pending.clear();
                return !m_cut;
            }
            for (const QByteArray& line : head.split('\n'))
                if (line.trimmed().toLower().startsWith("content-length:"))
                    link.bodyLeft = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }

    QUrl m_target;
    QTcpServer m_server;
    QList<std::shared_ptr<Link>> m_links;
    QList<QByteArray> m_requests;
    qint64 m_received = 0;
    qint64 m_realtimeReceived = 0;
    bool m_cut = false;
};

} // namespace tavelo::test
