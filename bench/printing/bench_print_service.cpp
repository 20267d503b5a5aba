// What one print request costs the interface thread: the order's slip built from the order,
// the job queued for its printer (render and send run on a worker, not measured here). Median
// of many runs, each started with an idle printer queue, as a click on a ticket finds it.
// Target: under 1 ms. Runs offscreen with scratch settings and a fake ESC/POS printer.
#include "admin/screens/orders/order_slip.h"
#include "admin/services/app_context.h"
#include "admin/services/printing.h"
#include "fake_receipt_printer.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tavelo;

namespace {

// A delivery of five lines with coordinates: every part of the slip is filled.
Order makeOrder(int n)
{
    QList<OrderItem> items;
    for (int i = 0; i < 5; ++i)
        items.append(
            OrderItem(FoodItem(QString::number(100 + i), QStringLiteral("لحم بعجين %1").arg(i),
                               2500 + i * 250, QString(), QString(), QStringLiteral("Unknown"), true),
                      1 + i % 3));
    return Order(QStringLiteral("%1-7c1e-4d2a-9f00-bench").arg(n, 8, 16, QLatin1Char('0')),
                 QStringLiteral("زبون رقم %1").arg(n), QStringLiteral("07701234567"),
                 QStringLiteral("[delivery] حي الجامعة، شارع %1 GPS(33.3,44.4)").arg(n),
                 QStringLiteral("delivery"), OrderStatus::pending, items, 33.3 + n * 1e-4, 44.4 + n * 1e-4,
                 QDateTime::currentDateTimeUtc());
}

double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile90(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() * 9 / 10];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    test::useScratchSettings();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 300;

    test::FakeReceiptPrinter printer;
    AppContext context;
    Printing* printing = &context.printing();
    if (!printing->saveSettings(Printing::NetworkPrinter, QString(), printer.address(), 80,
                                Printing::AutoPrintOff, 2, true, QStringLiteral("مطعم تافيلو"))) {
        std::fprintf(stderr, "settings refused\n");
        return 1;
    }

    // Wall time, and the interface thread's own CPU time (on a busy machine the wall time also
    // holds the moments the thread waited for a core).
    std::vector<double> us, cpu;
    us.reserve(runs);
    cpu.reserve(runs);
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const Order order = makeOrder(i);
        QSignalSpy finished(printing, &Printing::finished);
        QElapsedTimer timer;
        const double cpuStart = threadCpuUs();
        timer.start();
        printing->print(order.id(), orderSlip(order, QDateTime::currentDateTime()), isDelivery(order));
        us.push_back(timer.nsecsElapsed() / 1e3);
        cpu.push_back(threadCpuUs() - cpuStart);
        if (!finished.wait(10000) || !finished[0][1].toBool())
            ++failed;
    }
    std::printf("print request on the interface thread (slip + queue), %d runs:\n"
                "  wall time: median %.1f us, 90th percentile %.1f us\n"
                "  thread CPU time: median %.1f us, 90th percentile %.1f us\n",
                runs, median(us), percentile90(us), median(cpu), percentile90(cpu));
    std::printf("tickets received by the printer: %lld (3 per order), failed jobs: %d\n",
                static_cast<long long>(printer.tickets().size()), failed);
    return failed == 0 ? 0 : 1;
}
