// Tickets to a network receipt printer: the ESC/POS stream read back by a fake printer on the
// loopback equals the render dot for dot and ends with a cut; a printer that is out of paper,
// offline, silent, hangs up or is not there gives its reason and gets no job.
#include "fake_receipt_printer.h"
#include "platform/printing/escpos.h"
#include "platform/printing/network_printer.h"
#include "platform/printing/ticket_render.h"
#include "ticket_samples.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtConcurrent>

using namespace tavelo;
using test::FakeReceiptPrinter;

namespace {

// Sends on a worker thread, as the console does, while this thread serves the fake printer.
// Returns the reason of the failure, empty on success.
QString send(const QString& address, const QByteArray& job, std::chrono::milliseconds timeout)
{
    const auto parsed = NetworkPrinterAddress::parse(address);
    if (!parsed) {
        QTest::qFail("bad printer address", __FILE__, __LINE__);
        return {};
    }
    QFutureWatcher<QString> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([=] {
        try {
            sendToNetworkPrinter(*parsed, job, timeout);
            return QString();
        } catch (const PrintError& error) {
            return QString::fromStdString(error.what());
        }
    }));
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}

// A port nothing listens on: one the system just handed out and took back.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class TestEscPosPrinter : public QObject {
    Q_OBJECT

private slots:
    void ticketArrivesAsRendered_data()
    {
        QTest::addColumn<PaperWidth>("paper");
        QTest::addColumn<bool>("longOrder");
        for (PaperWidth paper : {PaperWidth::mm58, PaperWidth::mm80})
            for (bool longOrder : {false, true})
                QTest::addRow("%d mm, %s order", paperMillimetres(paper), longOrder ? "long" : "short")
                    << paper << longOrder;
    }

    void ticketArrivesAsRendered()
    {
        QFETCH(PaperWidth, paper);
        QFETCH(bool, longOrder);
        const QImage bitmap =
            toPrinterBitmap(renderTicket(test::sampleSlip(longOrder, true), paperDots(paper)));
        // More than one raster band, so the join between bands is checked too.
        QVERIFY(bitmap.height() > 256);

        FakeReceiptPrinter printer;
        QCOMPARE(send(printer.address(), escpos::printJob(bitmap), std::chrono::seconds(5)), QString());

        // The sender is done once the system has the bytes; the printer may still be reading.
        QTRY_COMPARE_WITH_TIMEOUT(printer.tickets().size(), 1, 10000); // one cut
        QCOMPARE(printer.connections(), 1);
        const QImage ticket = printer.tickets().constFirst();
        QCOMPARE(ticket.size(), bitmap.size());
        QCOMPARE(ticket.convertToFormat(QImage::Format_Grayscale8),
                 bitmap.convertToFormat(QImage::Format_Grayscale8));
        // Ink is black on white paper, not the other way round.
        QCOMPARE(qGray(ticket.pixel(0, 0)), 255);
    }

    void failures_data()
    {
        QTest::addColumn<FakeReceiptPrinter::Mode>("mode");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("timeoutMs");  // short only where the time-out is the case
        QTest::addColumn<QString>("reason"); // {address} is the printer's
        QTest::newRow("paper out") << FakeReceiptPrinter::Mode::PaperOut << true << 5000
                                   << QStringLiteral("نفد الورق من الطابعة");
        QTest::newRow("never answers")
            << FakeReceiptPrinter::Mode::Silent << true << 300 << QStringLiteral("الطابعة لا تستجيب");
        QTest::newRow("hangs up") << FakeReceiptPrinter::Mode::CloseAtOnce << true << 5000
                                  << QStringLiteral("قطعت الطابعة الاتصال");
        QTest::newRow("nothing listening") << FakeReceiptPrinter::Mode::Normal << false << 5000
                                           << QStringLiteral("تعذر الاتصال بالطابعة على {address}");
    }

    void failures()
    {
        QFETCH(FakeReceiptPrinter::Mode, mode);
        QFETCH(bool, listening);
        QFETCH(int, timeoutMs);
        QFETCH(QString, reason);

        FakeReceiptPrinter printer(mode);
        const QString address =
            listening ? printer.address() : QStringLiteral("127.0.0.1:%1").arg(closedPort());
        const QImage bitmap = toPrinterBitmap(renderTicket(test::sampleSlip(false, false), 384));
        QCOMPARE(send(address, escpos::printJob(bitmap), std::chrono::milliseconds(timeoutMs)),
                 reason.replace(QStringLiteral("{address}"), address));
        QCOMPARE(printer.jobBytes(), 0);
        QVERIFY(printer.tickets().isEmpty());

        // The same printer once it is back: the next job goes through on a new connection.
        if (listening) {
            printer.setMode(FakeReceiptPrinter::Mode::Normal);
            QCOMPARE(send(printer.address(), escpos::printJob(bitmap), std::chrono::seconds(5)), QString());
            QTRY_COMPARE_WITH_TIMEOUT(printer.tickets().size(), 1, 10000);
            QCOMPARE(printer.connections(), 2);
        }
    }

    // A printer that answers "offline" (cover open, paper feed held) gets no job.
    void offlinePrinter()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QByteArray received;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&received, socket] {
                const QByteArray bytes = socket->readAll();
                received += bytes;
                for (qsizetype i = bytes.indexOf("\x10\x04"); i >= 0; i = bytes.indexOf("\x10\x04", i + 1))
                    socket->write(bytes.at(i + 2) == 1 ? "\x1a" : "\x12"); // offline; paper present
            });
        });
        const QString address = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        QCOMPARE(send(address, escpos::printJob(QImage(8, 8, QImage::Format_Mono)), std::chrono::seconds(5)),
                 QStringLiteral("الطابعة غير متصلة"));
        QCOMPARE(received, escpos::statusQuery(1) + escpos::statusQuery(4));
    }

    void parseAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("written");
        QTest::newRow("host and port") << "192.168.1.50:9100"
                                       << "192.168.1.50" << 9100 << "192.168.1.50:9100";
        QTest::newRow("name, default port") << "kitchen-printer"
                                            << "kitchen-printer" << 9100 << "kitchen-printer:9100";
        QTest::newRow("spaces around") << "  10.0.0.7:515 "
                                       << "10.0.0.7" << 515 << "10.0.0.7:515";
        QTest::newRow("IPv6 and port") << "[fe80::1]:9101"
                                       << "fe80::1" << 9101 << "[fe80::1]:9101";
        QTest::newRow("IPv6, default port") << "[::1]"
                                            << "::1" << 9100 << "[::1]:9100";
        QTest::newRow("bare IPv6") << "::1"
                                   << "::1" << 9100 << "[::1]:9100";
        QTest::newRow("highest port") << "p:65535"
                                      << "p" << 65535 << "p:65535";
        QTest::newRow("port 0") << "p:0"
                                << "" << 0 << "";
        QTest::newRow("port too high") << "p:65536"
                                       << "" << 0 << "";
        QTest::newRow("port not a number") << "p:91a"
                                           << "" << 0 << "";
        QTest::newRow("empty port") << "p:"
                                    << "" << 0 << "";
        QTest::newRow("no host") << ":9100"
                                 << "" << 0 << "";
        QTest::newRow("empty") << ""
                               << "" << 0 << "";
        QTest::newRow("space in host") << "kitchen printer:9100"
                                       << "" << 0 << "";
        QTest::newRow("unclosed bracket") << "[::1:9100"
                                          << "" << 0 << "";
        QTest::newRow("IPv4 in brackets") << "[10.0.0.1]:9100"
                                          << "" << 0 << "";
    }

    void parseAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, written);
        const auto address = NetworkPrinterAddress::parse(text);
        QCOMPARE(address.has_value(), !host.isEmpty());
        if (!address)
            return;
        QCOMPARE(address->host, host);
        QCOMPARE(int(address->port), port);
        QCOMPARE(address->toString(), written);
    }
};

QTEST_MAIN(TestEscPosPrinter)
#include "tst_escpos_printer.moc"
