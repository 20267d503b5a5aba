#pragma once

#include <QByteArray>
#include <QCborMap>

namespace tavelo {

// Order records as a CSV file for spreadsheet programs: UTF-8 with a byte-order mark (so they
// take Arabic as such), RFC 4180 quoting, CRLF line ends, one header row. Amounts are plain
// numbers, times ISO 8601 on this computer's clock with its offset.

// The byte-order mark and the header row.
QByteArray recordsCsvHeader();
// One record's line. Odd values are written as they are, never refused.
QByteArray recordsCsvLine(const QCborMap& row);

} // namespace tavelo
