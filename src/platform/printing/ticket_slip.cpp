#include "platform/printing/ticket_slip.h"

namespace tavelo {

int paperDots(PaperWidth width)
{
    // The printable width at 203 dpi: 48 mm of a 58 mm roll, 72 mm of an 80 mm roll.
    return width == PaperWidth::mm58 ? 384 : 576;
}

int paperMillimetres(PaperWidth width)
{
    return width == PaperWidth::mm58 ? 58 : 80;
}

} // namespace tavelo
