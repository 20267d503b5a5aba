/*
 * Converts between JSON text and QCborValue. parse runs one Parser pass over the bytes: a state
 * machine with its own nesting stack, not recursion, that hands each scalar and each container
 * start and end to PublicBuilder, which assembles nested maps and arrays on a stack of levels.
 * Every rejection throws BackendError with status 0, code "parse" and the byte offset. serialize
 * walks a value recursively through writeJson, escaping strings in writeJsonString and printing
 * doubles with shortestDouble. Strings are scanned eight bytes at a time and fall back to a
 * decoding copy only for escapes or ill-formed UTF-8.
 */
#include "json.h"

#include "backend_error.h"

#include <QDateTime>
#include <QUrl>
#include <QUuid>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace supabase::json {
namespace {

// Bounds nesting so the fixed kinds array in parseDocument cannot overflow: 512 levels pass, the
// 513th open bracket fails.
constexpr int kMaxDepth = 512;
constexpr char32_t kReplacement = 0xfffd;

[[noreturn]] void fail(const char* what, qsizetype offset)
{
    throw BackendError(0, QStringLiteral("parse"),
                       QStringLiteral("Invalid JSON: %1 at offset %2").arg(QLatin1String(what)).arg(offset));
}

// SWAR test for a byte that ends the plain part of a string: '"', '\\', a control character
// or a non-ASCII byte. May report a false hit after a real one, never misses one.
inline bool hasSpecialByte(quint64 w)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 highs = 0x8080808080808080ull;
    const quint64 q = w ^ (ones * '"');
    const quint64 b = w ^ (ones * '\\');
    // Each term sets a byte's high bit when that byte hits: (x - 0x01..) & ~x flags zero bytes of
    // q (a quote) and b (a backslash), (w - 0x20..) & ~w flags bytes below 0x20, and w itself
    // carries the high bit of bytes at or above 0x80. Example: a quote 0x22 gives q byte 0, and
    // 0x00 - 0x01 borrows to 0xff, kept by & ~0.
    const quint64 special = ((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w) | w;
    return special & highs;
}

inline int hexValue(uchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 folds 'A'-'F' onto 'a'-'f'; digits were handled above, and no other byte
    // lands in the range.
    c |= 0x20;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Encodes a code point as one to four UTF-8 bytes by range, e.g. U+00E9 becomes 0xC3 0xA9 (0xC0 |
// 3, 0x80 | 0x29). Callers pass only values up to U+10FFFF with surrogates already replaced.
void appendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        const char s[] = {char(0xc0 | (cp >> 6)), char(0x80 | (cp & 0x3f))};
        out.append(s, 2);
    } else if (cp < 0x10000) {
        const char s[] = {char(0xe0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3f)), char(0x80 | (cp & 0x3f))};
        out.append(s, 3);
    } else {
        const char s[] = {char(0xf0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3f)),
                          char(0x80 | ((cp >> 6) & 0x3f)), char(0x80 | (cp & 0x3f))};
        out.append(s, 4);
    }
}

// Builder through the public QCbor API: QCborMap::insert already keeps the last duplicate.
// Slower than writing Qt's container internals, but those are private and unchecked (a wrong
// layout is heap corruption, not a build error); large replies are parsed off the interface
// thread instead (core/read_rows.h).
class PublicBuilder {
public:
    // Each level holds both an array and a map; isMap picks which one collects values, and the
    // other stays empty.
    void beginArray() { m_levels.push_back({QCborArray(), QCborMap(), QString(), false}); }
    void beginObject() { m_levels.push_back({QCborArray(), QCborMap(), QString(), true}); }
    // Stores the pending key; the next value added at this level is inserted under it. ASCII text
    // is widened as Latin-1, skipping UTF-8 decoding.
    void key(const char* s, qsizetype len, bool ascii)
    {
        m_levels.back().key = ascii ? QString::fromLatin1(s, len) : QString::fromUtf8(s, len);
    }
    void string(const char* s, qsizetype len, bool ascii)
    {
        add(ascii ? QCborValue(QLatin1String(s, len)) : QCborValue(QString::fromUtf8(s, len)));
    }
    void integer(qint64 v) { add(QCborValue(v)); }
    void real(double v) { add(QCborValue(v)); }
    void boolean(bool v) { add(QCborValue(v)); }
    void null() { add(QCborValue(nullptr)); }
    void end()
    {
        // The finished container is moved out before pop_back, then added to its parent level, or
        // becomes the root when it was outermost.
        Level done = std::move(m_levels.back());
        m_levels.pop_back();
        add(done.isMap ? QCborValue(std::move(done.map)) : QCborValue(std::move(done.array)));
    }
    QCborValue result() { return std::move(m_root); }

private:
    struct Level {
        QCborArray array;
        QCborMap map;
        QString key;
        bool isMap;
    };
    void add(QCborValue&& v)
    {
        // With no open level the value is the whole document: a bare scalar or the outermost
        // container.
        if (m_levels.empty()) {
            m_root = std::move(v);
            return;
        }
        Level& level = m_levels.back();
        if (level.isMap)
            level.map.insert(level.key, std::move(v));
        else
            level.array.append(std::move(v));
    }
    std::vector<Level> m_levels;
    QCborValue m_root;
};

