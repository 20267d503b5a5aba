#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

class QQmlEngine;

namespace tavelo {

// Network access of the views' pictures (QML Image with a web address), with a ceiling: a
// reply is aborted once its declared length or the bytes received pass the cap, so a server
// that never ends its answer cannot fill the memory; the Image then shows its fallback. One
// console line names the address (without user info or query, where keys could travel).
class PictureNetworkManager : public QNetworkAccessManager {
public:
    explicit PictureNetworkManager(qint64 maxBytes, QObject* parent = nullptr);
    qint64 maxBytes() const { return m_maxBytes; }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    qint64 m_maxBytes;
};

// Called by the QML engine for each thread that loads from the network (the picture loader
// runs in a thread of its own), so it must keep no state. Pictures go through an HTTP disk
// cache in the user's cache folder: a menu picture is downloaded once, not on every visit of
// the menu or every start, and asked again (a 304 when unchanged) only once its max-age ends.
class PictureNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    static constexpr qint64 kMaxPictureBytes = 10 * 1024 * 1024;
    static constexpr qint64 kCacheBytes = 100 * 1024 * 1024;
    // <cache location>/pictures
    static QString cacheDirectory();
    // Largest decoded picture, in MB (QImageReader's limit): 4096 x 4096 at 4 bytes a pixel.
    static constexpr int kMaxDecodedMegabytes = 64;

    QNetworkAccessManager* create(QObject* parent) override;
};

// Installs the factory on an engine (before it loads anything) and the decoded-size limit.
void installPictureLimits(QQmlEngine& engine);

} // namespace tavelo
