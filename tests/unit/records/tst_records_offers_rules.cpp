// What the records page writes for each column, including rows the rules do not cover (they
// must show what there is and never throw), the offers preview kinds and the time of a save.
#include "admin/screens/admin_offers_screen.h"
#include "admin/screens/records/record_list_model.h"
#include "admin/screens/records/record_texts.h"
#include "core/repos/offers_repository.h"
#include "fakes.h"

#include <QCborArray>
#include <QTest>

using namespace tavelo;

Q_DECLARE_METATYPE(QCborValue)

namespace {
const QCborValue kAbsent; // undefined: the key is missing
const QCborValue kNull(QCborValue::Null);
} // namespace

class TestRecordsOffersRules : public QObject {
    Q_OBJECT
private slots:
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

    void dates_data()
    {
        QTest::addColumn<QCborValue>("value");
        QTest::addColumn<QString>("text");
        auto row = [](const char* tag, const QCborValue& v, const char* text) {
            QTest::newRow(tag) << v << QString::fromUtf8(text);
        };
        row("utc with microseconds", QCborValue(QStringLiteral("2024-03-05T14:07:09.123456+00:00")),
            "2024-03-05 14:07:09");
        row("offset to utc", QCborValue(QStringLiteral("2024-03-05T17:07:09+03:00")), "2024-03-05 14:07:09");
        row("no zone as written", QCborValue(QStringLiteral("2024-03-05T14:07:09")), "2024-03-05 14:07:09");
        row("null", kNull, "-");
        row("absent", kAbsent, "-");
        row("Z", QCborValue(QStringLiteral("2024-03-05T14:07:09Z")), "2024-03-05 14:07:09");
        row("negative offset over midnight", QCborValue(QStringLiteral("2024-12-31T22:30:00-02:00")),
            "2025-01-01 00:30:00");
        row("offset over a leap day", QCborValue(QStringLiteral("2024-03-01T01:00:00+02:00")),
            "2024-02-29 23:00:00");
        row("offset with minutes", QCborValue(QStringLiteral("2024-03-05T14:07:09+05:30")),
            "2024-03-05 08:37:09");
        row("space instead of T", QCborValue(QStringLiteral("2024-03-05 14:07:09.5")), "2024-03-05 14:07:09");
        row("fraction does not round", QCborValue(QStringLiteral("2024-03-05T14:07:09.999999")),
            "2024-03-05 14:07:09");
        row("compact offset", QCborValue(QStringLiteral("2024-03-05T17:07:09+0300")), "2024-03-05 14:07:09");
        row("date only", QCborValue(QStringLiteral("2024-03-05")), "2024-03-05 00:00:00");
        row("minutes only", QCborValue(QStringLiteral("2024-03-05T14:07")), "2024-03-05 14:07:00");
        // Mended: what cannot be read shows as it came.
        row("not a timestamp", QCborValue(QStringLiteral("yesterday")), "yesterday");
        row("month 13", QCborValue(QStringLiteral("2024-13-05T14:07:09")), "2024-13-05T14:07:09");
        row("hour 25", QCborValue(QStringLiteral("2024-03-05T25:07:09")), "2024-03-05T25:07:09");
        row("empty text", QCborValue(QString()), "");
        row("a number", QCborValue(1709647629), "1709647629");
        row("Arabic-Indic digits", QCborValue(QStringLiteral("٢٠٢٤-٠٣-٠٥")), "٢٠٢٤-٠٣-٠٥");
    }
    void dates()
    {
        QFETCH(QCborValue, value);
        QFETCH(QString, text);
        QCOMPARE(recordDateText(value), text);
    }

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
        QCOMPARE(recordStatusLabel(value), cancelled ? QStringLiteral("ملغي") : QStringLiteral("مكتمل"));
    }

    // The model gives the same texts, for a row of every odd kind at once.
    void modelRoles()
    {
        RecordListModel model;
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
        clock.local = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::OffsetFromUTC, 3 * 3600);
        test::Installed<Clock> installed(&clock, &Platform::setClock);
        QCOMPARE(OffersRepository::timeOfSave(), text);
    }
};

QTEST_GUILESS_MAIN(TestRecordsOffersRules)
#include "tst_records_offers_rules.moc"
