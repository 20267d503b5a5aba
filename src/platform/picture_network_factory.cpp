#include "picture_network_factory.h"

#include "console.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QThread>

namespace tavelo {

namespace {

// The console sink belongs to the main thread; the picture loader has a thread of its own.
void writeOnMainThread(const QString& line)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        Console::writeLine(line);
        return;
    }
    QMetaObject::invokeMethod(
        app, [line] { Console::writeLine(line); }, Qt::QueuedConnection);
}

void cutOff(QNetworkReply* reply, qint64 maxBytes)
{
    if (reply->isFinished())
        return;
    const QString address =
        reply->url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    writeOnMainThread(
        QStringLiteral("❌ Picture over %1 MB not loaded: %2").arg(maxBytes / (1024 * 1024)).arg(address));
    reply->abort();
}

} // namespace

PictureNetworkManager::PictureNetworkManager(qint64 maxBytes, QObject* parent)
    : QNetworkAccessManager(parent), m_maxBytes(maxBytes)
{
}

QNetworkReply* PictureNetworkManager::createRequest(Operation op, const QNetworkRequest& request,
                                                    QIODevice* outgoingData)
{
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    const qint64 maxBytes = m_maxBytes;
    // Refused as soon as the headers announce too much, before the body is read.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            cutOff(reply, maxBytes);
    });
    // The picture loader reads a reply only once it has finished, so everything received waits
    // in the reply's buffer: checked at each piece that arrives.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            cutOff(reply, maxBytes);
    });
    // A reader that takes the data as it comes: the total counts. (This signal is sent less
    // often than pieces arrive, so alone it would let a fast stream run far past the cap.)
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64) {
        if (received > maxBytes)
            cutOff(reply, maxBytes);
    });
    return reply;
}

QString PictureNetworkFactory::cacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pictures");
}

QNetworkAccessManager* PictureNetworkFactory::create(QObject* parent)
{
    auto* manager = new PictureNetworkManager(kMaxPictureBytes, parent);
    // Managers of several threads may share the folder: the cache writes each entry to a
    // file of its own and renames it into place.
    auto* cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(cacheDirectory());
    cache->setMaximumCacheSize(kCacheBytes);
    manager->setCache(cache);
    return manager;
}

void installPictureLimits(QQmlEngine& engine)
{
    static PictureNetworkFactory factory; // outlives every engine
    engine.setNetworkAccessManagerFactory(&factory);
    QImageReader::setAllocationLimit(PictureNetworkFactory::kMaxDecodedMegabytes);
}

} // namespace tavelo
