// JSON reading and writing: integers kept apart from reals, key order as sent, escapes and
// broken UTF-8, bounded nesting, and the console form of values.

#include "supabase/backend_error.h"
#include "supabase/json.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace supabase;

namespace {

using ParseFn = QCborValue (*)(QByteArrayView);

// The parsers under test (one since the builder on Qt's private containers was removed).
const QList<QPair<const char*, ParseFn>> kParsers = {{"parse", &json::parse}};

// Inserts in list order, so the expected values carry exactly the key order that parsing must
// reproduce.
QCborMap map(std::initializer_list<QPair<QString, QCborValue>> items)
{
    QCborMap m;
    for (const auto& [k, v] : items)
        m.insert(k, v);
    return m;
}

// Key order and value kinds as text: "{z:i1,a:d2.5}". QCborValue's == already checks both,
// this makes a failure readable.
QString shape(const QCborValue& v)
{
    // Recurses through maps and arrays. Reals are printed with 17 significant digits, so two
    // doubles that differ only in their last bits still print differently.
    if (v.isMap()) {
        QStringList parts;
        const QCborMap m = v.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            parts << it.key().toString() + u':' + shape(it.value());
        return u'{' + parts.join(u',') + u'}';
    }
    if (v.isArray()) {
        QStringList parts;
        for (const QCborValue& e : v.toArray())
            parts << shape(e);
        return u'[' + parts.join(u',') + u']';
    }
    if (v.isInteger())
        return u'i' + QString::number(v.toInteger());
    if (v.isDouble())
        return u'd' + QString::number(v.toDouble(), 'g', 17);
    if (v.isString())
        return u's' + v.toString();
    return v.isNull()   ? QStringLiteral("null")
           : v.isTrue() ? QStringLiteral("true")
                        : QStringLiteral("false");
}

} // namespace

// Qt Test runs each private slot as a test; every slot ending in _data supplies the rows for its
// partner of the same name.
class TestJson : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void duplicateKeys();
    void manyDistinctKeys();
    void malformed_data();
    void malformed();
    void nestingIsBounded();
    void serialize_data();
    void serialize();
    void shortestDouble_data();
    void shortestDouble();
};

