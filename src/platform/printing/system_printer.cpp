/*
 * Prints a ticket slip on an installed printer through Qt Print Support. The slip is painted
 * twice: once into a QPicture only to learn its height, then onto the printer. Between the two, a
 * zero-margin page is sized to the roll width and that height. The second paint is scaled from the
 * 203 dpi dot grid to the printer's resolution and centred on the roll. An unknown printer or a
 * refused job throws PrintError.
 */
#include "platform/printing/system_printer.h"

#include "platform/printing/ticket_render.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace tavelo {

namespace {

// The dot grid that paintTicket lays out in; the two constants turn dots into millimetres.
constexpr qreal kDotsPerInch = 203.0;
constexpr qreal kMillimetresPerInch = 25.4;

} // namespace

QStringList systemPrinterNames()
{
    return QPrinterInfo::availablePrinterNames();
}

QString defaultSystemPrinterName()
{
    return QPrinterInfo::defaultPrinterName();
}

void printOnSystemPrinter(const QString& printerName, const TicketSlip& slip, PaperWidth width, int copies)
{
    if (printerName.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(printerName))
        throw PrintError(QStringLiteral("الطابعة \"%1\" غير موجودة").arg(printerName).toStdString());

    const int widthDots = paperDots(width);
    // The ticket's height, from a recording that rasterises nothing.
    int heightDots = 0;
    {
        QPicture measure;
        QPainter painter(&measure);
        heightDots = paintTicket(painter, slip, widthDots);
    }

    const qreal widthMm = paperMillimetres(width);
    // Example: a ticket 800 dots tall gives 800 × 25.4 / 203 ≈ 100.1 mm of page.
    const qreal heightMm = heightDots * kMillimetresPerInch / kDotsPerInch;

    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(printerName);
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter,
                                                QStringLiteral("Receipt"), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    // A copy count below one still prints once.
    printer.setCopyCount(std::max(1, copies));
    printer.setDocName(slip.number.isEmpty() ? QStringLiteral("Tavelo") : slip.number);

    QPainter painter;
    if (!painter.begin(&printer))
        throw PrintError(QStringLiteral("رفضت الطابعة المهمة").toStdString());
    // Dots at 203 dpi to the printer's own resolution, centred on the roll: the ticket keeps
    // the size it has on a receipt printer, and its texts stay texts in the job.
    const qreal scale = printer.resolution() / kDotsPerInch;
    // Page width in printer pixels: at 1200 dpi, 80 mm is about 3779.5, and 576 dots scaled by
    // 1200/203 is about 3404.9, so the ticket shifts about 187 pixels right.
    const qreal pageWidth = widthMm / kMillimetresPerInch * printer.resolution();
    painter.translate((pageWidth - widthDots * scale) / 2, 0);
    painter.scale(scale, scale);
    paintTicket(painter, slip, widthDots);
    // Both a failed end() and an Error state count as a refused job.
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw PrintError(QStringLiteral("رفضت الطابعة المهمة").toStdString());
}

} // namespace tavelo
