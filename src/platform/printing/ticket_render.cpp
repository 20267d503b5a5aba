#include "platform/printing/ticket_render.h"

#include "platform/printing/qr_code.h"

#include <QFont>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tavelo {

namespace {

// Sizes in dots (203 dpi). A 24-dot body is the receipt printers' own 12×24 font height.
struct Sizes {
    int margin; // white on each side: the print head's edge dots are unreliable
    int body;
    int small;
    int title;
    int number;
    int gap;     // between blocks
    int rulePad; // above and below a rule
};

Sizes sizesFor(int widthDots)
{
    if (widthDots >= 512)
        return {12, 26, 22, 30, 56, 6, 10};
    return {8, 24, 20, 28, 48, 5, 8};
}

QFont ticketFont(int pixelSize, bool bold)
{
    // Arabic first, Latin after: Qt picks per script among these, then the default family.
    QFont font(QStringList{QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Sans")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Unhinted metrics scale exactly, so the page computed for a printer matches its drawing.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// One laid-out piece of the ticket, in dots from the top left of the paper.
struct Item {
    enum class Kind { Text, Rule, Image } kind;
    std::shared_ptr<QTextLayout> layout; // Text, lines already placed
    QRect rect;                          // Rule, Image
    QImage image;                        // Image
};

class TicketLayout {
public:
    TicketLayout(const TicketSlip& slip, int widthDots)
        : width_(widthDots), s_(sizesFor(widthDots)), y_(s_.margin)
    {
        const QFont title = ticketFont(s_.title, true);
        const QFont number = ticketFont(s_.number, true);
        const QFont body = ticketFont(s_.body, false);
        const QFont bodyBold = ticketFont(s_.body, true);
        const QFont small = ticketFont(s_.small, false);
        const int left = s_.margin;
        const int content = width_ - 2 * s_.margin;

        // Texts that come from the order or the customer take the direction of their first
        // letter, so a Latin name or a "#a1b2c3" number reads as written; labels are Arabic.
        constexpr auto data = Qt::LayoutDirectionAuto;
        constexpr auto arabic = Qt::RightToLeft;

        block(slip.restaurantName, title, Qt::AlignHCenter, data, left, content);
        block(slip.number, number, Qt::AlignHCenter, data, left, content);
        block(slip.typeLabel, bodyBold, Qt::AlignHCenter, arabic, left, content);
        block(slip.dateTime, body, Qt::AlignHCenter, arabic, left, content);

        if (!slip.customerName.isEmpty() || !slip.phone.isEmpty() || !slip.address.isEmpty()) {
            rule();
            block(slip.customerName, bodyBold, Qt::AlignRight, data, left, content);
            block(slip.phone, body, Qt::AlignRight, data, left, content);
            block(slip.address, body, Qt::AlignRight, data, left, content);
        }

        if (!slip.lines.isEmpty()) {
            rule();
            for (const TicketSlip::Line& line : slip.lines) {
                const QString name = line.quantity.isEmpty() ? line.name : line.quantity + u' ' + line.name;
                row(name, body, line.amount, body);
            }
        }

        if (!slip.total.isEmpty()) {
            rule();
            row(QStringLiteral("المجموع"), bodyBold, slip.total, bodyBold);
        }

        if (!slip.routeAddress.isEmpty())
            qr(slip.routeAddress.toUtf8(), content);
        if (!slip.routeAddress.isEmpty())
            block(QStringLiteral("امسح لفتح الطريق"), small, Qt::AlignHCenter, arabic, left, content);

        if (!slip.footer.isEmpty()) {
            y_ += s_.gap;
            block(slip.footer, bodyBold, Qt::AlignHCenter, arabic, left, content);
        }

        // Room under the last line, so the cut does not run through it.
        y_ += 3 * s_.margin;
    }

    int height() const { return y_; }

    void draw(QPainter& painter) const
    {
        painter.save();
        painter.setPen(Qt::black);
        for (const Item& item : items_) {
            switch (item.kind) {
            case Item::Kind::Text:
                item.layout->draw(&painter, QPointF(0, 0));
                break;
            case Item::Kind::Rule:
                painter.fillRect(item.rect, Qt::black);
                break;
            case Item::Kind::Image:
                painter.drawImage(item.rect, item.image);
                break;
            }
        }
        painter.restore();
    }

private:
    // Lays the text out at (x, top) in lines at most width wide; returns its height.
    std::shared_ptr<QTextLayout> lay(const QString& text, const QFont& font, Qt::Alignment align,
                                     Qt::LayoutDirection direction, qreal x, qreal top, qreal width,
                                     qreal* height) const
    {
        auto layout = std::make_shared<QTextLayout>(text, font);
        QTextOption option(align);
        option.setTextDirection(direction);
        // A word longer than the line breaks anywhere rather than running off the paper.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        qreal y = 0;
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(x, top + y));
            y += line.height();
        }
        layout->endLayout();
        *height = y;
        return layout;
    }

    void block(const QString& text, const QFont& font, Qt::Alignment align, Qt::LayoutDirection direction,
               int x, int width)
    {
        if (text.isEmpty())
            return;
        qreal height = 0;
        items_.push_back(
            {Item::Kind::Text, lay(text, font, align, direction, x, y_, width, &height), {}, {}});
        y_ += int(std::ceil(height)) + s_.gap;
    }

    // Text on the right, an amount on the left on the same first line. The amount keeps its
    // full width (up to nearly half the paper, then it wraps too); the text wraps beside it.
    void row(const QString& text, const QFont& textFont, const QString& amount, const QFont& amountFont)
    {
        const int content = width_ - 2 * s_.margin;
        int amountWidth = 0;
        if (!amount.isEmpty()) {
            QTextLayout measure(amount, amountFont);
            measure.beginLayout();
            QTextLine line = measure.createLine();
            line.setLineWidth(1e6);
            measure.endLayout();
            amountWidth = std::min(int(std::ceil(line.naturalTextWidth())), content * 9 / 20);
        }
        const int spacing = amountWidth > 0 ? s_.body / 2 : 0;
        const int textWidth = content - amountWidth - spacing;
        const int textLeft = s_.margin + amountWidth + spacing;

        qreal textHeight = 0;
        qreal amountHeight = 0;
        if (!text.isEmpty())
            items_.push_back(
                {Item::Kind::Text,
                 lay(text, textFont, Qt::AlignRight, Qt::RightToLeft, textLeft, y_, textWidth, &textHeight),
                 {},
                 {}});
        if (amountWidth > 0)
            items_.push_back({Item::Kind::Text,
                              lay(amount, amountFont, Qt::AlignLeft, Qt::LayoutDirectionAuto, s_.margin, y_,
                                  amountWidth, &amountHeight),
                              {},
                              {}});
        y_ += int(std::ceil(std::max(textHeight, amountHeight))) + s_.gap;
    }

    void rule()
    {
        y_ += s_.rulePad - s_.gap;
        items_.push_back({Item::Kind::Rule, {}, QRect(s_.margin, y_, width_ - 2 * s_.margin, 2), {}});
        y_ += 2 + s_.rulePad;
    }

    void qr(const QByteArray& text, int content)
    {
        const QImage unit = qrCodeImage(text, 1);
        if (unit.isNull())
            return;
        // About 35 mm on 80 mm paper: phones read it at arm's length; whole dots per module
        // keep its edges sharp on a thermal head.
        const int modulePx = std::clamp(content * 3 / 5 / unit.width(), 2, 8);
        const QImage code = qrCodeImage(text, modulePx);
        y_ += s_.gap;
        const QRect rect((width_ - code.width()) / 2, y_, code.width(), code.height());
        items_.push_back({Item::Kind::Image, {}, rect, code});
        y_ += code.height();
    }

    int width_;
    Sizes s_;
    int y_;
    std::vector<Item> items_;
};

} // namespace

int paintTicket(QPainter& painter, const TicketSlip& slip, int widthDots)
{
    const TicketLayout layout(slip, widthDots);
    layout.draw(painter);
    return layout.height();
}

QImage renderTicket(const TicketSlip& slip, int widthDots)
{
    const TicketLayout layout(slip, widthDots);
    QImage image(widthDots, layout.height(), QImage::Format_Grayscale8);
    image.fill(255);
    // 203 dpi, so a saved ticket opens at its paper size.
    image.setDotsPerMeterX(7992);
    image.setDotsPerMeterY(7992);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    layout.draw(painter);
    return image;
}

QImage toPrinterBitmap(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage gray;
    if (image.format() == QImage::Format_Grayscale8) {
        gray = image;
    } else {
        // Transparent dots are paper, not black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        gray = flat.convertToFormat(QImage::Format_Grayscale8);
    }

    // Darker than this burns a dot: a little past mid-grey keeps thin Arabic strokes whole.
    constexpr uchar threshold = 144;
    QImage bitmap(gray.width(), gray.height(), QImage::Format_Mono);
    bitmap.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    bitmap.setDotsPerMeterX(image.dotsPerMeterX());
    bitmap.setDotsPerMeterY(image.dotsPerMeterY());
    const int width = gray.width();
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* src = gray.constScanLine(y);
        uchar* dst = bitmap.scanLine(y);
        std::memset(dst, 0, size_t(bitmap.bytesPerLine()));
        // Eight dots a byte, most significant first, without a branch per dot.
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            uchar byte = 0;
            for (int k = 0; k < 8; ++k)
                byte = uchar(byte << 1 | (src[x + k] < threshold));
            dst[x >> 3] = byte;
        }
        for (; x < width; ++x)
            if (src[x] < threshold)
                dst[x >> 3] |= uchar(0x80 >> (x & 7));
    }
    return bitmap;
}

} // namespace tavelo
