// The order records page, read a page at a time, over tables of growing size (10,000, 100,000
// and 1,000,000 records by default): request to the first frame of the table, the resident
// growth after scrolling through 10,000 rows, frame times while scrolling, and the summary of a
// month. The anchor in the same run is the floor of a page: one page's reply parsed alone.
// Run through bench/records/run.sh (virtual display, private session, local backend).
#include "admin/app_startup.h"
#include "fakes.h"
#include "local_backend.h"
#include "platform/platform.h"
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

// Links the statically built plugin in, so the "import TaveloAdmin" in the inline component below
// resolves without a plugin file on disk.
Q_IMPORT_QML_PLUGIN(TaveloAdminPlugin)

using namespace tavelo;

namespace {

double ms(qint64 ns)
{
    // Converts a QElapsedTimer reading to milliseconds: 2,500,000 ns gives 2.5.
    return double(ns) / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper middle: {1, 2, 3, 4} gives v[2] = 3. An empty list
    // gives 0, so a series that was never filled prints as 0 rather than failing.
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // The index is p times the count, truncated and clamped to the last element: with 40 values,
    // 0.95 picks index 38, and 1.0 picks index 40, clamped to 39, the maximum.
    return v.isEmpty() ? 0 : v[std::min<qsizetype>(v.size() - 1, qsizetype(p * v.size()))];
}

// Resident memory in MiB: now and the peak so far.
QPair<double, double> residentMiB()
{
    // Linux only; if the file cannot be opened, both values stay 0 and every growth reads as 0.
    QFile status(QStringLiteral("/proc/self/status"));
    double rss = 0, hwm = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            // simplified() turns the tabs and runs of spaces into single spaces, so a line such as
            // "VmRSS:   123456 kB" splits into name, number and unit. The kB value over 1024 gives
            // MiB: 123456 gives about 120.6.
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
    // The spy only sees swaps after it is made, so this waits for the next frame. It returns false
    // on a timeout, and most callers go on regardless.
    QSignalSpy frame(window, &QQuickWindow::frameSwapped);
    return frame.wait(timeoutMs);
}

int builtRows(QQuickItem* list)
{
    // Counts only visible children that carry a dateText property, the row delegates actually
    // built. A low maximum shows that the list reuses rows rather than building one per record.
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
    // A first argument that is not a number gives 0 runs: every loop then makes only its warm-up
    // pass, and the medians taken after warm-up print 0.
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 3;
    QList<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {10000, 100000, 1000000};
    const int scrollRows = 10000;

    test::LocalBackend& backend = test::LocalBackend::shared();
    if (!backend.isRunning()) {
        std::fprintf(stderr, "local backend: %s\n", qPrintable(backend.error()));
        return 1;
    }
    test::connectConsole(&backend, true);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1300, 860);
    window.show();
    // The window exists and has drawn once before any timing, so its own creation is outside every
    // measurement.
    waitFrame(&window);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport TaveloAdmin\nAdminRecordsScreen { LayoutMirroring.enabled: true; "
        "LayoutMirroring.childrenInherit: true }",
        QUrl::fromLocalFile(test::scratchDir() + QStringLiteral("/records.qml")));
    // Compiled once; each run below calls create() on this same component.
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }

    // Rows already in the table. Each size inserts only the difference: going from 10,000 to
    // 100,000 inserts g from 10,001 to 100,000, so names and times continue without repeats.
    int inserted = 0;
    for (const int count : std::as_const(sizes)) {
        // Rows as the completion step writes them, a minute apart going back from now: UUID
        // ids, Arabic names and addresses, 1 in 7 cancelled, types mixed.
        backend.exec(
            QStringLiteral(
                "INSERT INTO order_records (id, customer_name, phone, address, status, total_price, "
                "created_at, order_type) SELECT gen_random_uuid()::text, 'زبون ' || g, '0770' || g, "
                "'[delivery] شارع ' || g, CASE WHEN g % 7 = 0 THEN 'cancelled' ELSE 'completed' END, "
                "(g % 90 + 1) * 250 + CASE WHEN g % 4 = 0 THEN 0.5 ELSE 0 END, "
                "now() - g * interval '1 minute', (ARRAY['delivery','takeaway','dinein',NULL])[g % 4 + 1] "
                "FROM generate_series($1::int + 1, $2::int) g"),
            {inserted, count});
        // Refreshes the planner's statistics after the bulk insert, so the page and summary
        // queries are planned for the table's current size.
        backend.exec(QStringLiteral("ANALYZE order_records"));
        inserted = count;

        // Anchor: one page of the list fetched by hand, its body parsed alone.
        QList<double> parseMs, summaryMs;
        // One extra pass: run 0 warms connections and caches, and its numbers are dropped at the
        // continue below.
        for (int run = 0; run < runs + 1; ++run) {
            QNetworkRequest request(QUrl(backend.url() + QStringLiteral("/rest/v1/rpc/order_records_page")));
            request.setRawHeader("apikey", backend.anonKey().toUtf8());
            request.setRawHeader("Authorization", "Bearer " + backend.serviceKey().toUtf8());
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            QNetworkReply* reply =
                supabase::networkManager()->post(request, QByteArrayLiteral("{\"p_limit\":100}"));
            QSignalSpy done(reply, &QNetworkReply::finished);
            // The wait's result is not checked; a reply that never came leaves an empty body,
            // which then fails the 100-row check and ends the process with 2.
            done.wait(60000);
            const QByteArray body = reply->readAll();
            reply->deleteLater();
            QElapsedTimer t;
            // Started after the body is read, so only the parse is timed, not the request.
            t.start();
            const QCborValue parsed = supabase::json::parse(body);
            const qint64 parsedNs = t.nsecsElapsed();
            if (parsed.toArray().size() != 100) {
                std::fprintf(stderr, "page of %d rows: %s\n", int(parsed.toArray().size()),
                             body.left(300).constData());
                return 2;
            }
            // The summary of the last 30 days, as the database sums it.
            QNetworkRequest sum(QUrl(backend.url() + QStringLiteral("/rest/v1/rpc/order_records_summary")));
            sum.setRawHeader("apikey", backend.anonKey().toUtf8());
            sum.setRawHeader("Authorization", "Bearer " + backend.serviceKey().toUtf8());
            sum.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // Times request to reply, so the database's summing and the network round trip are
            // both inside.
            t.restart();
            QNetworkReply* summary = supabase::networkManager()->post(
                sum, QStringLiteral(R"({"p_from":"%1","p_to":"%2","p_tz":"Asia/Baghdad"})")
                         .arg(now.addDays(-30).toString(Qt::ISODate), now.toString(Qt::ISODate))
                         .toUtf8());
            QSignalSpy summed(summary, &QNetworkReply::finished);
            summed.wait(60000);
            const qint64 summaryNs = t.nsecsElapsed();
            if (summary->error() != QNetworkReply::NoError) {
                std::fprintf(stderr, "summary: %s\n", summary->readAll().constData());
                return 2;
            }
            // Freed only on success; on an error the process has already returned.
            summary->deleteLater();
            if (run == 0)
                continue; // warm-up
            parseMs.append(ms(parsedNs));
            summaryMs.append(ms(summaryNs));
        }

        QList<double> toFrame, growth;
        QList<double> slowScroll;
        int maxBuilt = 0;
        double peakGrowth = 0;
        for (int run = 0; run < runs + 1; ++run) {
            // Runs pending events first, so deferred work left by the previous pass does not fall
            // inside this pass's baseline or timing.
            QCoreApplication::processEvents();
            const double baseRss = residentMiB().first;
            QElapsedTimer clock;
            // Covers creating the page, loading the first page of records, and drawing it.
            clock.start();
            auto* page = qobject_cast<QQuickItem*>(component.create());
            if (!page) {
                std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
                return 1;
            }
            page->setParentItem(window.contentItem());
            page->setSize(window.size());
            QObject* state = page->property("state").value<QObject*>();
            // Every record, not only today's: the list over the whole table.
            state->setProperty("period", 5);
            // A loop because one loadingChanged may not end the loading; a wait that times out
            // simply checks the property again.
            while (state->property("loading").toBool())
                QSignalSpy(state, SIGNAL(loadingChanged())).wait(60000);
            waitFrame(&window);
            const qint64 frameAt = clock.nsecsElapsed();
            auto* table = page->findChild<QQuickItem*>(QStringLiteral("recordsTable"));
            // Fewer than 100 rows means the first page never arrived or the table was not found by
            // its object name.
            if (!table || table->property("count").toInt() < 100) {
                std::fprintf(stderr, "no table\n");
                return 3;
            }
            // Through 10,000 rows, a screen per frame, reading pages as the table nears its end.
            QElapsedTimer frameClock;
            int guard = 0;
            // The guard stops after 20,000 frames, for a table that holds fewer than 10,000
            // records and so never reaches the target.
            while (table->property("count").toInt() < scrollRows && guard++ < 20000) {
                frameClock.start();
                table->setProperty("contentY", table->property("contentY").toDouble() + table->height());
                window.update();
                // With no frame within 2 s the loop goes on, and that frame's time then includes
                // the whole wait.
                waitFrame(&window, 2000);
                // Frame times come only from the last pass, after warm-up and earlier passes have
                // loaded code and caches.
                if (run == runs)
                    slowScroll.append(ms(frameClock.nsecsElapsed()));
                // Taken over every pass, the warm-up included.
                maxBuilt = std::max(maxBuilt, builtRows(table));
                if (state->property("pageFailed").toBool()) {
                    std::fprintf(stderr, "a page failed\n");
                    return 4;
                }
            }
            const double grown = residentMiB().first - baseRss;
            // The warm-up pass is left out of the time to first frame and the growth.
            if (run > 0) {
                toFrame.append(ms(frameAt));
                growth.append(grown);
                peakGrowth = std::max(peakGrowth, grown);
            }
            delete page;
            // Events and a frame after the delete let the scene drop the page before the next pass
            // takes its baseline.
            QCoreApplication::processEvents();
            waitFrame(&window, 2000);
        }
        // Export of every record (up to 100,000: a million takes long) to a CSV file.
        double exportMs = -1;
        // Exported only up to 100,000 records; exportMs stays -1 otherwise, and the export line is
        // then not printed.
        if (count <= 100000) {
            test::FakeFilePicker picker;
            picker.saveAnswer = test::scratchDir() + QStringLiteral("/export.csv");
            // The fake picker answers the save dialog at once with a scratch path; it is cleared
            // after the export, before the next size.
            Platform::setFilePicker(&picker);
            // This page is never put in the window: the export works through its state object
            // alone, with nothing drawn.
            auto* page = qobject_cast<QQuickItem*>(component.create());
            QObject* state = page->property("state").value<QObject*>();
            state->setProperty("period", 5);
            while (state->property("loading").toBool())
                QSignalSpy(state, SIGNAL(loadingChanged())).wait(60000);
            QElapsedTimer t;
            t.start();
            QMetaObject::invokeMethod(state, "exportRecords");
            // Waits through exportChanged signals until exporting is false, up to 60 s for each
            // wait.
            do
                QSignalSpy(state, SIGNAL(exportChanged())).wait(60000);
            while (state->property("exporting").toBool());
            exportMs = ms(t.nsecsElapsed());
            // Every record in the table must be written; the table holds exactly count rows after
            // this size's insert.
            if (state->property("exportedCount").toInt() != count) {
                std::fprintf(stderr, "exported %d\n", state->property("exportedCount").toInt());
                return 5;
            }
            delete page;
            Platform::setFilePicker(nullptr);
        }
        std::printf("records: %d, %d runs (medians, ms)\n", count, runs);
        if (exportMs >= 0)
            std::printf("  export of every record to CSV (dialog answered to written) %8.1f\n", exportMs);
        std::printf("  anchor: parse of one page's reply alone (100 rows)      %8.2f\n", median(parseMs));
        std::printf("  page: request to first frame of the table               %8.1f\n", median(toFrame));
        std::printf("  summary of the last 30 days (request to reply)          %8.1f\n", median(summaryMs));
        std::printf("  scrolling a screen/frame through %d rows: frame median %.1f, p95 %.1f, max %.1f\n",
                    scrollRows, median(slowScroll), percentile(slowScroll, 0.95),
                    percentile(slowScroll, 1.0));
        std::printf("  rows built at most while scrolling: %d\n", maxBuilt);
        // The peak is for the whole process, so it includes every earlier size and pass.
        std::printf(
            "  resident growth after %d rows: median %.1f MiB, most %.1f MiB; peak of the process %.0f MiB\n",
            scrollRows, median(growth), peakGrowth, residentMiB().second);
        // Flushed after each size, so results show at once when the output goes to a pipe or file.
        std::fflush(stdout);
    }
    return 0;
}
