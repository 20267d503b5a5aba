// A receipt printer on a TCP port for the demo: reads ESC/POS, answers status queries, and
// writes each cut ticket as a PNG (ticket-0001.png, …) into a folder.
#include "escpos_decoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>

using tavelo::EscPosDecoder;

namespace {

// The next free number in the folder, so a restart adds tickets rather than overwriting them.
int nextTicketNumber(const QDir& dir)
{
    // The pattern is anchored and accepts digits only, so a file like ticket-7-old.png, which the
    // wildcard below lets through, is skipped.
    static const QRegularExpression name(QStringLiteral("^ticket-(\\d+)\\.png$"));
    int last = 0;
    for (const QString& file : dir.entryList({QStringLiteral("ticket-*.png")}, QDir::Files)) {
        const QRegularExpressionMatch match = name.match(file);
        // toInt gives 0 for a digit run too long for an int, which max ignores. With
        // ticket-0003.png and ticket-0010.png present, last ends at 10.
        if (match.hasMatch())
            last = std::max(last, match.captured(1).toInt());
    }
    // An empty folder gives 1, so the first file written is ticket-0001.png.
    return last + 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavelo-fake-printer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("An ESC/POS receipt printer on 127.0.0.1 that writes its tickets as PNG."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("TCP port (0: any free port)."), QStringLiteral("N"),
                                        QStringLiteral("9100"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the tickets."),
                                       QStringLiteral("DIR"), QStringLiteral("."));
    const QCommandLineOption paperOutOption(QStringLiteral("paper-out"),
                                            QStringLiteral("Report the paper as run out."));
    const QCommandLineOption silentOption(QStringLiteral("silent"),
                                          QStringLiteral("Never answer status queries."));
    parser.addOptions({portOption, outOption, paperOutOption, silentOption});
    parser.process(app);

    bool portOk = false;
    // toUInt rejects signs and letters. 0 passes, and the port actually bound is printed below
    // through serverPort.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "tavelo-fake-printer: bad port \"%s\"\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    // mkpath(".") creates the folder and any missing parents, and succeeds if it already exists.
    QDir out(parser.value(outOption));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "tavelo-fake-printer: cannot create folder \"%s\"\n", qPrintable(out.path()));
        return 2;
    }
    const bool paperOut = parser.isSet(paperOutOption);
    const bool silent = parser.isSet(silentOption);

    QTcpServer server;
    // Bound to LocalHost only, so other machines cannot connect.
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        std::fprintf(stderr, "tavelo-fake-printer: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    // Read once; the counter is then shared by every connection, since the lambdas capture it by
    // reference.
    int number = nextTicketNumber(out);

    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            // Each connection gets its own decoder, so a command split across reads stays buffered
            // for that socket alone. The lambda's copy of the pointer keeps the decoder alive with
            // the socket.
            auto decoder = std::make_shared<EscPosDecoder>();
            decoder->setPaperOut(paperOut);
            // Deleting the socket on disconnect also drops the readyRead lambda and with it the
            // decoder.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, decoder] {
                const QByteArray answer = decoder->feed(socket->readAll());
                // With --silent the answers are still computed but never written, so a client
                // waiting on a status reply gets nothing.
                if (!answer.isEmpty() && !silent)
                    socket->write(answer);
                for (const QImage& ticket : decoder->takeTickets()) {
                    // number++ is padded to 4 digits; past 9999 the name simply grows longer,
                    // which the pattern above still reads.
                    const QString file =
                        out.filePath(QStringLiteral("ticket-%1.png").arg(number++, 4, 10, QLatin1Char('0')));
                    // The number has already advanced, so a failed save does not reuse the name
                    // for the next ticket.
                    if (!ticket.save(file, "PNG"))
                        std::fprintf(stderr, "tavelo-fake-printer: cannot write %s\n", qPrintable(file));
                }
            });
        }
    });

    std::printf("fake printer on 127.0.0.1:%u, tickets in %s\n", unsigned(server.serverPort()),
                qPrintable(QDir::toNativeSeparators(out.absolutePath())));
    // Flushed so a parent reading the pipe sees the line at once.
    std::fflush(stdout);
    return app.exec();
}
