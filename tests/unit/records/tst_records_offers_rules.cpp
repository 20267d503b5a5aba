// What the records page writes for each column, including rows the rules do not cover (they
// must show what there is and never throw), the offers preview kinds and the time of a save.
#include "admin/screens/offers/admin_offers_screen.h"
#include "admin/screens/records/admin_records_screen.h"
#include "admin/screens/records/record_list_model.h"
#include "admin/screens/records/record_texts.h"
#include "admin/screens/records/records_csv.h"
#include "admin/screens/records/records_summary.h"
#include "core/repos/offers_repository.h"
#include "fakes.h"
#include "supabase/json.h"

#include <QCborArray>
#include <QTest>
#include <ctime>

using namespace tavelo;

// Both declarations let QCborValue and QCborMap serve as test data columns for addColumn and
// QFETCH.
Q_DECLARE_METATYPE(QCborValue)
Q_DECLARE_METATYPE(QCborMap)

namespace {
// A default QCborValue is Undefined, which is what QCborMap::value gives for a missing key. kNull
// is the explicit null that a JSON answer carries, so the two cases are tested apart.
const QCborValue kAbsent; // undefined: the key is missing
const QCborValue kNull(QCborValue::Null);
} // namespace

class TestRecordsOffersRules : public QObject {
    Q_OBJECT
private slots:
    // The card shows up to the first 5 characters of the id before "..", and the table shows up to
    // the first 8 before "...". A shorter id shows whole. An integer id is first written in
    // decimal: 1234567890 gives "12345" and "12345678". An empty or absent id leaves nothing
    // between '#' and the dots.
    void numbers_data()
    {
        QTest::addColumn<QCborValue>("id");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("table");
        QTest::newRow("uuid") << QCborValue(QStringLiteral("3f2a9c1e-77b0-4c1d-9e7f-0a1b2c3d4e5f"))
                              << "طلب #3f2a9.."
                              << "#3f2a9c1e...";
        QTest::newRow("exactly 8") << QCborValue(QStringLiteral("abcdefgh")) << "طلب #abcde.."
                                   << "#abcdefgh...";
        // Mended: shorter than the number takes shows the whole id.
        QTest::newRow("short for both") << QCborValue(QStringLiteral("ab1")) << "طلب #ab1.."
                                        << "#ab1...";
        QTest::newRow("short for the table") << QCborValue(QStringLiteral("abcdef")) << "طلب #abcde.."
                                             << "#abcdef...";
        QTest::newRow("integer id") << QCborValue(1234567890) << "طلب #12345.."
                                    << "#12345678...";
        QTest::newRow("small integer id") << QCborValue(42) << "طلب #42.."
                                          << "#42...";
        QTest::newRow("empty id") << QCborValue(QString()) << "طلب #.."
                                  << "#...";
        QTest::newRow("absent id") << kAbsent << "طلب #.."
                                   << "#...";
    }
    void numbers()
    {
        QFETCH(QCborValue, id);
        QFETCH(QString, card);
        QFETCH(QString, table);
        QCOMPARE(recordNumberForCard(id), card);
        QCOMPARE(recordNumberForTable(id), table);
    }

    // Dates on the computer's own clock: Baghdad (+03:00 all year) here.
    void initTestCase()
    {
        // QTest runs initTestCase before every other test, even though it is declared after
        // numbers. tzset makes the C runtime reread TZ in this process, so that local time is
        // +03:00 for every later conversion.
        qputenv("TZ", "Asia/Baghdad");
        tzset();
    }