// Integers without a fraction or exponent stay integers while they fit in 64 bits. Anything with a
// dot or an exponent is real, even "2.0" or "1E2". Integers that no longer fit become reals rather
// than errors.
void TestJson::parse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QCborValue>("expected");

    // Numbers: the reading rules depend on the kind.
    QTest::newRow("integer") << QByteArray("2") << QCborValue(2);
    QTest::newRow("real with .0") << QByteArray("2.0") << QCborValue(2.0);
    QTest::newRow("numeric scale 12.50") << QByteArray("12.50") << QCborValue(12.5);
    QTest::newRow("exponent is real") << QByteArray("1E2") << QCborValue(100.0);
    QTest::newRow("negative zero integer") << QByteArray("-0") << QCborValue(0);
    QTest::newRow("bigint beyond 2^53")
        << QByteArray("9007199254740993") << QCborValue(qint64(9007199254740993));
    QTest::newRow("int64 max") << QByteArray("9223372036854775807")
                               << QCborValue(std::numeric_limits<qint64>::max());
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808")
                               << QCborValue(std::numeric_limits<qint64>::min());
    // 2^63 is one past the int64 maximum, so it is read as the double 9223372036854775808.0
    // instead of wrapping to a negative integer.
    QTest::newRow("beyond int64 is real")
        << QByteArray("9223372036854775808") << QCborValue(9223372036854775808.0);
    QTest::newRow("far beyond int64")
        << QByteArray("-123456789012345678901234567890") << QCborValue(-123456789012345678901234567890.0);
    // Exponents past the double range give infinity with the sign kept, not a parse error;
    // "1e-400" likewise settles at zero.
    QTest::newRow("overflow to infinity")
        << QByteArray("1e400") << QCborValue(std::numeric_limits<double>::infinity());
    QTest::newRow("negative overflow")
        << QByteArray("-12.5e999") << QCborValue(-std::numeric_limits<double>::infinity());
    QTest::newRow("underflow to zero") << QByteArray("1e-400") << QCborValue(0.0);
    // Four hundred nines followed by ".5" overflows the double range; the row after puts 400 zeros
    // before the 1 and underflows to zero.
    QTest::newRow("long mantissa overflow")
        << (QByteArray(400, '9') + ".5") << QCborValue(std::numeric_limits<double>::infinity());
    QTest::newRow("tiny with fraction digits")
        << (QByteArray("0.") + QByteArray(400, '0') + "1") << QCborValue(0.0);

    // Strings.
    QTest::newRow("escapes") << QByteArray(R"("q\"b\\s\/b\bf\fn\nr\rt\t")")
                             << QCborValue(QStringLiteral("q\"b\\s/b\bf\fn\nr\rt\t"));
    QTest::newRow("\\u escape") << QByteArray(R"("caf\u00e9 \u0645")")
                                << QCborValue(QStringLiteral("café م"));
    // The explicit length of 3 keeps the embedded NUL; without it the string would stop at that
    // character.
    QTest::newRow("\\u0000") << QByteArray(R"("a\u0000b")") << QCborValue(QString::fromUtf16(u"a\0b", 3));
    QTest::newRow("surrogate pair") << QByteArray(R"("\ud83c\udf55")") << QCborValue(QStringLiteral("🍕"));
    QTest::newRow("last surrogate pair")
        << QByteArray(R"("\udbff\udfff")") << QCborValue(QString::fromUcs4(U"\U0010FFFF", 1));
    // A surrogate without its partner becomes U+FFFD, and the character after it is still read
    // normally. In "high then high then low", only the first high is replaced and the pair that
    // follows decodes.
    QTest::newRow("lone high surrogate")
        << QByteArray(R"("\ud800x")") << QCborValue(QStringLiteral("\ufffdx"));
    QTest::newRow("lone low surrogate") << QByteArray(R"("\udc00")") << QCborValue(QStringLiteral("\ufffd"));
    QTest::newRow("high then other escape")
        << QByteArray(R"("\ud800\u0041")") << QCborValue(QStringLiteral("\ufffdA"));
    QTest::newRow("high then high then low")
        << QByteArray(R"("\ud800\ud83c\udf55")") << QCborValue(QStringLiteral("\ufffd🍕"));
    QTest::newRow("raw UTF-8") << QByteArray("\"لحم بعجين 🍕\"") << QCborValue(QStringLiteral("لحم بعجين 🍕"));
    QTest::newRow("invalid byte") << QByteArray("\"a\xff"
                                                "b\"")
                                  << QCborValue(QStringLiteral("a\ufffdb"));
    QTest::newRow("truncated sequence") << QByteArray("\"\xd8\"") << QCborValue(QStringLiteral("\ufffd"));
    // A valid but cut-off lead (E2 82 before "x") gives a single replacement. Bytes that can never
    // form a sequence give one replacement each: two for the overlong C0 AF, three for ED A0 80,
    // four for F4 90 80 80.
    QTest::newRow("truncated 3-byte then ASCII")
        << QByteArray("\"\xe2\x82x\"") << QCborValue(QStringLiteral("\ufffdx"));
    QTest::newRow("overlong slash") << QByteArray("\"\xc0\xaf\"")
                                    << QCborValue(QStringLiteral("\ufffd\ufffd"));
    QTest::newRow("encoded surrogate")
        << QByteArray("\"\xed\xa0\x80\"") << QCborValue(QStringLiteral("\ufffd\ufffd\ufffd"));
    QTest::newRow("beyond U+10FFFF") << QByteArray("\"\xf4\x90\x80\x80\"")
                                     << QCborValue(QStringLiteral("\ufffd\ufffd\ufffd\ufffd"));
    QTest::newRow("invalid byte and escape")
        << QByteArray("\"\xff\\n\"") << QCborValue(QStringLiteral("\ufffd\n"));
    QTest::newRow("long plain string")
        << ('"' + QByteArray(1000, 'x') + '"') << QCborValue(QString(1000, u'x'));
    // A leading UTF-8 byte order mark is skipped before the value is read.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[]") << QCborValue(QCborArray());

    // Containers, order as sent.
    QTest::newRow("key order kept") << QByteArray(R"({"z":1,"a":2.5,"m":"x"})")
                                    << QCborValue(map({{"z", 1}, {"a", 2.5}, {"m", "x"}}));
    QTest::newRow("jsonb spacing")
        << QByteArray("{\"id\": 1, \"qty\": 2, \"name\": \"Soup\", \"unit_price\": 4.25}")
        << QCborValue(map({{"id", 1}, {"qty", 2}, {"name", "Soup"}, {"unit_price", 4.25}}));
    QTest::newRow("row with embed")
        << QByteArray("[{\"id\":1,\"note\":null,\"paid\":false,\"order_items\":[]},\n "
                      "{\"id\":2,\"note\":\"x\",\"paid\":true,\"order_items\":[{\"qty\": 2}]}]")
        << QCborValue(
               QCborArray{map({{"id", 1}, {"note", nullptr}, {"paid", false}, {"order_items", QCborArray()}}),
                          map({{"id", 2},
                               {"note", "x"},
                               {"paid", true},
                               {"order_items", QCborArray{map({{"qty", 2}})}}})});
    QTest::newRow("empty containers and key")
        << QByteArray(R"({"":{},"b":[[],{}]})")
        << QCborValue(map({{"", QCborMap()}, {"b", QCborArray{QCborArray(), QCborMap()}}}));
    QTest::newRow("escaped and non-ASCII keys")
        << QByteArray(R"({"a\"b":1,"اسم":2})") << QCborValue(map({{"a\"b", 1}, {"اسم", 2}}));
    QTest::newRow("whitespace everywhere")
        << QByteArray(" \t\r\n[ 1 , { \"a\" : true } ]\n") << QCborValue(QCborArray{1, map({{"a", true}})});
    QTest::newRow("top-level string") << QByteArray(R"("x")") << QCborValue(QStringLiteral("x"));
    QTest::newRow("top-level null") << QByteArray("null") << QCborValue(nullptr);
}

