// The order records page with 100,000 records: from the reply to the first frame of the table,
// the resident memory, and frame times while scrolling. The anchor in the same run is the
// floor of reading that reply: parsing the same body with the client library alone.
// Run through bench/records/run.sh (virtual display, private session, local backend).
#include "admin/app_startup.h"
#include "local_backend.h"
#include "supabase/json.h"
#include "supabase/network.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(TaveloAdminPlugin)

using namespace tavelo;

namespace {

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[std::min<qsizetype>(v.size() - 1, qsizetype(p * v.size()))];
}

// Resident memory in MiB: now and the peak so far.
QPair<double, double> residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double rss = 0, hwm = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "VmRSS:")
                rss = parts[1].toDouble() / 1024;
            if (parts.size() >= 2 && parts[0] == "VmHWM:")
                hwm = parts[1].toDouble() / 1024;
        }
    }
    return {rss, hwm};
}

bool waitFrame(QQuickWindow* window, int timeoutMs = 10000)
{
    QSignalSpy frame(window, &QQuickWindow::frameSwapped);
    return frame.wait(timeoutMs);
}

int builtRows(QQuickItem* list)
{
    auto* content = list->property("contentItem").value<QQuickItem*>();
    int n = 0;
    for (QQuickItem* child : content->childItems())
        if (child->isVisible() && child->property("dateText").isValid())
            ++n;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    prepareUserInterface(app);
    test::useScratchSettings();
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    const int count = argc > 2 ? QByteArray(argv[2]).toInt() : 100000;

    test::LocalBackend& backend = test::LocalBackend::shared();
    if (!backend.isRunning()) {
        std::fprintf(stderr, "local backend: %s\n", qPrintable(backend.error()));
        return 1;
    }
    // Rows as the completion step writes them: a UUID, names, an address with a tag.
    backend.exec(
        QStringLiteral("INSERT INTO order_records (id, customer_name, phone, address, status, total_price, "
                       "created_at, order_type) SELECT gen_random_uuid()::text, 'زبون ' || g, '0770' || g, "
                       "'[delivery] شارع ' || g, CASE WHEN g % 7 = 0 THEN 'cancelled' ELSE 'completed' END, "
                       "(g % 90 + 1) * 250 + CASE WHEN g % 4 = 0 THEN 0.5 ELSE 0 END, "
                       "now() - g * interval '1 minute', 'delivery' FROM generate_series(1, $1::int) g"),
        {count});
    test::connectConsole(&backend, true);

    // Anchor: the same request, its body read, then parsed alone.
    QList<double> fetchMs, parseMs;
    qsizetype bodyBytes = 0;
    for (int run = 0; run < runs + 1; ++run) {
        QNetworkRequest request(QUrl(backend.url() + QStringLiteral("/rest/v1/order_records?select=*&order="
                                                                    "created_at.desc.nullslast")));
        request.setRawHeader("apikey", backend.anonKey().toUtf8());
        request.setRawHeader("Authorization", "Bearer " + backend.anonKey().toUtf8());
        QElapsedTimer t;
        t.start();
        QNetworkReply* reply = supabase::networkManager()->get(request);
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(60000);
        const QByteArray body = reply->readAll();
        const qint64 fetched = t.nsecsElapsed();
        reply->deleteLater();
        t.restart();
        const QCborValue parsed = supabase::json::parse(body);
        const qint64 parsedNs = t.nsecsElapsed();
        if (run == 0)
            continue; // warm-up
        bodyBytes = body.size();
        fetchMs.append(ms(fetched));
        parseMs.append(ms(parsedNs));
        if (parsed.toArray().size() != count)
            return 2;
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1300, 860);
    window.show();
    waitFrame(&window);
    const double baseRss = residentMiB().first;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport TaveloAdmin\nAdminRecordsScreen { LayoutMirroring.enabled: true; "
        "LayoutMirroring.childrenInherit: true }",
        QUrl::fromLocalFile(test::scratchDir() + QStringLiteral("/records.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }

    QList<double> requestToReply, replyToFrame, replyToModel, modelToFrame, pageRss;
    QList<double> stillFrames, slowScroll, fastScroll;
    int maxBuilt = 0;
    for (int run = 0; run < runs + 1; ++run) {
        QElapsedTimer clock;
        qint64 replyAt = -1, loadedAt = -1;
        auto finished = QObject::connect(supabase::networkManager(), &QNetworkAccessManager::finished, &app,
                                         [&](QNetworkReply* reply) {
                                             if (reply->url().path().endsWith(QLatin1String("order_records")))
                                                 replyAt = clock.nsecsElapsed();
                                         });
        clock.start();
        auto* page = qobject_cast<QQuickItem*>(component.create());
        if (!page) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        QObject* state = page->property("state").value<QObject*>();
        QSignalSpy loaded(state, SIGNAL(loadingChanged()));
        loaded.wait(120000);
        loadedAt = clock.nsecsElapsed();
        waitFrame(&window);
        const qint64 frameAt = clock.nsecsElapsed();
        QObject::disconnect(finished);

        auto* table = page->findChild<QQuickItem*>(QStringLiteral("recordsTable"));
        if (!table || table->property("count").toInt() != count) {
            std::fprintf(stderr, "no table of %d rows\n", count);
            return 3;
        }
        if (run > 0) {
            requestToReply.append(ms(replyAt));
            replyToFrame.append(ms(frameAt - replyAt));
            replyToModel.append(ms(loadedAt - replyAt));
            modelToFrame.append(ms(frameAt - loadedAt));
            pageRss.append(residentMiB().first - baseRss);
        }

        // Scrolling, one frame per step: 40 px per frame (a brisk wheel), then a whole screen
        // per frame (a fling at full speed: every row in view is new in every frame).
        if (run == runs) {
            auto scroll = [&](double step, int frames, QList<double>& out) {
                QElapsedTimer frameClock;
                for (int i = 0; i < frames; ++i) {
                    frameClock.start();
                    table->setProperty("contentY", table->property("contentY").toDouble() + step);
                    window.update();
                    waitFrame(&window);
                    out.append(ms(frameClock.nsecsElapsed()));
                    maxBuilt = std::max(maxBuilt, builtRows(table));
                }
            };
            scroll(0, 120, stillFrames); // the same table redrawn without moving: the floor
            scroll(40, 240, slowScroll);
            scroll(table->height(), 240, fastScroll);
        }
        delete page;
        QCoreApplication::processEvents();
        waitFrame(&window, 2000);
    }

    const auto [rss, peak] = residentMiB();
    std::printf("records: %d, reply body %.1f MiB, %d runs (medians, ms)\n", count, bodyBytes / 1048576.0,
                runs);
    std::printf("  anchor: fetch of the same query (request to body read)   %8.1f\n", median(fetchMs));
    std::printf("  anchor: parse of the same body alone (client library)    %8.1f\n", median(parseMs));
    std::printf("  page: request to reply                                   %8.1f\n", median(requestToReply));
    std::printf("  page: reply to first frame of the table                  %8.1f\n", median(replyToFrame));
    std::printf("        of which reply to model filled                     %8.1f\n", median(replyToModel));
    std::printf("        of which model filled to first frame               %8.1f\n", median(modelToFrame));
    std::printf("  ratio reply-to-frame / parse alone                       %8.2f\n",
                median(replyToFrame) / median(parseMs));
    std::printf("  anchor: redrawing without scrolling: frame median %.1f, p95 %.1f, max %.1f\n",
                median(stillFrames), percentile(stillFrames, 0.95), percentile(stillFrames, 1.0));
    std::printf("  scrolling 40 px/frame: frame median %.1f, p95 %.1f, max %.1f\n", median(slowScroll),
                percentile(slowScroll, 0.95), percentile(slowScroll, 1.0));
    std::printf("  scrolling a screen/frame: frame median %.1f, p95 %.1f, max %.1f\n", median(fastScroll),
                percentile(fastScroll, 0.95), percentile(fastScroll, 1.0));
    std::printf("  rows built at most while scrolling: %d\n", maxBuilt);
    std::printf("  resident memory: window alone %.0f MiB, page with the records +%.0f MiB, peak %.0f MiB\n",
                baseRss, median(pageRss), peak);
    std::fflush(stdout);
    return 0;
}