template <class Builder> class Parser {
public:
    // Holds raw pointers into the view, so the text must stay valid while run executes.
    explicit Parser(QByteArrayView text)
        : m_begin(reinterpret_cast<const uchar*>(text.data())), m_p(m_begin), m_end(m_begin + text.size())
    {
    }

    QCborValue run()
    {
        if (m_end - m_p >= 3 && m_p[0] == 0xef && m_p[1] == 0xbb && m_p[2] == 0xbf)
            m_p += 3; // byte order mark
        skipWs();
        // Empty or whitespace-only input fails here rather than as an unexpected end inside
        // parseDocument.
        if (m_p == m_end)
            fail("empty input", offset());
        parseDocument();
        return m_builder.result();
    }

private:
    enum Kind : char { Array, Object };

    qsizetype offset() const { return m_p - m_begin; }

    void skipWs()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    uchar peek(const char* atEnd)
    {
        // A byte above space cannot be whitespace, so the common case returns without calling
        // skipWs; at the end of input it throws with the caller's message.
        if (m_p<m_end&& * m_p> ' ')
            return *m_p;
        skipWs();
        if (m_p == m_end)
            fail(atEnd, offset());
        return *m_p;
    }

    void parseDocument()
    {
        int depth = 0;
        // kinds[d] records whether the container at depth d is an object or an array; index 0 is
        // unused, hence the extra slot.
        Kind kinds[kMaxDepth + 1];

        // Value expects any value, Key a string key and colon, After a comma, a closing bracket,
        // or the end at depth 0. For [1,{}]: Value opens the array, Value reads 1, After takes the
        // comma, Value opens and closes {} at once, After closes ']', and After at depth 0
        // returns.
        enum class Next { Value, Key, After } next = Next::Value;
        for (;;) {
            switch (next) {
            case Next::Value: {
                const uchar c = peek("unexpected end of input");
                if (c == '{' || c == '[') {
                    if (depth == kMaxDepth)
                        fail("nesting too deep", offset());
                    ++m_p;
                    ++depth;
                    const bool object = c == '{';
                    kinds[depth] = object ? Object : Array;
                    if (object)
                        m_builder.beginObject();
                    else
                        m_builder.beginArray();
                    // An empty container closes right away, so a closing bracket can never follow
                    // a comma: [1,] fails in Value as an unexpected character.
                    if (peek(object ? "unterminated object" : "unterminated array") == (object ? '}' : ']')) {
                        ++m_p;
                        m_builder.end();
                        --depth;
                        next = Next::After;
                    } else {
                        next = object ? Next::Key : Next::Value;
                    }
                    break;
                }
                parseScalar(c);
                next = Next::After;
                break;
            }
            case Next::Key: {
                if (peek("unterminated object") != '"')
                    fail("expected a string key", offset());
                ++m_p;
                parseString(true);
                if (peek("unterminated object") != ':')
                    fail("expected ':'", offset());
                ++m_p;
                next = Next::Value;
                break;
            }
            case Next::After: {
                // Back at depth 0 the single top-level value is complete; only whitespace may
                // follow, so "1 2" fails as trailing characters.
                if (depth == 0) {
                    skipWs();
                    if (m_p != m_end)
                        fail("trailing characters", offset());
                    return;
                }
                const bool object = kinds[depth] == Object;
                const uchar c = peek(object ? "unterminated object" : "unterminated array");
                if (c == ',') {
                    ++m_p;
                    next = object ? Next::Key : Next::Value;
                } else if (c == (object ? '}' : ']')) {
                    ++m_p;
                    m_builder.end();
                    // next stays After: a closed container is itself a finished value of its
                    // parent.
                    --depth;
                } else {
                    fail(object ? "expected ',' or '}'" : "expected ',' or ']'", offset());
                }
                break;
            }
            }
        }
    }

    void parseScalar(uchar c)
    {
        switch (c) {
        case '"':
            ++m_p;
            parseString(false);
            return;
        case 't':
            literal("true");
            m_builder.boolean(true);
            return;
        case 'f':
            literal("false");
            m_builder.boolean(false);
            return;
        case 'n':
            literal("null");
            m_builder.null();
            return;
        default:
            // A leading '-' or digit starts a number; a leading '+' or '.' falls through to
            // unexpected character.
            if (c == '-' || (c >= '0' && c <= '9')) {
                parseNumber();
                return;
            }
            fail("unexpected character", offset());
        }
    }

    void literal(const char* word)
    {
        const size_t n = std::strlen(word);
        // Compares the whole word, so "nul" at the end or "nulx" fails; letters right after a full
        // word, as in truex, pass here and fail afterwards in the After state.
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            fail("invalid literal", offset());
        m_p += n;
    }

    void parseNumber()
    {
        const uchar* start = m_p;
        bool negative = false;
        if (*m_p == '-') {
            negative = true;
            ++m_p;
        }
        if (m_p == m_end || *m_p < '0' || *m_p > '9')
            fail("invalid number", offset());
        const uchar* digits = m_p;
        // magnitude collects only integer digits; overflow marks a value past 2^64 - 1, which then
        // takes the double route.
        quint64 magnitude = 0;
        bool overflow = false;
        // A leading zero stands alone: in 012 the integer part ends after 0 and the 1 then fails
        // in the After state.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
                if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
                    __builtin_add_overflow(magnitude, quint64(*m_p - '0'), &magnitude))
                    overflow = true;
                ++m_p;
            }
        }
        const uchar* intEnd = m_p;
        bool isInteger = true;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (m_p == m_end || *m_p < '0' || *m_p > '9')
                fail("invalid number", offset());
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            isInteger = false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || *m_p < '0' || *m_p > '9')
                fail("invalid number", offset());
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            isInteger = false;
        }

        if (isInteger && !overflow) {
            constexpr quint64 maxPositive = quint64(std::numeric_limits<qint64>::max());
            if (!negative && magnitude <= maxPositive) {
                m_builder.integer(qint64(magnitude));
                return;
            }
            // Negative values may reach one past the positive limit: -9223372036854775808 maps to
            // the qint64 minimum, which -qint64(magnitude) could not produce.
            if (negative && magnitude <= maxPositive + 1) {
                m_builder.integer(magnitude == maxPositive + 1 ? std::numeric_limits<qint64>::min()
                                                               : -qint64(magnitude));
                return;
            }
        }

        // Fractions, exponents and integers too large for qint64 are reread from the start, sign
        // included, by from_chars; 18446744073709551616 thus becomes a double.
        double d = 0;
        const auto result =
            std::from_chars(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(m_p), d);
        // Only over- or underflow gets a substitute value; any other from_chars failure or a
        // partial read is a parse error at the number's start.
        if (result.ec == std::errc::result_out_of_range)
            d = outOfRange(negative, digits, intEnd);
        else if (result.ec != std::errc() || result.ptr != reinterpret_cast<const char*>(m_p))
            fail("invalid number", start - m_begin);
        m_builder.real(d);
    }

    // from_chars gives no value when the number over- or underflows a double; tell the two
    // apart by the decimal magnitude of its first significant digit.
    double outOfRange(bool negative, const uchar* digits, const uchar* intEnd) const
    {
        // magnitude ends as the decimal exponent of the first significant digit: for 1234e400 the
        // integer part gives 3 and the exponent adds 400, so 403 means infinity; for 0.001e-400
        // the fraction gives -3, plus -400, so -403 means 0.0.
        qint64 magnitude = 0;
        bool found = false;
        for (const uchar* p = digits; p < intEnd; ++p) {
            if (*p != '0') {
                magnitude = intEnd - p - 1;
                found = true;
                break;
            }
        }
        const uchar* p = intEnd;
        if (p < m_p && *p == '.') {
            ++p;
            for (qint64 i = 1; p < m_p && *p >= '0' && *p <= '9'; ++p, ++i) {
                if (!found && *p != '0') {
                    magnitude = -i;
                    found = true;
                }
            }
        }
        if (p < m_p && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool expNegative = *p == '-';
            if (*p == '+' || *p == '-')
                ++p;
            qint64 exponent = 0;
            for (; p < m_p; ++p)
                exponent = qMin<qint64>(exponent * 10 + (*p - '0'), qint64(1) << 40);
            magnitude += expNegative ? -exponent : exponent;
        }
        // Magnitude 0 or more means a value of at least 1 times a power of ten past the double
        // range, hence infinity; a negative one means too small, hence zero.
        const double v = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -v : v;
    }

    // m_p is just past the opening quote.
    void parseString(bool isKey)
    {
        const uchar* start = m_p;
        for (;;) {
            // Skips whole 8-byte words while none can hold a quote, backslash, control or
            // non-ASCII byte; memcpy avoids an unaligned load.
            while (m_end - m_p >= 8) {
                quint64 w;
                std::memcpy(&w, m_p, 8);
                if (hasSpecialByte(w))
                    break;
                m_p += 8;
            }
            if (m_p == m_end)
                fail("unterminated string", start - 1 - m_begin);
            const uchar c = *m_p;
            if (c == '"') {
                // Plain ASCII up to the quote is emitted straight from the input, with no copy and
                // no UTF-8 decoding.
                emitString(isKey, reinterpret_cast<const char*>(start), m_p - start, true);
                ++m_p;
                return;
            }
            // Control characters also go to the slow path, which reports them as errors.
            if (c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++m_p;
        }
        parseStringSlow(start, isKey);
    }

    void emitString(bool isKey, const char* s, qsizetype len, bool ascii)
    {
        if (isKey)
            m_builder.key(s, len, ascii);
        else
            m_builder.string(s, len, ascii);
    }

    // Non-ASCII text that is valid UTF-8 still goes straight from the input; only escapes and
    // ill-formed bytes need a decoded copy. Invalid UTF-8 and unpaired surrogates become
    // U+FFFD, one per maximal ill-formed subsequence, as a UTF-8 text decoder does before
    // JSON.parse sees the text.
    void parseStringSlow(const uchar* start, bool isKey)
    {
        // ascii stays true until a multibyte sequence or a non-ASCII escape result appears; it
        // selects Latin-1 instead of UTF-8 decoding in the builder.
        bool ascii = true;
        for (;;) {
            if (m_p == m_end)
                fail("unterminated string", start - 1 - m_begin);
            const uchar c = *m_p;
            if (c == '"') {
                emitString(isKey, reinterpret_cast<const char*>(start), m_p - start, ascii);
                ++m_p;
                return;
            }
            if (c < 0x20)
                fail("control character in string", offset());
            if (c == '\\')
                break;
            if (c < 0x80) {
                ++m_p;
                continue;
            }
            const int n = utf8Sequence(m_p);
            if (n < 0)
                break;
            m_p += n;
            ascii = false;
        }

        // From the first escape or ill-formed byte on, the prefix already scanned is copied to the
        // scratch buffer and the rest is decoded into it run by run.
        m_scratch.clear();
        m_scratch.append(reinterpret_cast<const char*>(start), m_p - start);
        for (;;) {
            const uchar* run = m_p;
            while (m_p < m_end) {
                const uchar c = *m_p;
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                if (c < 0x80) {
                    ++m_p;
                    continue;
                }
                const int n = utf8Sequence(m_p);
                if (n < 0)
                    break;
                m_p += n;
                ascii = false;
            }
            m_scratch.append(reinterpret_cast<const char*>(run), m_p - run);
            if (m_p == m_end)
                fail("unterminated string", start - 1 - m_begin);
            const uchar c = *m_p;
            if (c == '"') {
                ++m_p;
                break;
            }
            if (c < 0x20)
                fail("control character in string", offset());
            if (c == '\\') {
                ascii = parseEscape() && ascii;
            } else {
                // utf8Sequence gives minus the ill-formed length here, so one U+FFFD replaces that
                // many bytes; F0 9F 98 followed by a quote gives -3, one replacement.
                m_p += -utf8Sequence(m_p); // ill-formed
                appendUtf8(m_scratch, kReplacement);
                ascii = false;
            }
        }
        emitString(isKey, m_scratch.constData(), m_scratch.size(), ascii);
    }

    // Returns whether the escape stood for an ASCII character.
    bool parseEscape()
    {
        // Needs the backslash and one more byte; a lone backslash at the end is reported as
        // unterminated.
        if (m_end - m_p < 2)
            fail("unterminated string", offset());
        const uchar e = m_p[1];
        m_p += 2;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            m_scratch.append(char(e));
            return true;
        case 'b':
            m_scratch.append('\b');
            return true;
        case 'f':
            m_scratch.append('\f');
            return true;
        case 'n':
            m_scratch.append('\n');
            return true;
        case 'r':
            m_scratch.append('\r');
            return true;
        case 't':
            m_scratch.append('\t');
            return true;
        case 'u': {
            char32_t cp = readHex4();
            if (cp >= 0xd800 && cp <= 0xdbff) {
                if (m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                    const uchar* save = m_p;
                    m_p += 2;
                    const char32_t low = readHex4();
                    if (low >= 0xdc00 && low <= 0xdfff) {
                        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                    } else {
                        m_p = save; // the next escape stands on its own
                        cp = kReplacement;
                    }
                } else {
                    cp = kReplacement;
                }
            } else if (cp >= 0xdc00 && cp <= 0xdfff) {
                // A low surrogate with no high one before it is replaced by U+FFFD as well.
                cp = kReplacement;
            }
            appendUtf8(m_scratch, cp);
            return cp < 0x80;
        }
        default:
            // Steps back so the reported offset points at the backslash of the bad escape.
            m_p -= 2;
            fail("invalid escape", offset());
        }
    }

    char32_t readHex4()
    {
        if (m_end - m_p < 4)
            fail("invalid \\u escape", offset());
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            // Exactly four hex digits in either case; any other byte fails with the offset of the
            // first of the four.
            const int h = hexValue(m_p[i]);
            if (h < 0)
                fail("invalid \\u escape", offset());
            v = (v << 4) | char32_t(h);
        }
        m_p += 4;
        return v;
    }

    // At a byte >= 0x80: the length of the well-formed sequence that starts here, or minus
    // the length of the maximal ill-formed subsequence to replace.
    int utf8Sequence(const uchar* p) const
    {
        const uchar lead = *p;
        if (lead >= 0xc2 && lead <= 0xdf && p + 1 < m_end && (p[1] & 0xc0) == 0x80)
            return 2; // Arabic and most other non-Latin letters
        int need;
        // lo and hi bound only the first continuation byte, narrowed for E0, ED, F0 and F4 to
        // exclude overlong forms, surrogates and code points beyond U+10FFFF; later continuations
        // use 80..BF.
        uchar lo = 0x80, hi = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            need = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            need = 2;
            if (lead == 0xe0)
                lo = 0xa0; // overlong
            else if (lead == 0xed)
                hi = 0x9f; // surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            need = 3;
            if (lead == 0xf0)
                lo = 0x90; // overlong
            else if (lead == 0xf4)
                hi = 0x8f; // beyond U+10FFFF
        } else {
            // Bytes 80..C1 and F5..FF can never start a sequence and are replaced one at a time.
            return -1;
        }
        for (int i = 1; i <= need; ++i) {
            // Returns minus the bytes checked so far when a continuation is missing or out of
            // range: E0 80 gives -1, since 80 is below A0, and the 80 is then replaced on its own.
            if (p + i == m_end || p[i] < lo || p[i] > hi)
                return -i;
            lo = 0x80;
            hi = 0xbf;
        }
        return need + 1;
    }

    const uchar* m_begin;
    const uchar* m_p;
    const uchar* m_end;
    Builder m_builder;
    QByteArray m_scratch;
};

