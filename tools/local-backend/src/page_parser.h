#pragma once

#include "rest_error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace lb {

// limit= or offset=: a whole number, 0 or more. Throws 400 PGRST100 otherwise.
qint64 parseCount(const QString& name, const QString& text);

// The rows of a read.
struct Page {
    qint64 offset = 0;
    std::optional<qint64> limit;
};

// The Range header (`first-[last]`; any other form is ignored, as PostgREST ignores it),
// limit/offset and the row cap (0: none) intersected, as PostgREST combines them. Throws 416
// PGRST103 for a Range whose first is past its last.
Page pageOf(const QByteArray& rangeHeader, std::optional<qint64> limit, std::optional<qint64> offset,
            qint64 maxRows);

// 416 PGRST103 for an offset past the counted rows.
ApiError rangeNotSatisfiable(qint64 offset, qint64 total);

} // namespace lb
