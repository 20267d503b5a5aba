/*
 * Implements a recursive-descent JSON reader. It either builds a RawJson tree that records each
 * value's byte span in the source, or, for scanJson, only validates the text and reports top-level
 * rows to a visitor. parseDocument drives parseValue, which dispatches on the first character to
 * the object, array, string, literal and number readers. All of these share the cursor m_pos and
 * keep only the first error message. The RawJson accessors, parseRawJson, scanJson and the
 * jsonString escaper sit on top of this reader.
 */
#include "raw_json.h"

namespace lb {

// Builds the tree (out given) or only checks the text (out null, for bodies that are
// handed to PostgreSQL as they are).
class JsonParser {
public:
    // m_text is held by reference, so the text must outlive the parser. Every node it fills keeps
    // its own QByteArray of the text.
    explicit JsonParser(const QByteArray& text, const JsonRowVisitor* visitor = nullptr)
        : m_text(text), m_visitor(visitor)
    {
    }

    bool parseDocument(RawJson* out, RawJson::Kind* kind, QString* error)
    {
        skipSpace();
        // The kind is guessed from the first non-space character before parsing, so it is set even
        // when parsing later fails. On empty or all-space text it keeps the caller's value.
        if (m_pos < m_text.size())
            *kind = kindAt(m_text[m_pos]);
        m_topIsArray = *kind == RawJson::Kind::Array;
        // The comma expression skips trailing space and then requires the end of the text. For "1
        // 2", the number ends at 1, the space is skipped, and the call fails with "unexpected text
        // at offset 2".
        if (!parseValue(out, 0) || (skipSpace(), m_pos != m_text.size())) {
            if (error)
                *error =
                    m_error.isEmpty() ? QStringLiteral("unexpected text at offset %1").arg(m_pos) : m_error;
            return false;
        }
        return true;
    }

private:
    bool fail(const QString& what)
    {
        // Only the first message is kept, so outer levels returning through fail cannot overwrite
        // the offset where the failure began.
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at offset %2").arg(what).arg(m_pos);
        return false;
    }

    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++m_pos;
        }
    }

    bool literal(const char* word)
    {
        const qsizetype n = qsizetype(qstrlen(word));
        // mid clips at the end of the text, so a truncated "tru" compares unequal instead of
        // reading past it.
        if (m_text.mid(m_pos, n) != word)
            return fail(QStringLiteral("invalid literal"));
        m_pos += n;
        return true;
    }

    static RawJson::Kind kindAt(char c)
    {
        switch (c) {
        case '{':
            return RawJson::Kind::Object;
        case '[':
            return RawJson::Kind::Array;
        case '"':
            return RawJson::Kind::String;
        case 't':
        case 'f':
            return RawJson::Kind::Bool;
        case 'n':
            return RawJson::Kind::Null;
        default:
            // Unknown characters map to Number here; parseValue rejects them separately, so this
            // default only affects parseDocument's early guess.
            return RawJson::Kind::Number;
        }
    }

    bool parseValue(RawJson* out, int depth)
    {
        // The top value is depth 0 and each container adds one, so values may sit at depths 0 to
        // 64; a value at depth 65 fails.
        if (depth > kMaxJsonDepth)
            return fail(QStringLiteral("nesting too deep"));
        if (m_pos >= m_text.size())
            return fail(QStringLiteral("unexpected end"));
        const qsizetype start = m_pos;
        const char c = m_text[m_pos];
        const RawJson::Kind kind = kindAt(c);
        bool ok = false;
        if (c == '{') {
            ok = parseObject(out, depth);
        } else if (c == '[') {
            ok = parseArray(out, depth);
        } else if (c == '"') {
            ok = parseString(out ? &out->string : nullptr);
        } else if (c == 't') {
            ok = literal("true");
            if (out)
                out->boolean = true;
        } else if (c == 'f') {
            // No assignment is needed, because the node is freshly made and its boolean is already
            // false.
            ok = literal("false");
        } else if (c == 'n') {
            ok = literal("null");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            ok = parseNumber();
        } else {
            return fail(QStringLiteral("unexpected character"));
        }
        // The span is set after the whole value is read, so a container's span includes its
        // closing bracket. In "[1, 2]" the element 2 gets start 4 and size 1, and raw() returns
        // "2".
        if (ok && out) {
            out->kind = kind;
            out->m_source = m_text;
            out->m_start = start;
            out->m_size = m_pos - start;
        }
        return ok;
    }

    bool parseObject(RawJson* out, int depth)
    {
        // Rows are the top-level object, or objects that are direct elements of a top-level array.
        // Deeper objects are never reported.
        const bool visit = m_visitor && (depth == 0 || (depth == 1 && m_topIsArray));
        QStringList keys;
        // done runs once the object closes, so the visitor sees every key in source order. A false
        // answer becomes a parse failure.
        auto done = [&] {
            if (visit && !(*m_visitor)(&keys))
                return fail(QStringLiteral("refused"));
            return true;
        };
        ++m_pos; // {
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            return done();
        }
        for (;;) {
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != '"')
                return fail(QStringLiteral("expected a key"));
            QString key;
            // A key is decoded only when the tree or the visitor needs it; otherwise the string is
            // only checked.
            if (!parseString(out || visit ? &key : nullptr))
                return false;
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != ':')
                return fail(QStringLiteral("expected ':'"));
            ++m_pos;
            skipSpace();
            if (out) {
                RawJson value;
                if (!parseValue(&value, depth + 1))
                    return false;
                // Duplicate keys are all kept, in order; member returns the first of them.
                out->members.emplace_back(key, std::move(value));
            } else if (!parseValue(nullptr, depth + 1)) {
                return false;
            }
            if (visit)
                keys << std::move(key);
            skipSpace();
            if (m_pos >= m_text.size())
                return fail(QStringLiteral("unterminated object"));
            if (m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_text[m_pos] == '}') {
                ++m_pos;
                return done();
            }
            return fail(QStringLiteral("expected ',' or '}'"));
        }
    }

    bool parseArray(RawJson* out, int depth)
    {
        ++m_pos; // [
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            skipSpace();
            // In a top-level array, an element that does not start with '{' is reported as a row
            // with null keys before it is parsed, so the visitor can refuse non-object rows.
            if (m_visitor && depth == 0 && m_pos < m_text.size() && m_text[m_pos] != '{' &&
                !(*m_visitor)(nullptr))
                return fail(QStringLiteral("refused"));
            if (out) {
                RawJson value;
                if (!parseValue(&value, depth + 1))
                    return false;
                out->elements.push_back(std::move(value));
            } else if (!parseValue(nullptr, depth + 1)) {
                return false;
            }
            skipSpace();
            if (m_pos >= m_text.size())
                return fail(QStringLiteral("unterminated array"));
            if (m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_text[m_pos] == ']') {
                ++m_pos;
                return true;
            }
            return fail(QStringLiteral("expected ',' or ']'"));
        }
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readHex4(char16_t& out)
    {
        // m_pos already sits after the 'u', so four characters must remain.
        if (m_pos + 4 > m_text.size())
            return fail(QStringLiteral("short \\u escape"));
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(m_text[m_pos + i]);
            if (h < 0)
                return fail(QStringLiteral("bad \\u escape"));
            v = v * 16 + h;
        }
        m_pos += 4;
        // Four hex digits give at most 0xFFFF, which fits one UTF-16 unit.
        out = char16_t(v);
        return true;
    }

    bool parseString(QString* out)
    {
        ++m_pos; // opening quote
        QByteArray utf8;
        for (;;) {
            if (m_pos >= m_text.size())
                return fail(QStringLiteral("unterminated string"));
            const char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                if (out)
                    *out = QString::fromUtf8(utf8);
                return true;
            }
            // Bytes below 0x20 must arrive escaped. Bytes of 0x20 and above, including multi-byte
            // UTF-8, are copied as they are.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail(QStringLiteral("control character in string"));
            if (c != '\\') {
                if (out)
                    utf8 += c;
                ++m_pos;
                continue;
            }
            ++m_pos;
            if (m_pos >= m_text.size())
                return fail(QStringLiteral("unterminated escape"));
            const char e = m_text[m_pos++];
            switch (e) {
            case '"':
                utf8 += '"';
                break;
            case '\\':
                utf8 += '\\';
                break;
            case '/':
                utf8 += '/';
                break;
            case 'b':
                utf8 += '\b';
                break;
            case 'f':
                utf8 += '\f';
                break;
            case 'n':
                utf8 += '\n';
                break;
            case 'r':
                utf8 += '\r';
                break;
            case 't':
                utf8 += '\t';
                break;
            case 'u': {
                char16_t hi = 0;
                if (!readHex4(hi))
                    return false;
                QString piece{QChar(hi)};
                if (QChar::isHighSurrogate(hi) && m_text.mid(m_pos, 2) == "\\u") {
                    m_pos += 2;
                    char16_t lo = 0;
                    if (!readHex4(lo))
                        return false;
                    piece += QChar(lo);
                }
                utf8 += piece.toUtf8();
                break;
            }
            default:
                return fail(QStringLiteral("bad escape"));
            }
        }
    }

    bool digits()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
            ++m_pos;
        return m_pos > start;
    }

    bool parseNumber()
    {
        if (m_text[m_pos] == '-')
            ++m_pos;
        // A leading zero stands alone. For "012", the number ends after the 0, and the caller then
        // fails on the 12 that follows.
        if (m_pos < m_text.size() && m_text[m_pos] == '0')
            ++m_pos;
        else if (!digits())
            return fail(QStringLiteral("bad number"));
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (!digits())
                return fail(QStringLiteral("bad number"));
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (!digits())
                return fail(QStringLiteral("bad number"));
        }
        return true;
    }

    const QByteArray& m_text;
    const JsonRowVisitor* m_visitor = nullptr;
    qsizetype m_pos = 0;
    bool m_topIsArray = false;
    QString m_error;
};

