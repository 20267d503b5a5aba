// Menu pictures through the views' network access and the local backend's public Storage: a
// second visit (another manager, as another start of the console makes) takes the picture
// from the disk cache instead of downloading it again.
#include "backend_fixture.h"
#include "core/async.h"
#include "platform/picture_network_factory.h"
#include "supabase/client.h"
#include "wire_proxy.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace tavelo;

namespace {

// A picture of noise, so it stays some KB as PNG.
QByteArray noisePng()
{
    QImage image(96, 96, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestPictureCache : public test::BackendFixture {
    Q_OBJECT

    // One visit: a manager as the views' engine makes it, one picture, then the manager goes.
    struct Visit {
        QByteArray body;
        bool fromCache = false;
    };
    Visit visit(const QUrl& url)
    {
        PictureNetworkFactory factory;
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(url)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!reply->isFinished() && !finished.wait(10000))
            return {};
        return {reply->readAll(), reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool()};
    }

private slots:
    void init()
    {
        BackendFixture::init();
        QDir(PictureNetworkFactory::cacheDirectory()).removeRecursively();
    }

    void secondVisitDownloadsNothing()
    {
        const QByteArray png = noisePng();
        QVERIFY(png.size() > 20000);
        test::WireProxy proxy(QUrl(backend().url()));
        const auto client = supabase::Client::create(proxy.url(), backend().serviceKey());
        // As the menu uploads them: max-age one hour.
        const QString path = QStringLiteral("items/1700000000000_a.png");
        auto bucket = client->storage(QStringLiteral("food-images"));
        tavelo::waitFor(bucket.upload(path, png, QStringLiteral("a.png")));
        const QUrl url(bucket.publicUrl(path));
        proxy.reset();

        const Visit first = visit(url);
        QCOMPARE(first.body, png);
        QVERIFY(!first.fromCache);
        const Visit second = visit(url);
        QCOMPARE(second.body, png);
        QVERIFY(second.fromCache);
        QCOMPARE(proxy.requests(),
                 QList<QByteArray>{"GET /storage/v1/object/public/food-images/" + path.toUtf8()});
        QVERIFY2(proxy.bytesReceived() < png.size() + 1000,
                 qPrintable(QString::number(proxy.bytesReceived())));
    }
};

QTEST_GUILESS_MAIN(TestPictureCache)
#include "tst_picture_cache.moc"
