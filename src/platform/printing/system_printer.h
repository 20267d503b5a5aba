#pragma once

#include "platform/printing/ticket_slip.h"

#include <QString>
#include <QStringList>

namespace tavelo {

// Printers installed on this computer (CUPS through Qt Print Support).
QStringList systemPrinterNames();
QString defaultSystemPrinterName();

// Prints the slip on the named printer as text (not an image: the job stays small and
// searchable), on roll paper of the given width, copies times. Blocking; safe on a worker
// thread. Throws PrintError when the printer is unknown or refuses the job.
void printOnSystemPrinter(const QString& printerName, const TicketSlip& slip, PaperWidth width, int copies);

} // namespace tavelo
