#pragma once

#include <QByteArray>
#include <QImage>

namespace tavelo::escpos {

// Byte streams for ESC/POS receipt printers.

// ESC @, the image as raster (GS v 0, in bands), a feed and a partial cut (GS V 66 n).
QByteArray printJob(const QImage& bitmap);
// GS v 0 for one 1-bit image (width rounded up to whole bytes, padding white).
QByteArray raster(const QImage& bitmap);

// DLE EOT n status queries and the reading of their one-byte answers.
QByteArray statusQuery(int n);       // n = 1 printer, 2 offline cause, 4 roll paper
bool paperOut(char rollPaperStatus); // answer to n = 4: bits 5 and 6
bool offline(char printerStatus);    // answer to n = 1: bit 3

} // namespace tavelo::escpos
