#include "escpos_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavelo {

namespace {

constexpr char DLE = 0x10;
constexpr char ESC = 0x1b;
constexpr char GS = 0x1d;
constexpr char FS = 0x1c;

// Every status byte has bit 4 set and bit 7 clear; the rest are flags.
constexpr uchar kStatusBase = 0x12;

uchar byteAt(QByteArrayView b, qsizetype i)
{
    return uchar(b.at(i));
}

// Total length of ESC x with the arguments that printers take; 2 for the unknown.
qsizetype escLength(QByteArrayView b)
{
    if (b.size() < 2)
        return 0;
    switch (b.at(1)) {
    case 'p': // drawer pulse m t1 t2
        return 5;
    case '$': // absolute position nL nH
        return 4;
    case '!':
    case '-':
    case '3':
    case 'E':
    case 'G':
    case 'J':
    case 'M':
    case 'R':
    case 'V':
    case 'a':
    case 'd':
    case 'e':
    case 't':
    case '{':
        return 3;
    case 'c': // paper sensor settings c3 n, c4 n, c5 n
        return 4;
    default:
        return 2;
    }
}

} // namespace

QByteArray EscPosDecoder::feed(const QByteArray& bytes)
{
    buffer_.append(bytes);
    QByteArray answer;
    qsizetype at = 0;
    while (at < buffer_.size()) {
        const qsizetype used = step(QByteArrayView(buffer_.constData() + at, buffer_.size() - at), answer);
        if (used == 0)
            break;
        at += used;
    }
    buffer_.remove(0, at);
    return answer;
}

qsizetype EscPosDecoder::step(QByteArrayView b, QByteArray& answer)
{
    const char first = b.at(0);

    if (first == DLE) {
        if (b.size() < 2)
            return 0;
        if (b.at(1) != 0x04) {
            jobBytes_ += 2;
            return 2;
        }
        if (b.size() < 3)
            return 0;
        ++statusQueries_;
        uchar status = kStatusBase;
        switch (b.at(2)) {
        case 1: // printer: bit 3 offline
            if (paperOut_)
                status |= 0x08;
            break;
        case 2: // offline cause: bit 5 stopped for paper end
            if (paperOut_)
                status |= 0x20;
            break;
        case 4: // roll paper: bits 2-3 near end, bits 5-6 end
            if (paperOut_)
                status |= 0x6c;
            break;
        default:
            break;
        }
        answer.append(char(status));
        return 3;
    }

    qsizetype length = 1;
    if (first == ESC) {
        length = escLength(b);
    } else if (first == GS) {
        if (b.size() < 2)
            return 0;
        switch (b.at(1)) {
        case 'v': { // GS v 0 m xL xH yL yH d1…dk
            if (b.size() < 8)
                return 0;
            const int bytesPerRow = byteAt(b, 4) | byteAt(b, 5) << 8;
            const int rows = byteAt(b, 6) | byteAt(b, 7) << 8;
            length = 8 + qsizetype(bytesPerRow) * rows;
            if (b.size() < length)
                return 0;
            addRaster(bytesPerRow, rows, b.constData() + 8);
            break;
        }
        case 'V': { // GS V m, or GS V m n for m = 65, 66 (feed, then cut)
            if (b.size() < 3)
                return 0;
            const uchar m = byteAt(b, 2);
            length = (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) ? 4 : 3;
            if (b.size() < length)
                return 0;
            cut();
            break;
        }
        case '(': { // GS ( x pL pH p1…pn
            if (b.size() < 5)
                return 0;
            length = 5 + qsizetype(byteAt(b, 3) | byteAt(b, 4) << 8);
            break;
        }
        case 'L':
        case 'W':
        case '$':
            length = 4;
            break;
        case '!':
        case 'B':
        case 'H':
        case 'f':
        case 'h':
        case 'w':
        case 'r':
        case 'a':
        case 'b':
            length = 3;
            break;
        default:
            length = 2;
            break;
        }
    } else if (first == FS) {
        length = 2;
    }
    if (b.size() < length)
        return 0;
    jobBytes_ += length;
    return length;
}

void EscPosDecoder::addRaster(int bytesPerRow, int rows, const char* data)
{
    if (bytesPerRow <= 0 || rows <= 0)
        return;
    ticketBytesPerRow_ = std::max(ticketBytesPerRow_, bytesPerRow);
    for (int y = 0; y < rows; ++y)
        rows_.append(QByteArray(data + qsizetype(y) * bytesPerRow, bytesPerRow));
}

void EscPosDecoder::cut()
{
    if (rows_.isEmpty())
        return;
    // A narrower block prints from the left edge; the rest of its row stays white.
    QImage ticket(ticketBytesPerRow_ * 8, int(rows_.size()), QImage::Format_Mono);
    ticket.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    ticket.setDotsPerMeterX(7992); // 203 dpi
    ticket.setDotsPerMeterY(7992);
    for (int y = 0; y < ticket.height(); ++y) {
        uchar* line = ticket.scanLine(y);
        std::memset(line, 0, size_t(ticket.bytesPerLine()));
        std::memcpy(line, rows_.at(y).constData(), size_t(rows_.at(y).size()));
    }
    tickets_.append(ticket);
    rows_.clear();
    ticketBytesPerRow_ = 0;
}

QList<QImage> EscPosDecoder::takeTickets()
{
    return std::exchange(tickets_, {});
}

} // namespace tavelo
