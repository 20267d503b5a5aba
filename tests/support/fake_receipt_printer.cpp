/*
 * Plays a receipt printer on a loopback TCP port chosen by the system. Each accepted connection
 * gets its own decoder, held by that socket's read handler, so a command split across reads is
 * still decoded as one. Answers go back on the same socket, and cut tickets are appended to the
 * one list shared by all connections and announced. The mode is read again on each arrival, and
 * the connection and job-byte counters add up across all connections.
 */
#include "fake_receipt_printer.h"

#include "escpos_decoder.h"

#include <QTcpSocket>

#include <memory>

namespace tavelo::test {

FakeReceiptPrinter::FakeReceiptPrinter(Mode mode, QObject* parent) : QObject(parent), mode_(mode)
{
    connect(&server_, &QTcpServer::newConnection, this, &FakeReceiptPrinter::accept);
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeReceiptPrinter: cannot listen on 127.0.0.1: %s", qPrintable(server_.errorString()));
}

quint16 FakeReceiptPrinter::port() const
{
    return server_.serverPort();
}

QString FakeReceiptPrinter::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void FakeReceiptPrinter::setMode(Mode mode)
{
    mode_ = mode;
}

QList<QImage> FakeReceiptPrinter::tickets() const
{
    return tickets_;
}

int FakeReceiptPrinter::connections() const
{
    return connections_;
}

qint64 FakeReceiptPrinter::jobBytes() const
{
    return jobBytes_;
}

void FakeReceiptPrinter::accept()
{
    // A single newConnection can stand for several waiting sockets, so the loop drains them all.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (mode_ == Mode::CloseAtOnce) {
            socket->disconnectFromHost();
            continue;
        }
        auto decoder = std::make_shared<EscPosDecoder>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, decoder] {
            // The mode as it is when the bytes arrive, so a test can change it between jobs.
            decoder->setPaperOut(mode_ == Mode::PaperOut);
            const qint64 before = decoder->jobBytes();
            const QByteArray answer = decoder->feed(socket->readAll());
            jobBytes_ += decoder->jobBytes() - before;
            // Silent still decodes and collects tickets; it only withholds the status answers.
            if (!answer.isEmpty() && mode_ != Mode::Silent)
                socket->write(answer);
            for (const QImage& ticket : decoder->takeTickets()) {
                tickets_.append(ticket);
                emit ticketReceived(ticket);
            }
        });
    }
}

} // namespace tavelo::test
