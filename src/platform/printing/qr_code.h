#pragma once

#include <QByteArray>
#include <QImage>

namespace tavelo {

// The text as a QR code (libqrencode, error correction M, 8-bit mode), modulePx dots per
// module with a quiet zone of four modules; black on white. Null image when the text does not
// fit a QR code.
QImage qrCodeImage(const QByteArray& text, int modulePx);

} // namespace tavelo
