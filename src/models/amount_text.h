#pragma once

#include <QString>
#include <optional>

namespace tavelo {

// Numbers as the console writes them: Western digits, no grouping, never through an Arabic
// locale, the shortest decimal that reads back as the same double.

// 2500.0 → "2500", 12.5 → "12.5".
QString decimalText(double value);
// A real always shows a fractional part: 2500.0 → "2500.0", 33 → "33.0", 12.5 → "12.5".
QString realText(double value);
// "750 IQD", "12.5 IQD"; "-" for a value that is not finite (infinite, NaN).
QString amountText(double value);

// A decimal real typed by staff, white space around it allowed. Text that is not a decimal
// number, and values that are not finite (inf, nan, 1e999), give nullopt.
std::optional<double> parseDecimal(const QString& text);

} // namespace tavelo
