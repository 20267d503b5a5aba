#pragma once

#include "platform/printing/ticket_slip.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace tavelo {

// A receipt printer that speaks ESC/POS on a TCP port. Blocking: run it on a worker thread.
struct NetworkPrinterAddress {
    QString host;
    quint16 port = 9100;

    // "host:port" or "host" (port 9100); IPv6 as "[::1]:9100". Empty optional on bad text.
    static std::optional<NetworkPrinterAddress> parse(const QString& text);
    QString toString() const;
};

// Connects, asks the paper status (DLE EOT 4), sends the job once, and waits until it is
// written. Throws PrintError with the reason: unreachable, refused, timed out, paper out,
// connection closed. A printer that does not answer the status query within the time-out is
// a time-out; the job is never sent twice.
void sendToNetworkPrinter(const NetworkPrinterAddress& address, const QByteArray& job,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace tavelo