// Every row is checked three ways for each parser: value equality, identical CBOR bytes, and the
// same value again when wrapped in an array.
void TestJson::parse()
{
    QFETCH(QByteArray, input);
    QFETCH(QCborValue, expected);
    for (const auto& [name, parseFn] : kParsers) {
        const QCborValue got = parseFn(input);
        QVERIFY2(got == expected, qPrintable(QStringLiteral("%1: got %2, expected %3")
                                                 .arg(QLatin1String(name), shape(got), shape(expected))));
        // The stored bytes too: comparing strings, Qt decodes UTF-8 with replacement, which
        // would hide a replacement the parser never made.
        QVERIFY2(got.toCbor() == expected.toCbor(), name);
        // Once more inside an array: values in containers are built another way.
        if (!input.startsWith("\xef\xbb\xbf")) {
            // Skipped for the byte order mark row, because the mark is only allowed at the very
            // start and would be invalid after "[".
            const QCborValue inArray = parseFn("[" + input + "]");
            QVERIFY2(inArray.toCbor() == QCborValue(QCborArray{expected}).toCbor(),
                     qPrintable(
                         QStringLiteral("%1: got %2 in an array").arg(QLatin1String(name), shape(inArray))));
        }
    }
}

// Keys a and k each appear twice; the expected maps keep one entry per key, holding the later
// value but sitting at the first key's position.
void TestJson::duplicateKeys()
{
    // As JSON.parse: the last value wins, at the place of the first key; nested maps too.
    const QByteArray input = R"([{"a":1,"b":2,"a":3},{"x":{"k":1,"k":[2]}}])";
    const QCborValue expected(
        QCborArray{map({{"a", 3}, {"b", 2}}), map({{"x", map({{"k", QCborArray{2}}})}})});
    for (const auto& [name, parseFn] : kParsers)
        QVERIFY2(parseFn(input) == expected, name);
}