const RawJson* RawJson::member(QAnyStringView key) const
{
    for (const auto& [name, value] : members) {
        // The search is linear in source order, and the first member with that name wins.
        if (QAnyStringView::compare(name, key) == 0)
            return &value;
    }
    return nullptr;
}

QString RawJson::scalarText() const
{
    if (kind == Kind::String)
        return string;
    // Non-strings return their source text: 1.50 gives "1.50", true gives "true" and null gives
    // "null".
    return QString::fromUtf8(raw());
}

std::optional<RawJson> parseRawJson(const QByteArray& text, QString* error)
{
    RawJson doc;
    RawJson::Kind kind = RawJson::Kind::Null;
    // Nodes point into text through their own QByteArray copies, so doc stays usable after the
    // parser is gone.
    if (!JsonParser(text).parseDocument(&doc, &kind, error))
        return std::nullopt;
    return doc;
}

std::optional<RawJson::Kind> scanJson(const QByteArray& text, const JsonRowVisitor& onObject, QString* error)
{
    RawJson::Kind kind = RawJson::Kind::Null;
    // No tree is built. A refusal from the visitor makes the whole call return nothing, as an
    // invalid text would.
    if (!JsonParser(text, &onObject).parseDocument(nullptr, &kind, error))
        return std::nullopt;
    return kind;
}

QByteArray jsonString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += QByteArray("\\u00") +
                       QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace lb