    // The expected text is local "yyyy-MM-dd HH:mm:ss", and any fraction is dropped. A text
    // without a zone keeps its clock time as written. Input that cannot be read comes back
    // unchanged, and null or absent input gives "-".
    void dates_data()
    {
        QTest::addColumn<QCborValue>("value");
        QTest::addColumn<QString>("text");
        auto row = [](const char* tag, const QCborValue& v, const char* text) {
            QTest::newRow(tag) << v << QString::fromUtf8(text);
        };
        row("utc with microseconds", QCborValue(QStringLiteral("2024-03-05T11:07:09.123456+00:00")),
            "2024-03-05 14:07:09");
        row("same offset as here", QCborValue(QStringLiteral("2024-03-05T14:07:09+03:00")),
            "2024-03-05 14:07:09");
        row("no zone as written", QCborValue(QStringLiteral("2024-03-05T14:07:09")), "2024-03-05 14:07:09");
        row("null", kNull, "-");
        row("absent", kAbsent, "-");
        row("Z", QCborValue(QStringLiteral("2024-03-05T11:07:09Z")), "2024-03-05 14:07:09");
        // 19:30 at -02:00 is 21:30 UTC, and +3 hours gives 00:30 on the next day, crossing the
        // year.
        row("negative offset over midnight", QCborValue(QStringLiteral("2024-12-31T19:30:00-02:00")),
            "2025-01-01 00:30:00");
        row("utc over a leap day", QCborValue(QStringLiteral("2024-02-29T22:00:00+00:00")),
            "2024-03-01 01:00:00");
        // 14:07:09 at +05:30 is 08:37:09 UTC, and +3 hours gives 11:37:09.
        row("offset with minutes", QCborValue(QStringLiteral("2024-03-05T14:07:09+05:30")),
            "2024-03-05 11:37:09");
        row("space instead of T", QCborValue(QStringLiteral("2024-03-05 14:07:09.5")), "2024-03-05 14:07:09");
        row("fraction does not round", QCborValue(QStringLiteral("2024-03-05T14:07:09.999999")),
            "2024-03-05 14:07:09");
        // +0300 without a colon is still read as an offset; because it matches the local zone, the
        // time is unchanged.
        row("compact offset", QCborValue(QStringLiteral("2024-03-05T17:07:09+0300")), "2024-03-05 17:07:09");
        // The backend writes a space instead of 'T' and an hour-only offset "+00"; 11:07:09 UTC
        // still becomes 14:07:09 local.
        row("backend form", QCborValue(QStringLiteral("2024-03-05 11:07:09.5+00")), "2024-03-05 14:07:09");
        row("date only", QCborValue(QStringLiteral("2024-03-05")), "2024-03-05 00:00:00");
        row("minutes only", QCborValue(QStringLiteral("2024-03-05T14:07")), "2024-03-05 14:07:00");
        // Mended: what cannot be read shows as it came.
        row("not a timestamp", QCborValue(QStringLiteral("yesterday")), "yesterday");
        row("month 13", QCborValue(QStringLiteral("2024-13-05T14:07:09")), "2024-13-05T14:07:09");
        row("hour 25", QCborValue(QStringLiteral("2024-03-05T25:07:09")), "2024-03-05T25:07:09");
        row("empty text", QCborValue(QString()), "");
        // A number is written as its digits, not read as seconds since the epoch.
        row("a number", QCborValue(1709647629), "1709647629");
        row("Arabic-Indic digits", QCborValue(QStringLiteral("٢٠٢٤-٠٣-٠٥")), "٢٠٢٤-٠٣-٠٥");
    }
    void dates()
    {
        QFETCH(QCborValue, value);
        QFETCH(QString, text);
        QCOMPARE(recordDateText(value), text);
    }

    // Periods on this computer's clock (Baghdad); 2026-12-14 is a Monday, weeks start Saturday.
    void periods_data()
    {
        using S = AdminRecordsScreenState;
        QTest::addColumn<int>("period");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("customFrom");
        QTest::addColumn<QDate>("customTo");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Each range is half-open, from local midnight to the next local midnight after its last
        // day. Weeks run Saturday to Friday, so Monday 14 gives Saturday 12 up to Saturday 19.
        const QDate monday(2026, 12, 14);
        QTest::newRow("today") << int(S::Today) << monday << QDate() << QDate() << "2026-12-14T00:00:00+03:00"
                               << "2026-12-15T00:00:00+03:00";
        QTest::newRow("yesterday over a month")
            << int(S::Yesterday) << QDate(2026, 12, 1) << QDate() << QDate() << "2026-11-30T00:00:00+03:00"
            << "2026-12-01T00:00:00+03:00";
        QTest::newRow("week from Monday")
            << int(S::ThisWeek) << monday << QDate() << QDate() << "2026-12-12T00:00:00+03:00"
            << "2026-12-19T00:00:00+03:00";
        QTest::newRow("week on its Saturday")
            << int(S::ThisWeek) << QDate(2026, 12, 12) << QDate() << QDate() << "2026-12-12T00:00:00+03:00"
            << "2026-12-19T00:00:00+03:00";
        QTest::newRow("week on its Friday")
            << int(S::ThisWeek) << QDate(2026, 12, 18) << QDate() << QDate() << "2026-12-12T00:00:00+03:00"
            << "2026-12-19T00:00:00+03:00";
        QTest::newRow("month over a year")
            << int(S::ThisMonth) << monday << QDate() << QDate() << "2026-12-01T00:00:00+03:00"
            << "2027-01-01T00:00:00+03:00";
        // The two custom ends are taken in either order: 10 and 3 give the 3rd up to the 11th, the
        // day after the later end.
        QTest::newRow("custom, ends either way") << int(S::CustomRange) << monday << QDate(2026, 12, 10)
                                                 << QDate(2026, 12, 3) << "2026-12-03T00:00:00+03:00"
                                                 << "2026-12-11T00:00:00+03:00";
        // 2026 is not a leap year, so the day after February 28 is March 1.
        QTest::newRow("custom, one day") << int(S::CustomRange) << monday << QDate(2026, 2, 28)
                                         << QDate(2026, 2, 28) << "2026-02-28T00:00:00+03:00"
                                         << "2026-03-01T00:00:00+03:00";
        // All time has no bounds; an invalid QDateTime prints as an empty ISO string.
        QTest::newRow("all time") << int(S::AllTime) << monday << QDate() << QDate() << ""
                                  << "";
    }
    void periods()
    {
        QFETCH(int, period);
        QFETCH(QDate, today);
        QFETCH(QDate, customFrom);
        QFETCH(QDate, customTo);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const auto range = AdminRecordsScreenState::periodRange(AdminRecordsScreenState::Period(period),
                                                                today, customFrom, customTo);
        auto withOffset = [](const QDateTime& at) {
            // Converting to a fixed offset equal to its own keeps the instant. It also makes the
            // ISO text end in the numeric offset, such as "+03:00".
            return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
        };
        QCOMPARE(withOffset(range.first), from);
        QCOMPARE(withOffset(range.second), to);
    }

