#include "platform/printing/escpos.h"

#include <algorithm>

namespace tavelo::escpos {

namespace {

// Rows per GS v 0 block: printers buffer a whole block before printing it, and small ones
// hold no more than about 24 KB (256 rows × 72 bytes at 80 mm is 18 KB).
constexpr int kBandRows = 256;

// The image's rows as printer bytes: 1 = burn, the last byte's unused bits white.
QByteArray rows(const QImage& source, int top, int count)
{
    QImage bitmap = source;
    if (bitmap.format() != QImage::Format_Mono)
        bitmap = bitmap.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // Which colour index is ink depends on the colour table; a converted image may have either.
    const QList<QRgb> table = bitmap.colorTable();
    const bool oneIsBlack = table.size() < 2 || qGray(table.at(1)) < qGray(table.at(0));

    const int bytesPerRow = (bitmap.width() + 7) / 8;
    const int spare = bytesPerRow * 8 - bitmap.width();
    const uchar lastMask = uchar(0xff << spare);
    QByteArray out(qsizetype(bytesPerRow) * count, '\0');
    for (int y = 0; y < count; ++y) {
        const uchar* src = bitmap.constScanLine(top + y);
        char* dst = out.data() + qsizetype(y) * bytesPerRow;
        for (int b = 0; b < bytesPerRow; ++b)
            dst[b] = char(oneIsBlack ? src[b] : uchar(~src[b]));
        dst[bytesPerRow - 1] = char(uchar(dst[bytesPerRow - 1]) & lastMask);
    }
    return out;
}

QByteArray rasterBlock(const QImage& bitmap, int top, int count)
{
    const int bytesPerRow = (bitmap.width() + 7) / 8;
    QByteArray out("\x1d\x76\x30\x00", 4); // GS v 0, normal density
    out.append(char(bytesPerRow & 0xff));
    out.append(char(bytesPerRow >> 8));
    out.append(char(count & 0xff));
    out.append(char(count >> 8));
    out.append(rows(bitmap, top, count));
    return out;
}

} // namespace

QByteArray raster(const QImage& bitmap)
{
    if (bitmap.isNull())
        return {};
    return rasterBlock(bitmap, 0, bitmap.height());
}

QByteArray printJob(const QImage& bitmap)
{
    QImage mono = bitmap;
    if (!mono.isNull() && mono.format() != QImage::Format_Mono)
        mono = mono.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);

    QByteArray job("\x1b\x40", 2); // ESC @: a clean state whatever the last job left
    for (int top = 0; top < mono.height(); top += kBandRows)
        job.append(rasterBlock(mono, top, std::min(kBandRows, mono.height() - top)));
    job.append("\x1b\x64\x04", 3);     // ESC d 4: feed the ticket past the cutter
    job.append("\x1d\x56\x42\x00", 4); // GS V 66 0: partial cut
    return job;
}

QByteArray statusQuery(int n)
{
    QByteArray query("\x10\x04", 2);
    query.append(char(n));
    return query;
}

bool paperOut(char rollPaperStatus)
{
    // Bits 5 and 6 both report the paper end sensor; both set means no paper. A single bit
    // is not a documented state, and stopping a kitchen's printing on it would do more harm.
    return (uchar(rollPaperStatus) & 0x60) == 0x60;
}

bool offline(char printerStatus)
{
    return uchar(printerStatus) & 0x08;
}

} // namespace tavelo::escpos
