#pragma once

#include "platform/printing/ticket_slip.h"

#include <QImage>

class QPainter;

namespace tavelo {

// Draws the slip with Qt's own text engine (Arabic shaped, no printer code pages), top to
// bottom within widthDots, long texts wrapped. Returns the height used. Safe on any thread.
int paintTicket(QPainter& painter, const TicketSlip& slip, int widthDots);

// The slip as one image, widthDots wide, as tall as it needs: black on white, grayscale.
QImage renderTicket(const TicketSlip& slip, int widthDots);

// The image as 1 bit per dot (Format_Mono, black = 1 in the printer's sense), thresholded.
QImage toPrinterBitmap(const QImage& image);

} // namespace tavelo
