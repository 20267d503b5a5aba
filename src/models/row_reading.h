#pragma once

#include "models/row_format_error.h"

#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <optional>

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

// The text form of a value as the rules use it: text as is, 17 as "17", a real with its
// fractional part ("2500.0"), null as "null".
QString valueText(const QCborValue& value);
// The text form of a present value; nullopt for a missing or null one.
std::optional<QString> textOrAbsent(const QCborValue& value);
// A present value must be text (else RowFormatError naming the column); missing and null read as "".
QString optionalText(const QCborMap& row, const QString& column);

} // namespace tavelo::rows
