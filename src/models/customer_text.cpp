#include "customer_text.h"

#include <QList>

namespace tavelo {

namespace {
constexpr char16_t kLre = 0x202A, kRle = 0x202B, kPdf = 0x202C, kLro = 0x202D, kRlo = 0x202E;
constexpr char16_t kLri = 0x2066, kRli = 0x2067, kFsi = 0x2068, kPdi = 0x2069;

bool isParagraphEnd(char16_t c)
{
    // The bidi paragraph separators: every open embedding and isolate ends with them.
    return c == u'\n' || c == u'\r' || c == 0x001C || c == 0x001D || c == 0x001E || c == 0x0085 ||
           c == 0x2029;
}

struct Opener {
    qsizetype index;
    bool isolate;
};
} // namespace

bool isDirectionControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= kLre && u <= kRlo) || (u >= kLri && u <= kPdi);
}

QString withoutDirectionControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isDirectionControl(c))
            out += c;
    return out;
}

QString isolatedText(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Which characters stay: an opener only once its closer is found, a closer only when it
    // closes something that stays. Overrides never stay, nor does the PDF that ends one.
    QList<bool> keep(text.size(), true);
    QList<Opener> open;
    const auto dropOpen = [&](qsizetype from) {
        for (qsizetype i = from; i < open.size(); ++i)
            keep[open[i].index] = false;
        open.resize(from);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == kLre || c == kRle || c == kLro || c == kRlo) {
            if (c == kLro || c == kRlo)
                keep[i] = false;
            open.append({i, false});
        } else if (c == kLri || c == kRli || c == kFsi) {
            open.append({i, true});
        } else if (c == kPdf) {
            // Closes the latest embedding or override, unless an isolate was opened after it.
            if (!open.isEmpty() && !open.last().isolate)
                keep[i] = keep[open.takeLast().index];
            else
                keep[i] = false;
        } else if (c == kPdi) {
            // Closes the latest isolate and every embedding opened inside it.
            qsizetype at = open.size() - 1;
            while (at >= 0 && !open[at].isolate)
                --at;
            if (at < 0) {
                keep[i] = false;
            } else {
                dropOpen(at + 1);
                open.removeLast();
            }
        } else if (isParagraphEnd(c)) {
            dropOpen(0);
        }
    }
    dropOpen(0);

    QString out;
    out.reserve(text.size() + 2);
    out += QChar(kFsi);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!keep[i])
            continue;
        // An isolate ends with its paragraph: each line of an address gets its own.
        if (isParagraphEnd(text.at(i).unicode())) {
            out += QChar(kPdi);
            out += text.at(i);
            out += QChar(kFsi);
        } else
            out += text.at(i);
    }
    out += QChar(kPdi);
    return out;
}

QString phoneText(const QString& phone)
{
    const QString bare = withoutDirectionControls(phone);
    if (bare.isEmpty())
        return bare;
    return QChar(kLri) + bare + QChar(kPdi);
}

} // namespace tavelo