    // The summary's texts from the database's figures: buckets (in UTC) on the local clock,
    // every hour or day of the period, what is outside it left out, odd values as zero.
    void summaries_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("figures"); // completed, cancelled, revenue, delivery count and revenue
        QTest::addColumn<int>("bars");
        QTest::addColumn<QString>("bar"); // the tallest bar's accessible name
        QTest::addColumn<QString>("description");
        // Buckets at 08:00 and 20:00 UTC fall in the 11:00 and 23:00 local hours. The
        // 2026-12-13T20:00Z bucket is 23:00 on the 13th locally, before the period, so its 9
        // orders are left out. The tallest bar is 11:00, with delivery 2 and takeaway 1.
        QTest::newRow("one day by the hour")
            << QByteArray(R"({"completed":3,"cancelled":1,"revenue":4500.5,"bucket":"hour",
                "by_kind":[{"kind":"delivery","count":2,"revenue":3000},{"kind":"takeaway","count":1,"revenue":1500.5},
                           {"kind":"dinein","count":0,"revenue":0},{"kind":"unknown","count":1,"revenue":0}],
                "buckets":[{"start":"2026-12-14T08:00:00+00:00","kind":"delivery","count":2},
                           {"start":"2026-12-14T08:00:00+00:00","kind":"takeaway","count":1},
                           {"start":"2026-12-14T20:00:00+00:00","kind":"unknown","count":1},
                           {"start":"2026-12-13T20:00:00+00:00","kind":"unknown","count":9}]})")
            << "2026-12-14T00:00:00+03:00"
            << "2026-12-15T00:00:00+03:00" << QStringList{"3", "1", "4500.5 IQD", "2", "3000 IQD"} << 24
            << "11:00، المجموع 3، توصيل 2، سفري 1، صالة 0، غير محدد 0"
            << "عدد الطلبات في كل ساعة: 11:00: 3، 23:00: 1";
        // 2026-12-12T21:00Z is 00:00 on the 13th locally, so it lands in the bar "12-13". The
        // "drone" kind is none of the four, so its order counts only in the total of the 12-16
        // bar. An empty by_kind leaves the delivery figures at zero.
        QTest::newRow("a week by the day")
            << QByteArray(R"({"completed":5,"cancelled":0,"revenue":5000,"bucket":"day","by_kind":[],
                "buckets":[{"start":"2026-12-12T21:00:00+00:00","kind":"dinein","count":4},
                           {"start":"2026-12-15T21:00:00+00:00","kind":"drone","count":1}]})")
            << "2026-12-12T00:00:00+03:00"
            << "2026-12-19T00:00:00+03:00" << QStringList{"5", "0", "5000 IQD", "0", "0 IQD"} << 7
            << "12-13، المجموع 4، توصيل 0، سفري 0، صالة 4، غير محدد 0"
            << "عدد الطلبات في كل يوم: 12-13: 4، 12-16: 1";
        // A text count, a null revenue, a map where a list is expected and an unreadable bucket
        // start all read as zero. The bars still cover all 24 hours, and the description gives the
        // no-orders text.
        QTest::newRow("odd values read as zero")
            << QByteArray(
                   R"({"completed":"many","revenue":null,"by_kind":{"kind":"delivery"},"buckets":[{"start":"soon"}]})")
            << "2026-12-14T00:00:00+03:00"
            << "2026-12-15T00:00:00+03:00" << QStringList{"0", "0", "0 IQD", "0", "0 IQD"} << 24
            << "00:00، المجموع 0، توصيل 0، سفري 0، صالة 0، غير محدد 0"
            << "عدد الطلبات في كل ساعة: لا توجد طلبات";
    }
    void summaries()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, figures);
        QFETCH(int, bars);
        QFETCH(QString, bar);
        QFETCH(QString, description);
        const RecordsSummaryTexts texts =
            summaryTexts(supabase::json::parse(answer).toMap(), QDateTime::fromString(from, Qt::ISODate),
                         QDateTime::fromString(to, Qt::ISODate));
        // The test takes the first kind to be delivery; the figures column checks its count and
        // revenue.
        const QVariantMap delivery = texts.kinds.first().toMap();
        QCOMPARE((QStringList{texts.completed, texts.cancelled, texts.revenue,
                              delivery.value("count").toString(), delivery.value("revenue").toString()}),
                 figures);
        QCOMPARE(texts.kinds.size(), 4);
        QCOMPARE(texts.bars.size(), bars);
        QString tallest;
        // Only the first bar that reaches the highest total is named. So when all bars tie at
        // zero, the expected name is the first hour, 00:00.
        for (const QVariant& b : texts.bars)
            if (b.toMap().value("total").toInt() == texts.highest && tallest.isEmpty())
                tallest = b.toMap().value("name").toString();
        QCOMPARE(tallest, bar);
        QCOMPARE(texts.description, description);
    }

    // A record's CSV line: quoting as RFC 4180 has it, amounts as numbers, times on the local
    // clock (Baghdad) with the offset, odd values as they are.
    void csvLines_data()
    {
        QTest::addColumn<QCborMap>("row");
        QTest::addColumn<QString>("line");
        auto row = [](std::initializer_list<std::pair<const char*, QCborValue>> values) {
            QCborMap map;
            for (const auto& [key, value] : values)
                map.insert(QLatin1String(key), value);
            return map;
        };
        // Columns run id, created_at, customer_name, phone, address, order_type, status,
        // total_price, and each line ends in CRLF. 11:07:09.123456 UTC becomes 14:07:09+03:00,
        // with the fraction dropped.
        QTest::newRow("plain")
            << row({{"id", "a1"},
                    {"created_at", "2024-03-05T11:07:09.123456+00:00"},
                    {"customer_name", "علي"},
                    {"phone", "0770"},
                    {"address", "[delivery] شارع 5"},
                    {"order_type", "delivery"},
                    {"status", "completed"},
                    {"total_price", 750}})
            << "a1,2024-03-05T14:07:09+03:00,علي,0770,[delivery] شارع 5,delivery,completed,750\r\n";
        // Fields holding a quote, comma or line break are wrapped in quotes, with inner quotes
        // doubled. Missing keys give empty fields.
        QTest::newRow("quotes, commas, line breaks")
            << row({{"id", "a2"},
                    {"customer_name", "Ali \"the\" cook"},
                    {"address", "Street 5,\nflat 2"},
                    {"phone", "a,b"},
                    {"total_price", 12.5}})
            << "a2,,\"Ali \"\"the\"\" cook\",\"a,b\",\"Street 5,\nflat 2\",,,12.5\r\n";
        // Nulls give empty fields, while non-text values print as they are: id 7 and status 3 as
        // digits, and the text "750" as a bare 750.
        QTest::newRow("nulls and odd values") << row({{"id", 7},
                                                      {"created_at", QCborValue(QCborValue::Null)},
                                                      {"customer_name", QCborValue(QCborValue::Null)},
                                                      {"status", 3},
                                                      {"total_price", "750"}})
                                              << "7,,,,,,3,750\r\n";
        QTest::newRow("no zone, as stored")
            << row({{"id", "a3"}, {"created_at", "2024-03-05T14:07:09"}, {"total_price", 0.1}})
            << "a3,2024-03-05T14:07:09,,,,,,0.1\r\n";
        // Customer texts that a spreadsheet would run as formulas start with an apostrophe;
        // amounts stay numbers, negative ones included.
        QTest::newRow("formula-like texts")
            << row({{"id", "=1+1"},
                    {"customer_name", "=HYPERLINK(\"http://x.test\",\"a\")"},
                    {"phone", "+9647701234567"},
                    {"address", "-2+3"},
                    {"order_type", "@SUM(A1)"},
                    {"status", "\tcompleted"},
                    {"total_price", -5}})
            << "'=1+1,,\"'=HYPERLINK(\"\"http://x.test\"\",\"\"a\"\")\",'+9647701234567,'-2+3,'@SUM(A1),"
               "'\tcompleted,-5\r\n";
        // A leading carriage return also gets the apostrophe, and forces quoting. An amount stored
        // as text is treated like the other texts, so "=2*3" is marked too.
        QTest::newRow("a carriage return first, and an amount stored as text")
            << row({{"id", "a5"}, {"customer_name", "\r=cmd"}, {"total_price", "=2*3"}})
            << "a5,,\"'\r=cmd\",,,,,'=2*3\r\n";
        // 22:30 UTC on December 31 is 01:30 on January 1 locally, and 1e6 is written in full as
        // 1000000, not in exponent form.
        QTest::newRow("the backend's short offset")
            << row({{"id", "a4"}, {"created_at", "2024-12-31 22:30:00+00"}, {"total_price", 1e6}})
            << "a4,2025-01-01T01:30:00+03:00,,,,,,1000000\r\n";
    }
    void csvLines()
    {
        QFETCH(QCborMap, row);
        QFETCH(QString, line);
        QCOMPARE(QString::fromUtf8(recordsCsvLine(row)), line);
    }

    void csvHeader()
    {
        const QByteArray header = recordsCsvHeader();
        // The header starts with the UTF-8 byte order mark, and mid(3) skips it before the column
        // titles are compared.
        QVERIFY(header.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(header.mid(3)),
                 QStringLiteral(
                     "رقم الطلب,التاريخ,اسم الزبون,الهاتف,العنوان,نوع الطلب,الحالة,المبلغ الإجمالي\r\n"));
    }

    // Whole numbers drop ".0" (750.0 gives "750") and get no thousands grouping. Any value that is
    // not a number, including the text "750", gives "0 IQD", the same as null or absent.
    void amounts_data()
    {
        QTest::addColumn<QCborValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << QCborValue(750) << "750 IQD";
        QTest::newRow("whole real") << QCborValue(750.0) << "750 IQD";
        QTest::newRow("fraction") << QCborValue(12.5) << "12.5 IQD";
        QTest::newRow("no grouping") << QCborValue(1250000) << "1250000 IQD";
        QTest::newRow("null") << kNull << "0 IQD";
        QTest::newRow("absent") << kAbsent << "0 IQD";
        // Mended: not a number.
        QTest::newRow("text") << QCborValue(QStringLiteral("750")) << "0 IQD";
        QTest::newRow("bool") << QCborValue(true) << "0 IQD";
        QTest::newRow("map") << QCborValue(QCborMap{{QStringLiteral("a"), 1}}) << "0 IQD";
    }
    void amounts()
    {
        QFETCH(QCborValue, value);
        QFETCH(QString, text);
        QCOMPARE(recordAmountText(value), text);
    }

    // Only the exact text "cancelled" counts: a capital letter, spaces, a number or a list holding
    // it all read as not cancelled.
    void statuses_data()
    {
        QTest::addColumn<QCborValue>("value");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("cancelled") << QCborValue(QStringLiteral("cancelled")) << true;
        QTest::newRow("completed") << QCborValue(QStringLiteral("completed")) << false;
        QTest::newRow("null") << kNull << false;
        QTest::newRow("absent") << kAbsent << false;
        QTest::newRow("pending") << QCborValue(QStringLiteral("pending")) << false;
        QTest::newRow("capital C") << QCborValue(QStringLiteral("Cancelled")) << false;
        QTest::newRow("spaces") << QCborValue(QStringLiteral(" cancelled")) << false;
        // Mended: not text.
        QTest::newRow("number") << QCborValue(3) << false;
        QTest::newRow("list") << QCborValue(QCborArray{QStringLiteral("cancelled")}) << false;
    }
    void statuses()
    {
        QFETCH(QCborValue, value);
        QFETCH(bool, cancelled);
        QCOMPARE(recordIsCancelled(value), cancelled);
        // The label follows the cancelled flag, so every value that is not cancelled shows the
        // completed label.
        QCOMPARE(recordStatusLabel(value), cancelled ? QStringLiteral("ملغي") : QStringLiteral("مكتمل"));
    }

    // The model gives the same texts, for a row of every odd kind at once.
    void modelRoles()
    {
        RecordListModel model;
        // A single row combines an integer id, an unreadable date, a text amount and a numeric
        // status. The roles must give the same texts as the free functions on those values.
        model.replace({QCborMap{{QStringLiteral("id"), 7},
                                {QStringLiteral("created_at"), QStringLiteral("bad")},
                                {QStringLiteral("total_price"), QStringLiteral("x")},
                                {QStringLiteral("status"), 1}}});
        const QModelIndex at = model.index(0);
        QCOMPARE(model.data(at, RecordListModel::CardNumberRole).toString(), QStringLiteral("طلب #7.."));
        QCOMPARE(model.data(at, RecordListModel::TableNumberRole).toString(), QStringLiteral("#7..."));
        QCOMPARE(model.data(at, RecordListModel::DateTextRole).toString(), QStringLiteral("bad"));
        QCOMPARE(model.data(at, RecordListModel::AmountTextRole).toString(), QStringLiteral("0 IQD"));
        QCOMPARE(model.data(at, RecordListModel::StatusLabelRole).toString(), QStringLiteral("مكتمل"));
        QCOMPARE(model.data(at, RecordListModel::CancelledRole).toBool(), false);
    }

    // Surrounding whitespace is ignored. Text ending in .png, .jpg, .jpeg or .webp, in any case,
    // is a picture. Anything else non-blank is text, including .gif and an extension followed by a
    // query. ".png" alone still counts as a picture.
    void previewKinds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        const int none = AdminOffersScreenState::NoPreview;
        const int picture = AdminOffersScreenState::PicturePreview;
        const int text = AdminOffersScreenState::TextPreview;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("blank") << " \t\n" << none;
        QTest::newRow("png") << "https://x.test/a.png" << picture;
        QTest::newRow("upper JPG with spaces") << "  https://x.test/A.JPG  " << picture;
        QTest::newRow("jpeg") << "https://x.test/a.jpeg" << picture;
        QTest::newRow("mixed case webp") << "https://x.test/a.WebP" << picture;
        QTest::newRow("gif") << "https://x.test/a.gif" << text;
        QTest::newRow("page") << "https://x.test/offers" << text;
        QTest::newRow("png in the query") << "https://x.test/a.png?v=2" << text;
        QTest::newRow("only the extension") << ".png" << picture;
    }
    void previewKinds()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QCOMPARE(int(AdminOffersScreenState::previewKindOf(text)), kind);
    }

    // UTC with its zone mark, whatever the console's own zone: the local reading of the clock
    // (three hours ahead here) must not leak into the text.
    void timeOfSave_data()
    {
        // "us" is microseconds since the epoch. Six fractional digits are written unless the last
        // three are zero: ...123000 gives ".123", while ...000007 keeps ".000007". -1 falls back
        // to 1969-12-31T23:59:59.999999.
        QTest::addColumn<qint64>("us");
        QTest::addColumn<QString>("text");
        QTest::newRow("microseconds") << qint64(1741370709123456) << "2025-03-07T18:05:09.123456Z";
        QTest::newRow("no microseconds") << qint64(1741370709123000) << "2025-03-07T18:05:09.123Z";
        QTest::newRow("zero milliseconds") << qint64(1735787045000007) << "2025-01-02T03:04:05.000007Z";
        QTest::newRow("over midnight") << qint64(1735689599999999) << "2024-12-31T23:59:59.999999Z";
        QTest::newRow("before 1970") << qint64(-1) << "1969-12-31T23:59:59.999999Z";
    }
    void timeOfSave()
    {
        QFETCH(qint64, us);
        QFETCH(QString, text);
        test::FixedClock clock;
        clock.us = us;
        // local is set three hours ahead of UTC, so a result taken from it instead of from us
        // would show in the text.
        clock.local = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::OffsetFromUTC, 3 * 3600);
        test::Installed<Clock> installed(&clock, &Platform::setClock);
        QCOMPARE(OffersRepository::timeOfSave(), text);
    }
};

QTEST_GUILESS_MAIN(TestRecordsOffersRules)
#include "tst_records_offers_rules.moc"
