#pragma once

#include <QCborMap>
#include <QList>
#include <qcoro/qcorotask.h>

namespace tavelo {

// Orders and the order records. No state: each call asks SupabaseManager for a client.
class OrderRepository {
public:
    // Every row of order_records as stored, newest first (rows without created_at last).
    // The shared client first, else a service client; [] without a request when there is
    // neither. Failures reach the caller.
    QCoro::Task<QList<QCborMap>> fetchRecords() const;
};

} // namespace tavelo