void writeJsonString(QByteArray& out, QByteArrayView utf8)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar c = uchar(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.data() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(esc, 6);
        }
        }
    }
    out.append(utf8.data() + plainFrom, utf8.size() - plainFrom);
    out.append('"');
}

QString keyText(const QCborValue& key)
{
    // Map keys need not be strings; others become the JSON text of the key, so integer key 5 is
    // written as "5".
    return key.isString() ? key.toString() : QString::fromUtf8(serialize(key));
}

void writeJson(QByteArray& out, const QCborValue& value)
{
    switch (value.type()) {
    case QCborValue::Integer:
        out.append(QByteArray::number(value.toInteger()));
        return;
    case QCborValue::Double: {
        const double d = value.toDouble();
        // JSON has no NaN or infinity, so non-finite doubles are written as null.
        if (std::isfinite(d))
            out.append(shortestDouble(d).toLatin1());
        else
            out.append("null");
        return;
    }
    case QCborValue::String:
        writeJsonString(out, value.toString().toUtf8());
        return;
    case QCborValue::True:
        out.append("true");
        return;
    case QCborValue::False:
        out.append("false");
        return;
    case QCborValue::Array: {
        out.append('[');
        bool first = true;
        for (const QCborValue& v : value.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            writeJson(out, v);
        }
        out.append(']');
        return;
    }
    case QCborValue::Map: {
        out.append('{');
        const QCborMap map = value.toMap();
        bool first = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            writeJsonString(out, keyText(it.key()).toUtf8());
            out.append(':');
            writeJson(out, it.value());
        }
        out.append('}');
        return;
    }
    case QCborValue::ByteArray:
        // Byte arrays go out as base64 text, dates as ISO text with milliseconds, URLs fully
        // encoded and UUIDs without braces.
        writeJsonString(out, value.toByteArray().toBase64());
        return;
    case QCborValue::DateTime:
        writeJsonString(out, value.toDateTime().toString(Qt::ISODateWithMs).toUtf8());
        return;
    case QCborValue::Url:
        writeJsonString(out, value.toUrl().toString(QUrl::FullyEncoded).toUtf8());
        return;
    case QCborValue::Uuid:
        writeJsonString(out, value.toUuid().toString(QUuid::WithoutBraces).toUtf8());
        return;
    default:
        // Tags are dropped and only the tagged value is written.
        if (value.isTag()) {
            writeJson(out, value.taggedValue());
            return;
        }
        out.append("null"); // null, undefined, simple types
    }
}

} // namespace

