// The cost of one ticket on its way to a receipt printer: the render (80 mm, a delivery of ten
// lines with its QR code), the 1-bit bitmap, the ESC/POS encoding, and all of it end to end
// with the send to a fake printer on the loopback, until the printer has cut the ticket.
// Median of 50 runs each after a warm-up, microseconds. All of this runs on a worker thread in
// the console; bench_print_service measures what a print costs the interface thread.
#include "fake_receipt_printer.h"
#include "platform/printing/escpos.h"
#include "platform/printing/network_printer.h"
#include "platform/printing/ticket_render.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tavelo;

namespace {

constexpr int kRuns = 50;

TicketSlip deliverySlip()
{
    TicketSlip slip;
    slip.restaurantName = QStringLiteral("مطعم الياسمين");
    slip.number = QStringLiteral("#a1b2c3");
    slip.typeLabel = QStringLiteral("توصيل");
    slip.dateTime = QStringLiteral("2026-12-14 21:05");
    slip.customerName = QStringLiteral("محمد عبد الله");
    slip.phone = QStringLiteral("+962 79 123 4567");
    slip.address = QStringLiteral("عمان، جبل عمان، الدوار الثالث، شارع الأمير محمد، بناية رقم 23");
    for (int i = 0; i < 10; ++i)
        slip.lines.append({QStringLiteral("%1x").arg(i % 3 + 1), QStringLiteral("شاورما دجاج عربي %1").arg(i),
                           QStringLiteral("%1.500 د.أ").arg(i + 1)});
    slip.total = QStringLiteral("60.000 د.أ");
    slip.routeAddress =
        QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=31.951600,35.923900");
    slip.footer = QStringLiteral("نسخة السائق");
    return slip;
}

// Median of kRuns timings of step, in microseconds, after one run that is not counted.
double median(const std::function<void()>& step)
{
    step();
    std::vector<qint64> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(timer.nsecsElapsed());
    }
    std::sort(times.begin(), times.end());
    return (times[kRuns / 2 - 1] + times[kRuns / 2]) / 2 / 1000.0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const TicketSlip slip = deliverySlip();
    const int width = paperDots(PaperWidth::mm80);
    const QImage rendered = renderTicket(slip, width);
    const QImage bitmap = toPrinterBitmap(rendered);

    const double render = median([&] { renderTicket(slip, width); });
    const double toBitmap = median([&] { toPrinterBitmap(rendered); });
    const double encode = median([&] { escpos::printJob(bitmap); });

    test::FakeReceiptPrinter printer;
    const NetworkPrinterAddress address = *NetworkPrinterAddress::parse(printer.address());
    const double endToEnd = median([&] {
        QEventLoop loop;
        const qsizetype before = printer.tickets().size();
        QObject::connect(&printer, &test::FakeReceiptPrinter::ticketReceived, &loop, &QEventLoop::quit);
        QFutureWatcher<void> watcher;
        watcher.setFuture(QtConcurrent::run([&] {
            sendToNetworkPrinter(address, escpos::printJob(toPrinterBitmap(renderTicket(slip, width))));
        }));
        // Done when the printer has the ticket and the sender has closed.
        while (printer.tickets().size() == before || !watcher.isFinished())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    });

    std::printf("Ticket: 80 mm, %d x %d dots, %lld job bytes; median of %d runs\n", bitmap.width(),
                bitmap.height(), static_cast<long long>(escpos::printJob(bitmap).size()), kRuns);
    std::printf("%-40s %12s\n", "step", "microseconds");
    std::printf("%-40s %12.0f\n", "render (renderTicket)", render);
    std::printf("%-40s %12.0f\n", "1-bit bitmap (toPrinterBitmap)", toBitmap);
    std::printf("%-40s %12.0f\n", "ESC/POS encoding (printJob)", encode);
    std::printf("%-40s %12.0f\n", "render + bitmap + encode + send, to cut", endToEnd);
    return 0;
}
