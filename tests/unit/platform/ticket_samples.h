/*
 * Supplies the printing tests with one TicketSlip built only from fixed strings, so a test can
 * render or print the same ticket twice and compare the results. sampleSlip first fills every
 * field for the short order, then, for a long order, overwrites just the customer name (Latin
 * only), the address, the item lines and the total in place, so the remaining fields are shared by
 * both. The output depends on nothing but its two flags.
 */
#pragma once

#include "platform/printing/ticket_slip.h"

#include <QStringList>

namespace tavelo::test {

// Orders as the printing tests print them: a short one and a long one with texts that must
// wrap (a word longer than the paper, an address of several lines), Arabic or Latin names.
inline TicketSlip sampleSlip(bool longOrder, bool latinName)
{
    TicketSlip slip;
    slip.restaurantName = QStringLiteral("مطعم الياسمين");
    slip.number = QStringLiteral("#a1b2c3");
    slip.typeLabel = QStringLiteral("توصيل");
    slip.dateTime = QStringLiteral("2026-12-14 21:05");
    slip.customerName = latinName ? QStringLiteral("Jonathan Smith") : QStringLiteral("محمد عبد الله");
    slip.phone = QStringLiteral("+962 79 123 4567");
    slip.address = QStringLiteral("عمان، جبل عمان، شارع الرينبو");
    slip.lines = {{QStringLiteral("2x"), QStringLiteral("شاورما دجاج"), QStringLiteral("7.000 د.أ")}};
    slip.total = QStringLiteral("7.000 د.أ");
    slip.routeAddress =
        QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=31.951600,35.923900");
    slip.footer = QStringLiteral("نسخة السائق");
    // The short order ends here; everything below only replaces fields already set above.
    if (!longOrder)
        return slip;

    // An Arabic long order keeps the short order's Arabic name, so only the Latin case gets a name
    // wider than the paper.
    if (latinName)
        slip.customerName = QStringLiteral("Alexandros Papadimitriou-Konstantinopoulos-Vasilakis");
    slip.address =
        QStringLiteral("عمان، جبل عمان، الدوار الثالث، شارع الأمير محمد، بناية رقم 23، الطابق الثالث، "
                       "شقة 7، بجانب مخبز الأمل، Rainbow Street Building Seven");
    const QStringList names = {
        QStringLiteral("شاورما دجاج"),
        QStringLiteral("فلافل"),
        QStringLiteral("منسف أردني باللبن الجميد مع الأرز والصنوبر واللوز المحمص"),
        QStringLiteral("Cheeseburger"),
        QStringLiteral("Extraordinarilylongunbreakablemenuitemnamewithoutanyspaces"),
        QStringLiteral("حمص بالطحينة"),
        QStringLiteral("متبل"),
        QStringLiteral("عصير ليمون بالنعناع"),
        QStringLiteral("كنافة نابلسية"),
        QStringLiteral("ماء"),
    };
    slip.lines.clear();
    // Quantities cycle 1x, 2x, 3x through i % 3 + 1, and prices run 1.500 to 10.500, one per name
    // in list order.
    for (int i = 0; i < names.size(); ++i)
        slip.lines.append(
            {QStringLiteral("%1x").arg(i % 3 + 1), names.at(i), QStringLiteral("%1.500 د.أ").arg(i + 1)});
    // The ten line prices add up to 1.5 + 2.5 + … + 10.5 = 60, the figure shown here.
    slip.total = QStringLiteral("60.000 د.أ");
    return slip;
}

} // namespace tavelo::test
