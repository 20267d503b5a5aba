#pragma once

#include "models/order.h"
#include "platform/printing/ticket_slip.h"

namespace tavelo {

// An order as it goes on paper: "#a1b2c3", its type label, the local date and time it was
// placed (now, when the row has none), the customer's texts as the tickets draw them, each line
// as "2x" + name + the line's amount, and the total. A delivery also carries its address
// (without the type and GPS tags, which mean nothing to a driver) and, with both coordinates,
// the web route address for the QR code. Restaurant name and footer are the printer's.
TicketSlip orderSlip(const Order& order, const QDateTime& now);

// Whether the order goes out to the customer (its slip may take a driver's copy).
bool isDelivery(const Order& order);

} // namespace tavelo