void TestJson::manyDistinctKeys()
{
    // More keys than the duplicate filter has bits: none may be taken for a duplicate.
    QByteArray input = "{";
    QCborMap expected;
    for (int i = 0; i < 200; ++i) {
        // For i = 0 this appends "k0":0 with no comma; for i = 1 it appends ,"k1":1, and so on up
        // to k199.
        input += (i ? "," : "") + QByteArray("\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
        expected.insert(QStringLiteral("k%1").arg(i), i);
    }
    input += "}";
    for (const auto& [name, parseFn] : kParsers)
        QVERIFY2(parseFn(input) == QCborValue(expected), name);
}

// Each input here must be rejected; the list includes JavaScript-only forms such as NaN, Infinity,
// single quotes and comments.
void TestJson::malformed_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("blank") << QByteArray(" \n ");
    QTest::newRow("open object") << QByteArray("{");
    QTest::newRow("open array") << QByteArray("[1,");
    QTest::newRow("missing comma") << QByteArray("[1 2]");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    QTest::newRow("missing value") << QByteArray(R"({"a":})");
    QTest::newRow("bare key") << QByteArray("{a:1}");
    QTest::newRow("trailing comma in array") << QByteArray("[1,]");
    QTest::newRow("trailing comma in object") << QByteArray(R"({"a":1,})");
    QTest::newRow("wrong closer") << QByteArray("[1}");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("dot without digits") << QByteArray("1.");
    QTest::newRow("leading dot") << QByteArray(".5");
    QTest::newRow("lone minus") << QByteArray("-");
    QTest::newRow("exponent without digits") << QByteArray("1e");
    QTest::newRow("plus sign") << QByteArray("+1");
    QTest::newRow("NaN") << QByteArray("NaN");
    QTest::newRow("Infinity") << QByteArray("Infinity");
    QTest::newRow("short literal") << QByteArray("tru");
    QTest::newRow("null prefix") << QByteArray("nul");
    QTest::newRow("single quotes") << QByteArray("'a'");
    QTest::newRow("unterminated string") << QByteArray(R"("abc)");
    QTest::newRow("unterminated after escape") << QByteArray("\"abc\\");
    QTest::newRow("raw newline in string") << QByteArray("\"a\nb\"");
    QTest::newRow("raw tab in string") << QByteArray("\"a\tb\"");
    QTest::newRow("unknown escape") << QByteArray(R"("\x")");
    QTest::newRow("bad hex") << QByteArray(R"("\u12G4")");
    QTest::newRow("short \\u") << QByteArray(R"("\u12")");
    QTest::newRow("trailing garbage") << QByteArray("[1] x");
    QTest::newRow("two documents") << QByteArray("{} {}");
    QTest::newRow("comment") << QByteArray("[1] // c");
    // The explicit length of 4 keeps the trailing NUL byte in the input; built from the literal
    // alone, the array would end before it.
    QTest::newRow("NUL byte outside string") << QByteArray("[1]\0", 4);
}

// Returning normally fails the row. A rejection must be a BackendError with status 0, code parse,
// and a message that gives the offset where reading stopped.
void TestJson::malformed()
{
    QFETCH(QByteArray, input);
    for (const auto& [name, parseFn] : kParsers) {
        try {
            parseFn(input);
            QFAIL(qPrintable(QStringLiteral("%1 accepted it").arg(QLatin1String(name))));
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), 0);
            QCOMPARE(e.code(), QStringLiteral("parse"));
            QVERIFY2(e.message().contains(QLatin1String("at offset")), qPrintable(e.message()));
        }
    }
}

// nested(n) builds n opening brackets followed by n closing ones. 512 levels must parse in full,
// as counted by walking down the first elements.
void TestJson::nestingIsBounded()
{
    const auto nested = [](int depth) {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    };
    for (const auto& [name, parseFn] : kParsers) {
        QCborValue v = parseFn(nested(512));
        int depth = 0;
        while (v.isArray()) {
            ++depth;
            // The innermost array is empty, so the walk ends on a null value; 512 bracket pairs
            // count as 512 arrays.
            v = v.toArray().isEmpty() ? QCborValue() : v.toArray().first();
        }
        QCOMPARE(depth, 512);
        // One more level, and a hostile input far deeper than any stack would take.
        for (const QByteArray& input :
             {nested(513), QByteArray(2'000'000, '['), QByteArray(1'000'000, '{')}) {
            bool rejected = false;
            try {
                parseFn(input);
            } catch (const BackendError& e) {
                // Counts as rejected only for a BackendError with code parse; any other outcome
                // leaves rejected false and fails the check.
                rejected = e.code() == QLatin1String("parse");
            }
            QVERIFY2(rejected, name);
        }
    }
}

