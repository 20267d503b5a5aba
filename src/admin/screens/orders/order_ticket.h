#pragma once

#include "models/order.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tavelo {

// The rules by which an order becomes a ticket on the active orders page. Pure functions, so
// the page state, its list model and the tests share one definition.

// Columns of the ticket grid for the width available to it (strict comparisons):
// up to 500 → 1, up to 800 → 2, up to 1100 → 3, wider → 4.
int ticketColumns(double availableWidth);

// "takeaway" → "سفري", "dinein" → "صالة", "delivery" → "توصيل", exactly as spelled; any other
// text is its own label; no type → "عام".
QString orderTypeLabel(const std::optional<QString>& orderType);
// Orange, blue and primary green for the three known types; grey otherwise. "#AARRGGBB".
QString orderTypeColor(const std::optional<QString>& orderType);

// The ticket's number: the first 6 characters of the identifier, or all of a shorter one.
QString orderNumber(const QString& id);

// What stands above a ticket's actions; the ticket compares these values
// (TicketLocation.Route in QML).
namespace TicketLocation {
Q_NAMESPACE
QML_ELEMENT
enum Kind {
    Route,         // both coordinates: the route button
    MissingNotice, // a delivery without both coordinates: the orange notice
    NoLocation,
};
Q_ENUM_NS(Kind)
} // namespace TicketLocation
TicketLocation::Kind locationElement(const Order& order);

// The three map addresses in order of preference; empty when a coordinate is missing.
QList<QUrl> routeAddresses(const Order& order);

// "طلب {id}: نوع={type}, lat={lat}, long={long}", absent values as null.
QString ticketConsoleLine(const Order& order);

// A line's quantity badge: "2x"; a negative quantity keeps its sign ("-2x").
QString quantityText(qint64 quantity);

// The title of a ticket whose row could not be read.
QString unreadableTitle();

// What a screen reader says for a ticket, as one text:
// "#{number}، {type label}[، {age}]، {customer name}، المجموع {total}، {state}", or for an
// unreadable row "#{number}، تعذر قراءة هذا الطلب، {reason}". Customer texts without their
// direction controls (a voice has no direction to protect).
QString ticketSpokenName(const Order& order, const QString& ageLabel);

// Spoken state of an order, for screen readers (the sighted see it as border and buttons).
QString orderStatusSpoken(OrderStatus status);

} // namespace tavelo