// Throws BackendError with code "parse" on any malformed input.
QCborValue parse(QByteArrayView text)
{
    return Parser<PublicBuilder>(text).run();
}

QByteArray serialize(const QCborValue& value)
{
    QByteArray out;
    writeJson(out, value);
    return out;
}

// Number-to-text as JavaScript and the hosted SDKs print it: plain decimals from 1e-6 up to
// below 1e21, exponent form outside; the digits are the shortest that read back exactly.
QString shortestDouble(double value)
{
    // NaN and the infinities get JavaScript's names, which are not JSON; writeJson never passes
    // them here.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return QStringLiteral("0");

    char buf[40];
    // to_chars in scientific form without a precision gives the shortest digits that read back
    // exactly, e.g. 1234.5 as 1.2345e+03.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(r.ptr - buf));
    const bool negative = sci.front() == '-';
    const size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    int exponent = 0;
    // The exponent follows 'e', skipping a '+' that from_chars would not accept.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);

    const int k = int(digits.size());
    // For 1234.5 digits is 12345 (k 5) and n is 4, so the second branch writes 1234.5; for 1e-6 n
    // is -5 and the third writes 0.000001; 1e21 has n 22 and goes to exponent form as 1e+21.
    const int n = exponent + 1; // position of the decimal point relative to the digits
    std::string out = negative ? "-" : "";
    // Integers up to 21 digits are padded with zeros: 1.5e20 gives digits 15 and n 21, written as
    // 15 followed by 19 zeros.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, size_t(n));
        out += '.';
        out += digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

} // namespace supabase::json
