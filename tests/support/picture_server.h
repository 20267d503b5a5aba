#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QHostAddress>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace tavelo::test {

// Pictures on the loopback for the download ceiling, one HTTP/1.1 answer per connection:
//   /endless.png   image/png without a length: a real small PNG, then filler without end
//   /declared.png  the same, announcing a length of 50 MiB
//   /small.png     a 16 x 16 PNG with its length
// A stream is cut only by the client; so the test stops by itself, the server ends it after
// kStreamBound bytes all the same (a client without a ceiling then gets a decodable picture).
class PictureServer {
public:
    static constexpr qint64 kStreamBound = 64 * 1024 * 1024;
    static constexpr qint64 kDeclared = 50 * 1024 * 1024;

    PictureServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // Body bytes handed to the sockets, all connections together.
    qint64 bytesSent() const { return m_sent; }
    // Connections that the client closed before its answer was complete.
    int cutByClient() const { return m_cut; }

    static QByteArray smallPng()
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

private:
    struct Stream {
        QByteArray request;
        qint64 left = 0; // body bytes still to send
        bool answered = false;
    };

    void serve(QTcpSocket* socket)
    {
        auto stream = std::make_shared<Stream>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, stream] {
            stream->request += socket->readAll();
            if (stream->answered || !stream->request.contains("\r\n\r\n"))
                return;
            stream->answered = true;
            const QByteArray path = stream->request.split(' ').value(1);
            const QByteArray png = smallPng();
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n";
            if (path == "/small.png") {
                socket->write(head + "Content-Length: " + QByteArray::number(png.size()) + "\r\n\r\n" + png);
                m_sent += png.size();
                socket->disconnectFromHost();
                return;
            }
            stream->left = kStreamBound;
            if (path == "/declared.png") {
                head += "Content-Length: " + QByteArray::number(kDeclared) + "\r\n";
                stream->left = kDeclared;
            }
            socket->write(head + "\r\n" + png);
            m_sent += png.size();
            stream->left -= png.size();
            feed(socket, stream);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                         [this, socket, stream] { feed(socket, stream); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, stream] {
            if (stream->left > 0)
                ++m_cut;
            stream->left = 0;
            socket->deleteLater();
        });
    }

    // Filler in pieces, only while the socket has little waiting: the server holds no more
    // than a piece or two, whatever the client does.
    void feed(QTcpSocket* socket, const std::shared_ptr<Stream>& stream)
    {
        static const QByteArray piece(64 * 1024, '\0');
        if (socket->state() != QAbstractSocket::ConnectedState || !stream->answered)
            return;
        if (stream->left <= 0) {
            socket->disconnectFromHost();
            return;
        }
        if (socket->bytesToWrite() >= piece.size())
            return;
        const qint64 n = qMin<qint64>(piece.size(), stream->left);
        socket->write(piece.constData(), n);
        m_sent += n;
        stream->left -= n;
    }

    QTcpServer m_server;
    qint64 m_sent = 0;
    int m_cut = 0;
};

} // namespace tavelo::test
