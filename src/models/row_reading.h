#pragma once

#include "models/row_format_error.h"

#include <QCborMap>
#include <QCborValue>
#include <QString>

namespace tavelo::rows {

// The kind of a value as the reading rules name it in errors ("null", "text", "integer", …).
QString kindName(const QCborValue& value);

// Strict readers: the value must be of the kind, else RowFormatError naming the column.
QString requireText(const QCborMap& row, const QString& column);
double requireNumber(const QCborMap& row, const QString& column); // integer or real, as a real

inline bool isAbsent(const QCborValue& value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace tavelo::rows
