#include "platform/printing/network_printer.h"

#include "platform/printing/escpos.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace tavelo {

namespace {

std::optional<quint16> parsePort(QStringView text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int port = text.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

bool validHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (QChar c : host)
        if (c.isSpace() || c == u'/' || c == u'[' || c == u']')
            return false;
    return true;
}

[[noreturn]] void fail(const QString& reason)
{
    throw PrintError(reason.toStdString());
}

const QString kNoAnswer = QStringLiteral("الطابعة لا تستجيب");
const QString kClosed = QStringLiteral("قطعت الطابعة الاتصال");

// After the connection: a peer that went away is "closed", anything else a silent printer.
[[noreturn]] void failConnected(const QTcpSocket& socket)
{
    if (socket.error() == QAbstractSocket::SocketTimeoutError)
        fail(kNoAnswer);
    fail(kClosed);
}

// Reads exactly n bytes or fails; the time-out counts for all of them together.
QByteArray readExactly(QTcpSocket& socket, int n, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (socket.bytesAvailable() < n) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            fail(kClosed);
        if (deadline.hasExpired())
            fail(kNoAnswer);
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            failConnected(socket);
    }
    return socket.read(n);
}

// Waits until every byte is handed to the network. The time-out is for a stall, not the whole
// job: a long ticket on a slow printer keeps moving.
void flush(QTcpSocket& socket, std::chrono::milliseconds timeout)
{
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(timeout.count())))
            failConnected(socket);
    }
}

} // namespace

std::optional<NetworkPrinterAddress> NetworkPrinterAddress::parse(const QString& text)
{
    const QString t = text.trimmed();
    NetworkPrinterAddress address;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        address.host = t.mid(1, close - 1);
        const QStringView rest = QStringView(t).mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            const auto port = parsePort(rest.mid(1));
            if (!port)
                return std::nullopt;
            address.port = *port;
        }
        if (QHostAddress(address.host).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        return address;
    }

    const qsizetype colons = t.count(u':');
    if (colons > 1) {
        // A bare IPv6 address: no port can be told apart from its last group.
        if (QHostAddress(t).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        address.host = t;
        return address;
    }
    if (colons == 1) {
        const qsizetype colon = t.indexOf(u':');
        const auto port = parsePort(QStringView(t).mid(colon + 1));
        if (!port)
            return std::nullopt;
        address.host = t.left(colon);
        address.port = *port;
    } else {
        address.host = t;
    }
    if (!validHost(address.host))
        return std::nullopt;
    return address;
}

QString NetworkPrinterAddress::toString() const
{
    if (host.contains(u':'))
        return u'[' + host + QStringLiteral("]:") + QString::number(port);
    return host + u':' + QString::number(port);
}

void sendToNetworkPrinter(const NetworkPrinterAddress& address, const QByteArray& job,
                          std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    socket.connectToHost(address.host, address.port);
    // Refused, no route, unknown name or no answer to the connection: the printer is not there.
    if (!socket.waitForConnected(int(timeout.count())))
        fail(QStringLiteral("تعذر الاتصال بالطابعة على %1").arg(address.toString()));

    // DLE EOT 1 (printer) and 4 (roll paper), one byte each, answered even while offline.
    socket.write(escpos::statusQuery(1) + escpos::statusQuery(4));
    flush(socket, timeout);
    const QByteArray status = readExactly(socket, 2, timeout);
    // A printer out of paper is offline too: the paper is the reason worth telling.
    if (escpos::paperOut(status.at(1)))
        fail(QStringLiteral("نفد الورق من الطابعة"));
    if (escpos::offline(status.at(0)))
        fail(QStringLiteral("الطابعة غير متصلة"));

    socket.write(job);
    flush(socket, timeout);

    // Unread bytes at close make the system reset the connection, which may drop what is still
    // on its way to the printer; read them, then close after the last byte.
    socket.readAll();
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(int(timeout.count()));
}

} // namespace tavelo
