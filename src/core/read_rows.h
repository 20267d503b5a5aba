#pragma once

#include "core/off_thread.h"
#include "models/row_format_error.h"
#include "supabase/postgrest_query.h"

#include <QByteArray>
#include <QCborMap>
#include <QList>
#include <qcoro/qcorotask.h>

namespace tavelo {

// What readRows gives back: the records, and the first row as sent (for the console lines).
template <typename Record> struct RowsRead {
    QList<Record> records;
    QCborMap firstRow;
};

// Parses a reply body (PostgrestQuery::executeRaw) and reads every row into a record on a
// worker thread, so a large list never holds up the interface. A malformed body, a row that is
// not an object or a row the reader refuses (RowFormatError) is rethrown to the awaiter.
// `read` runs on the worker: it must only use its argument.
//
//   const auto rows = co_await readRows<Order>(co_await query.executeRaw());
template <typename Record>
QCoro::Task<RowsRead<Record>> readRows(QByteArray body, Record (*read)(const QCborMap&) = &Record::fromJson)
{
    auto work = [body = std::move(body), read]() {
        const QCborArray rows = supabase::parseRows(body);
        RowsRead<Record> out;
        out.records.reserve(rows.size());
        for (const QCborValue& row : rows) {
            if (!row.isMap())
                throw RowFormatError(QStringLiteral("row: expected an object"));
            out.records.append(read(row.toMap()));
        }
        if (!rows.isEmpty())
            out.firstRow = rows.first().toMap();
        return out;
    };
    // Not a coroutine itself, and the lambda named: see offThread about GCC 12.
    return offThread(std::move(work));
}

} // namespace tavelo
