// Parses an active-orders refresh (1,000 orders with 5 lines, about 800 KB) with
// supabase::json::parse and with QJsonDocument, and prints the median times.
// Not a test: run build/bin/bench_json [rounds] (default 100).

#include "payload.h"
#include "supabase/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Collects one wall time in milliseconds for each round of a single workload.
struct Times {
    std::vector<double> ms;
    // Sorts in place and takes the upper middle value. With 100 rounds that is index 50, the 51st
    // smallest. It needs at least one sample, which the clamp on rounds guarantees.
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
    double min() { return *std::min_element(ms.begin(), ms.end()); }
};

// Times one call of work. nsecsElapsed divided by 1e6 gives milliseconds with fractions, so
// 2,500,000 ns is recorded as 2.5.
template <class Work> void timeOnce(Times& times, Work&& work)
{
    QElapsedTimer t;
    t.start();
    work();
    times.ms.push_back(double(t.nsecsElapsed()) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi returns 0 for text that is not a number, and negatives are possible. Both are clamped
    // to 1 round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const QByteArray payload = ordersPayload(1000, 5);

    // The walk reads every field of every row once, as the order reader does.
    qint64 sink = 0;
    // Parse only: the array size goes into sink, so the result is used.
    const auto ours = [&] {
        sink += supabase::json::parse(payload).toArray().size();
    };
    // Parse, then read every field of every order and of each order_items line. Strings add their
    // length and any other value adds 1.
    const auto oursWalk = [&] {
        const QCborArray rows = supabase::json::parse(payload).toArray();
        for (const QCborValue& row : rows) {
            const QCborMap m = row.toMap();
            for (auto it = m.constBegin(); it != m.constEnd(); ++it)
                sink += it.value().isString() ? it.value().toString().size() : 1;
            for (const QCborValue& line : m.value(QLatin1String("order_items")).toArray()) {
                const QCborMap l = line.toMap();
                for (auto it = l.constBegin(); it != l.constEnd(); ++it)
                    sink += it.value().isString() ? it.value().toString().size() : 1;
            }
        }
    };
    const auto qt = [&] {
        sink += QJsonDocument::fromJson(payload).array().size();
    };
    // The same walk over QJsonDocument. Both walks add identical amounts to sink for the same
    // payload.
    const auto qtWalk = [&] {
        const QJsonArray rows = QJsonDocument::fromJson(payload).array();
        for (const QJsonValue& row : rows) {
            const QJsonObject m = row.toObject();
            for (auto it = m.constBegin(); it != m.constEnd(); ++it)
                sink += it.value().isString() ? it.value().toString().size() : 1;
            for (const QJsonValue& line : m.value(QLatin1String("order_items")).toArray()) {
                const QJsonObject l = line.toObject();
                for (auto it = l.constBegin(); it != l.constEnd(); ++it)
                    sink += it.value().isString() ? it.value().toString().size() : 1;
            }
        }
    };

    // Interleaved, so load from elsewhere on the machine hits both sides alike.
    Times tOurs, tOursWalk, tQt, tQtWalk;
    // Each round runs all four workloads in the same fixed order.
    for (int i = 0; i < rounds; ++i) {
        timeOnce(tOurs, ours);
        timeOnce(tQt, qt);
        timeOnce(tOursWalk, oursWalk);
        timeOnce(tQtWalk, qtWalk);
    }

    std::printf("payload: %lld bytes, 1000 orders x 5 lines, %d rounds\n",
                static_cast<long long>(payload.size()), rounds);
    std::printf("                           parse median (min)     parse+walk median (min)\n");
    std::printf("supabase::json::parse      %6.2f ms (%5.2f)      %6.2f ms (%5.2f)\n", tOurs.median(),
                tOurs.min(), tOursWalk.median(), tOursWalk.min());
    std::printf("QJsonDocument::fromJson    %6.2f ms (%5.2f)      %6.2f ms (%5.2f)\n", tQt.median(),
                tQt.min(), tQtWalk.median(), tQtWalk.min());
    // A ratio below 1 means supabase::json::parse took less time than QJsonDocument.
    std::printf("ratio of medians           %6.2f                 %6.2f\n", tOurs.median() / tQt.median(),
                tOursWalk.median() / tQtWalk.median());
    // The exit code depends on sink, so every sum the workloads build feeds the program's result.
    return sink == 42 ? 1 : 0;
}
