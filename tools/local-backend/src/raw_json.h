#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace lb {

// A JSON value that remembers its own source text. QJsonObject sorts keys and turns
// numerics into doubles; where the wire form matters (realtime bindings echoed as sent,
// records from PostgreSQL passed through byte for byte, numeric scale) this is used instead.
struct RawJson {
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    QByteArray raw; // exact source text of this value
    QString string; // decoded text of a String
    bool boolean = false;
    std::vector<std::pair<QString, RawJson>> members; // Object, in source order
    std::vector<RawJson> elements;                    // Array

    bool isNull() const { return kind == Kind::Null; }
    bool isObject() const { return kind == Kind::Object; }
    bool isArray() const { return kind == Kind::Array; }
    bool isString() const { return kind == Kind::String; }
    const RawJson* member(QAnyStringView key) const;

    // Text form used for comparisons with filter values: strings decoded, the rest as written.
    QString scalarText() const;
};

std::optional<RawJson> parseRawJson(const QByteArray& text, QString* error = nullptr);

// JSON string literal (with quotes) for arbitrary text.
QByteArray jsonString(const QString& text);

} // namespace lb
