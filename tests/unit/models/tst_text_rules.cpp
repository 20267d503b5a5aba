// Amount texts, typed prices and picture object paths.
#include "models/picture_path.h"
#include "models/amount_text.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace tavelo;

class TestTextRules : public QObject {
    Q_OBJECT
private slots:
    void amounts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("real");
        QTest::newRow("whole") << 750.0 << "750 IQD"
                               << "750.0";
        QTest::newRow("whole real") << 2500.0 << "2500 IQD"
                                    << "2500.0";
        QTest::newRow("half") << 12.5 << "12.5 IQD"
                              << "12.5";
        QTest::newRow("two decimals") << 12.75 << "12.75 IQD"
                                      << "12.75";
        QTest::newRow("zero") << 0.0 << "0 IQD"
                              << "0.0";
        QTest::newRow("no grouping") << 1250000.0 << "1250000 IQD"
                                     << "1250000.0";
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004 IQD"
                                             << "0.30000000000000004";
        QTest::newRow("negative") << -5.5 << "-5.5 IQD"
                                  << "-5.5";
    }
    void amounts()
    {
        QFETCH(double, value);
        QFETCH(QString, amount);
        QFETCH(QString, real);
        QCOMPARE(amountText(value), amount);
        QCOMPARE(realText(value), real);
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "2500" << true << 2500.0;
        QTest::newRow("real with spaces") << "  12.5 \n" << true << 12.5;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("signed") << "-3" << true << -3.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("grouped") << "2,500" << false << 0.0;
        QTest::newRow("Arabic-Indic digits") << "٢٥٠٠" << false << 0.0;
        QTest::newRow("infinity") << "Infinity" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("NaN") << "NaN" << false << 0.0;
        QTest::newRow("overflows to infinity") << "1e999" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const auto parsed = parseDecimal(text);
        QCOMPARE(parsed.has_value(), ok);
        if (ok)
            QCOMPARE(*parsed, value);
    }

    void objectPaths_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("path");
        QTest::newRow("spaces") << "my photo 1.png"
                                << "items/1700000000123_my_photo_1.png";
        QTest::newRow("allowed punctuation kept") << "a(1)+b,c'd!.png"
                                                  << "items/1700000000123_a(1)+b,c'd!.png";
        QTest::newRow("Arabic letters") << "صورة بيتزا.jpg"
                                        << "items/1700000000123___________.jpg";
        QTest::newRow("hash, percent, tilde") << "a#b%c~d.png"
                                              << "items/1700000000123_a_b_c_d.png";
        QTest::newRow("emoji is one character") << "🍕.png"
                                                << "items/1700000000123__.png";
    }
    void objectPaths()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, path);
        QCOMPARE(pictureObjectPath(1700000000123, fileName), path);
    }
};

QTEST_GUILESS_MAIN(TestTextRules)
#include "tst_text_rules.moc"
