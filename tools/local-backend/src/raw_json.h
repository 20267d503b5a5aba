#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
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
    QString string; // decoded text of a String
    bool boolean = false;
    std::vector<std::pair<QString, RawJson>> members; // Object, in source order
    std::vector<RawJson> elements;                    // Array

    bool isNull() const { return kind == Kind::Null; }
    bool isObject() const { return kind == Kind::Object; }
    bool isArray() const { return kind == Kind::Array; }
    bool isString() const { return kind == Kind::String; }
    const RawJson* member(QAnyStringView key) const;
    // Exact source text of this value. Cut out on demand: keeping a copy per value would cost
    // the document's size once per level of nesting.
    QByteArray raw() const { return m_source.mid(m_start, m_size); }

    // Text form used for comparisons with filter values: strings decoded, the rest as written.
    QString scalarText() const;

private:
    friend class JsonParser;
    QByteArray m_source; // the whole document (shared, not copied)
    qsizetype m_start = 0;
    qsizetype m_size = 0;
};

// Nesting deeper than this is refused by every reader here.
constexpr int kMaxJsonDepth = 64;

std::optional<RawJson> parseRawJson(const QByteArray& text, QString* error = nullptr);

// Checks that text is one JSON value without building it. Calls onRow for each row: the
// document when it is an object, or each element of a top-level array, with the keys in
// order (null for an element that is not an object); returning false stops the scan.
// Returns the kind of the document, or nothing when the text is not JSON (or onRow stopped).
using JsonRowVisitor = std::function<bool(const QStringList* keys)>;
std::optional<RawJson::Kind> scanJson(const QByteArray& text, const JsonRowVisitor& onRow,
                                      QString* error = nullptr);

// JSON string literal (with quotes) for arbitrary text.
QByteArray jsonString(const QString& text);

} // namespace lb