void TestJson::serialize_data()
{
    QTest::addColumn<QCborValue>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("map order kept") << QCborValue(map({{"b", 1}, {"a", QCborArray{true, nullptr, "x"}}}))
                                    << QByteArray(R"({"b":1,"a":[true,null,"x"]})");
    QTest::newRow("reals") << QCborValue(QCborArray{12.5, 2500.0, 0.1, 1e21, 1e-7, -0.0, 0.30000000000000004})
                           << QByteArray("[12.5,2500,0.1,1e+21,1e-7,0,0.30000000000000004]");
    QTest::newRow("NaN and infinities")
        << QCborValue(QCborArray{std::nan(""), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()})
        << QByteArray("[null,null,null]");
    QTest::newRow("integers") << QCborValue(QCborArray{0, -7, std::numeric_limits<qint64>::max()})
                              << QByteArray("[0,-7,9223372036854775807]");
    QTest::newRow("string escapes") << QCborValue(QStringLiteral("q\"b\\n\nt\tc\x01\x1f/"))
                                    << QByteArray(R"("q\"b\\n\nt\tc\u0001\u001f/")");
    QTest::newRow("non-ASCII as UTF-8") << QCborValue(QStringLiteral("بغداد 🍕")) << QByteArray("\"بغداد 🍕\"");
    QTest::newRow("non-string key") << QCborValue(QCborMap{{1, "one"}}) << QByteArray(R"({"1":"one"})");
    QTest::newRow("empty containers")
        << QCborValue(map({{"a", QCborMap()}, {"b", QCborArray()}})) << QByteArray(R"({"a":{},"b":[]})");
}

// Beyond the exact text, serializing what the parser reads back must give the same bytes. The NaN
// row is left out of this round trip; it is recognised by "null,null" in its expected text.
void TestJson::serialize()
{
    QFETCH(QCborValue, value);
    QFETCH(QByteArray, expected);
    const QByteArray text = json::serialize(value);
    QCOMPARE(text, expected);
    // What we write, we read back (NaN and infinities aside, which become null).
    if (!expected.contains("null,null"))
        QCOMPARE(json::serialize(json::parse(text)), text);
}

// Plain notation is kept up to just below 1e21 and down to 1e-6, and exponent form is used outside
// that range. Negative zero prints as "0". NaN and infinity get the words shown here;
// json::serialize writes null for them instead.
void TestJson::shortestDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("12.5") << 12.5 << "12.5";
    QTest::newRow("whole") << 2500.0 << "2500";
    QTest::newRow("0.1") << 0.1 << "0.1";
    QTest::newRow("rounding noise kept") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("negative") << -1.5 << "-1.5";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("below 1e21 stays plain") << 123456789012345680000.0 << "123456789012345680000";
    QTest::newRow("1e21 goes exponent") << 1e21 << "1e+21";
    QTest::newRow("1e-6 stays plain") << 1e-6 << "0.000001";
    QTest::newRow("1e-7 goes exponent") << 1e-7 << "1e-7";
    QTest::newRow("1.5e-7") << 1.5e-7 << "1.5e-7";
    QTest::newRow("max") << 1.7976931348623157e308 << "1.7976931348623157e+308";
    QTest::newRow("min subnormal") << 5e-324 << "5e-324";
    QTest::newRow("NaN") << std::nan("") << "NaN";
    QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << "-Infinity";
}

// For finite values, reading the short text back must give exactly the same double, so shortening
// never loses a bit.
void TestJson::shortestDouble()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    const QString text = json::shortestDouble(value);
    QCOMPARE(text, expected);
    if (std::isfinite(value))
        QCOMPARE(text.toDouble(), value);
}

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
