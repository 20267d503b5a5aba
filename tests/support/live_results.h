#pragma once

#include "core/async.h"
#include "supabase/backend_error.h"

#include <QCborArray>
#include <QCborMap>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tavelo::test {

// The error a task ends with, or nothing when it succeeds.
template <typename T> std::optional<supabase::BackendError> failureOf(QCoro::Task<T>&& task)
{
    try {
        tavelo::waitFor(std::move(task));
    } catch (const supabase::BackendError& e) {
        return e;
    }
    return std::nullopt;
}

// The "id" of each row, in order.
inline QStringList idsOf(const QCborArray& rows)
{
    QStringList ids;
    for (const QCborValue& row : rows)
        ids.append(row.toMap().value(QLatin1String("id")).toString());
    return ids;
}

} // namespace tavelo::test
