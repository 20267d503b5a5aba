// The ceiling on pictures from the network: the views' network access aborts a reply past
// 10 MB (announced or received), writes one console line naming the address without its
// user info or query, and lets smaller pictures through; an Image shows its error then.
#include "console_capture.h"
#include "picture_server.h"
#include "platform/picture_network_factory.h"

#include <QFile>
#include <QImageReader>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace tavelo;
using test::PictureServer;

namespace {

// Peak growth allowed for a cut download, in caps. AddressSanitizer keeps freed blocks in its
// quarantine and pads every allocation, so its build needs more room; an unbounded download
// grows by gigabytes either way.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMemoryAllowance = 8;
#else
constexpr qint64 kMemoryAllowance = 3;
#endif

// Peak resident memory of this process so far, in bytes.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

} // namespace

class TestPictureNetwork : public QObject {
    Q_OBJECT

private slots:
    void replies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("asked"); // what is asked for: {url} is the server's address
        QTest::addColumn<bool>("cut");
        QTest::newRow("never ends") << "/endless.png"
                                    << "{url}" << true;
        QTest::newRow("announces 50 MiB") << "/declared.png"
                                          << "{url}" << true;
        QTest::newRow("key in user info and query")
            << "/endless.png"
            << "http://staff:secret@{host}{path}?apikey=secret#x" << true;
        QTest::newRow("small picture") << "/small.png"
                                       << "{url}" << false;
    }
    void replies()
    {
        QFETCH(QString, path);
        QFETCH(QString, asked);
        QFETCH(bool, cut);
        PictureServer server;
        const QString address = server.url(path);
        const QUrl url(QString(asked)
                           .replace(QStringLiteral("{url}"), address)
                           .replace(QStringLiteral("{host}"), QUrl(address).authority())
                           .replace(QStringLiteral("{path}"), path));

        PictureNetworkFactory factory;
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        test::ConsoleCapture console;
        const qint64 peakBefore = peakMemory();
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(url)));
        qint64 received = 0;
        connect(reply.get(), &QNetworkReply::downloadProgress, this, [&](qint64 r, qint64) { received = r; });
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(60000));

        if (!cut) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), PictureServer::smallPng());
            QCOMPARE(console.lines(), QStringList());
            return;
        }
        QVERIFY2(reply->error() == QNetworkReply::OperationCanceledError,
                 qPrintable(QStringLiteral("%1 after %2 bytes, %3 sent")
                                .arg(reply->errorString())
                                .arg(received)
                                .arg(server.bytesSent())));
        QCOMPARE(console.lines(), QStringList{QStringLiteral("❌ Picture over 10 MB not loaded: ") + address});
        // The server sees the connection closed long before its own bound, and the memory of
        // this process never took in the stream.
        QTRY_COMPARE(server.cutByClient(), 1);
        QVERIFY2(server.bytesSent() < 3 * PictureNetworkFactory::kMaxPictureBytes,
                 qPrintable(QString::number(server.bytesSent())));
        QVERIFY2(peakMemory() - peakBefore < kMemoryAllowance * PictureNetworkFactory::kMaxPictureBytes,
                 qPrintable(QString::number(peakMemory() - peakBefore)));
    }

    // The engine of the views uses the ceiling: an Image of a stream without end gets its
    // error, with the line written on the main thread, and a small picture still loads.
    void imageOfTheViews_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("never ends") << "/endless.png" << int(QQuickImageStatusError);
        QTest::newRow("small picture") << "/small.png" << int(QQuickImageStatusReady);
    }
    void imageOfTheViews()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        PictureServer server;
        QQmlEngine engine;
        installPictureLimits(engine);
        QCOMPARE(QImageReader::allocationLimit(), PictureNetworkFactory::kMaxDecodedMegabytes);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { asynchronous: true; sourceSize.width: 64 }", QUrl());
        test::ConsoleCapture console;
        std::unique_ptr<QObject> image(component.create());
        QVERIFY2(image, qPrintable(component.errorString()));
        image->setProperty("source", QUrl(server.url(path)));
        QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), status, 60000);
        if (status == QQuickImageStatusError)
            QTRY_COMPARE(console.lines(),
                         QStringList{QStringLiteral("❌ Picture over 10 MB not loaded: ") + server.url(path)});
        else
            QCOMPARE(console.lines(), QStringList());
    }

private:
    // Image.status values.
    static constexpr int QQuickImageStatusReady = 1;
    static constexpr int QQuickImageStatusError = 3;
};

QTEST_MAIN(TestPictureNetwork)
#include "tst_picture_network.moc"
