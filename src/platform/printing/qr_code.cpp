#include "platform/printing/qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace tavelo {

QImage qrCodeImage(const QByteArray& text, int modulePx)
{
    if (text.isEmpty() || modulePx < 1)
        return {};
    // QRcode_encodeData takes the bytes as they are: an address may hold any byte, even NUL.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {};

    constexpr int quiet = 4;
    const int modules = code->width;
    const int side = (modules + 2 * quiet) * modulePx;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Bit 0 of each module is its colour: 1 is dark.
            if (!(code->data[y * modules + x] & 1))
                continue;
            const int top = (y + quiet) * modulePx;
            const int left = (x + quiet) * modulePx;
            for (int row = top; row < top + modulePx; ++row)
                std::fill_n(image.scanLine(row) + left, modulePx, uchar(0));
        }
    }
    return image;
}

} // namespace tavelo
