/*
 * Reads typed values out of a CBOR row. Strict readers throw RowFormatError, naming the column and
 * the kind found through kindName. Lenient readers treat missing and null as absent, and text
 * forms come from consoleText.
 */
#include "row_reading.h"

#include "models/console_text.h"

namespace tavelo::rows {

QString kindName(const QCborValue& value)
{
    switch (value.type()) {
    // A column the map lacks reads as Undefined, so errors report it as "missing" rather than
    // "null".
    case QCborValue::Undefined:
        return QStringLiteral("missing");
    case QCborValue::Null:
        return QStringLiteral("null");
    case QCborValue::String:
        return QStringLiteral("text");
    case QCborValue::Integer:
        return QStringLiteral("integer");
    case QCborValue::Double:
        return QStringLiteral("real");
    case QCborValue::True:
    case QCborValue::False:
        return QStringLiteral("bool");
    case QCborValue::Array:
        return QStringLiteral("list");
    case QCborValue::Map:
        return QStringLiteral("map");
    // Byte arrays, tags, simple values and the like all land here.
    default:
        return QStringLiteral("other");
    }
}

QString requireText(const QCborMap& row, const QString& column)
{
    const QCborValue value = row.value(column);
    if (!value.isString())
        throw RowFormatError(
            QStringLiteral("column '%1': expected text, got %2").arg(column, kindName(value)));
    return value.toString();
}

double requireNumber(const QCborMap& row, const QString& column)
{
    const QCborValue value = row.value(column);
    // An integer column is accepted and widened: a stored 2500 returns 2500.0, and integers beyond
    // 2^53 lose precision.
    if (value.isInteger())
        return double(value.toInteger());
    if (value.isDouble())
        return value.toDouble();
    throw RowFormatError(
        QStringLiteral("column '%1': expected a number, got %2").arg(column, kindName(value)));
}

QString valueText(const QCborValue& value)
{
    return consoleText(value);
}

std::optional<QString> textOrAbsent(const QCborValue& value)
{
    // Null and missing both give nullopt; any other kind, numbers included, becomes its text form.
    if (isAbsent(value))
        return std::nullopt;
    return valueText(value);
}

QString optionalText(const QCborMap& row, const QString& column)
{
    const QCborValue value = row.value(column);
    // Unlike requireText, absence is no error here. Only a present value of another kind throws,
    // so 5 gives "column 'x': expected text, got integer".
    if (isAbsent(value))
        return QString();
    if (!value.isString())
        throw RowFormatError(
            QStringLiteral("column '%1': expected text, got %2").arg(column, kindName(value)));
    return value.toString();
}

} // namespace tavelo::rows
