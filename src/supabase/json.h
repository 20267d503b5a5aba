#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>

namespace supabase::json {

// JSON read into QCbor values, because QCborMap keeps the keys in the order the server sent
// them (QJsonObject sorts them) and QCborValue keeps integers apart from reals: "2" is an
// Integer, "2.0" and "12.50" are Doubles. Integers beyond int64 become Doubles.
// Throws BackendError (status 0, code "parse") on malformed input, trailing characters and
// nesting deeper than 512 levels. Invalid UTF-8 and unpaired \u surrogates become U+FFFD (as
// a UTF-8 decoder in front of JSON.parse would make them); a repeated key keeps its first
// place and its last value, as JSON.parse does.
QCborValue parse(QByteArrayView text);

// Compact JSON, keys in map order. Doubles are written in their shortest round-trip form,
// NaN and infinities as null (JSON has no spelling for them).
QByteArray serialize(const QCborValue& value);

// Shortest decimal text that reads back as the same double (12.5, 2500, 0.1, 1e+21).
QString shortestDouble(double value);

} // namespace supabase::json
