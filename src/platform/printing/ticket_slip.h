#pragma once

#include <QList>
#include <QString>
#include <stdexcept>

namespace tavelo {

// One order as it goes on paper: every text already in the form it is printed in (the
// console builds these from an Order). Right to left; an empty text leaves its line out.
struct TicketSlip {
    struct Line {
        QString quantity; // "2x"
        QString name;
        QString amount; // the line's price × quantity, as amount text
    };

    QString restaurantName;
    QString number;    // "#a1b2c3", printed large
    QString typeLabel; // "توصيل", "سفري", …
    QString dateTime;  // local date and time of the order
    QString customerName;
    QString phone;
    QString address; // deliveries only
    QList<Line> lines;
    QString total;        // amount text of the order's total
    QString routeAddress; // map address of the route; printed as a QR code when not empty
    QString footer;       // a last line, e.g. "نسخة السائق"; may be empty
};

// Roll paper widths and their printable width in dots at 203 dpi.
enum class PaperWidth { mm58, mm80 };
int paperDots(PaperWidth width);        // 384 or 576
int paperMillimetres(PaperWidth width); // 58 or 80

// Why a ticket could not be printed; what() is the reason shown to staff, in Arabic.
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tavelo
