// Amount texts, typed prices, picture object paths and customer texts as drawn.
#include "models/amount_text.h"
#include "models/customer_text.h"
#include "models/picture_path.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace tavelo;

class TestTextRules : public QObject {
    Q_OBJECT
private slots:
    // amountText prints the value without grouping, drops the ".0" of whole values and appends "
    // IQD", while realText always keeps at least one decimal, 750 giving "750.0". Both print the
    // shortest digits that read back to the same double, so 0.1 + 0.2 shows in full.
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

    // A line priced 1e400 reads as infinite; with a quantity of 0 its total is NaN.
    void nonFiniteAmounts_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity();
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    }
    // Non-finite values are drawn as a single "-" instead of a number.
    void nonFiniteAmounts()
    {
        QFETCH(double, value);
        QCOMPARE(amountText(value), QStringLiteral("-"));
    }

    // parseDecimal accepts surrounding whitespace, a point with digits on only one side, an
    // exponent and a sign. It refuses empty text, grouping commas, non-ASCII digits, spelled-out
    // infinity or NaN, hex, and any value that overflows to infinity, such as 1e999.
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
        // The value is checked only on success, since a refused text has none.
        if (ok)
            QCOMPARE(*parsed, value);
    }

    // pictureObjectPath puts the picture under items/ with the given millisecond stamp and an
    // underscore before the name. Letters a–z, digits, the dot and ( ) + , ' ! are kept; spaces
    // and every other character each become one underscore.
    void objectPaths_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("path");
        QTest::newRow("spaces") << "my photo 1.png"
                                << "items/1700000000123_my_photo_1.png";
        QTest::newRow("allowed punctuation kept") << "a(1)+b,c'd!.png"
                                                  << "items/1700000000123_a(1)+b,c'd!.png";
        // The ten Arabic characters, space included, become ten underscores after the separating
        // one.
        QTest::newRow("Arabic letters") << "صورة بيتزا.jpg"
                                        << "items/1700000000123___________.jpg";
        QTest::newRow("hash, percent, tilde") << "a#b%c~d.png"
                                              << "items/1700000000123_a_b_c_d.png";
        // A character outside the basic plane is a surrogate pair in UTF-16 but still yields a
        // single underscore.
        QTest::newRow("emoji is one character") << "🍕.png"
                                                << "items/1700000000123__.png";
    }
    void objectPaths()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, path);
        QCOMPARE(pictureObjectPath(1700000000123, fileName), path);
    }

    // Names and addresses: set apart (FSI … PDI), overrides gone, other controls kept only
    // where closed again. Written with the control names so each row reads as the fault.
    void isolatedCustomerText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "أحمد محمود"
                               << "<FSI>أحمد محمود<PDI>";
        QTest::newRow("empty stays empty") << ""
                                           << "";
        QTest::newRow("unclosed override") << "<RLO>07701234567"
                                           << "<FSI>07701234567<PDI>";
        // An RLO…PDF pair is dropped entirely, so the digits keep their logical order inside the
        // isolate.
        QTest::newRow("closed override: the house number reads backwards") << "شارع <RLO>14<PDF> بغداد"
                                                                           << "<FSI>شارع 14 بغداد<PDI>";
        QTest::newRow("left-to-right override") << "<LRO>حي<PDF>"
                                                << "<FSI>حي<PDI>";
        QTest::newRow("closed embedding kept") << "a<RLE>ب<PDF>c"
                                               << "<FSI>a<RLE>ب<PDF>c<PDI>";
        // An embedding that is never closed is removed, while a closed one is kept as it is.
        QTest::newRow("unclosed embedding") << "a<RLE>b"
                                            << "<FSI>ab<PDI>";
        QTest::newRow("stray closers") << "<PDF>a<PDI>b"
                                       << "<FSI>ab<PDI>";
        QTest::newRow("closed isolate kept") << "a<LRI>12<PDI>b"
                                             << "<FSI>a<LRI>12<PDI>b<PDI>";
        QTest::newRow("unclosed isolate") << "a<RLI>b"
                                          << "<FSI>ab<PDI>";
        // The inner PDI closes the LRI together with the LRE still open inside it, so the LRE is
        // dropped and the LRI pair stays.
        QTest::newRow("isolate closes an embedding inside it") << "<LRI>a<LRE>b<PDI>"
                                                               << "<FSI><LRI>ab<PDI><PDI>";
        // The PDF inside the LRI cannot reach the RLE opened outside it, so it is dropped; the
        // later PDF closes the RLE.
        QTest::newRow("closer inside an isolate cannot close what is outside")
            << "<RLE>a<LRI>b<PDF>c<PDI><PDF>"
            << "<FSI><RLE>a<LRI>bc<PDI><PDF><PDI>";
        QTest::newRow("marks kept") << "a<LRM>-<RLM>b<ALM>"
                                    << "<FSI>a<LRM>-<RLM>b<ALM><PDI>";
        // Controls are paired within each line only: the RLE before the break is dropped, the PDF
        // after it has nothing to close, and each line gets its own FSI…PDI.
        QTest::newRow("a new line ends every control and the isolate") << "a<RLE>b\nc<PDF>"
                                                                       << "<FSI>ab<PDI>\n<FSI>c<PDI>";
    }
    void isolatedCustomerText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // Rows are turned into real code points, passed through isolatedText, then turned back
        // into tags, so a failing row prints readable control names.
        QCOMPARE(named(isolatedText(controls(text))), shown);
    }

    // Phone numbers: no direction control survives, and the number runs left to right.
    void phoneNumbers_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "0770 123 4567"
                               << "<LRI>0770 123 4567<PDI>";
        QTest::newRow("override") << "<RLO>07701234567"
                                  << "<LRI>07701234567<PDI>";
        // Each of the twelve controls is removed wherever it sits, including the RLM between +964
        // and 770.
        QTest::newRow("every control")
            << "<LRM><RLM><ALM><LRE><RLE><PDF><LRO><RLO><LRI><RLI><FSI><PDI>+964<RLM>770"
            << "<LRI>+964770<PDI>";
        QTest::newRow("empty") << ""
                               << "";
        // Text made only of controls becomes empty, and empty text gets no LRI…PDI wrapper.
        QTest::newRow("controls only") << "<RLO><PDF>"
                                       << "";
    }
    void phoneNumbers()
    {
        QFETCH(QString, phone);
        QFETCH(QString, shown);
        QCOMPARE(named(phoneText(controls(phone))), shown);
        // withoutDirectionControls must equal phoneText minus its LRI…PDI wrapper, so phoneText
        // adds nothing to the number beyond that wrapper.
        QCOMPARE(withoutDirectionControls(controls(phone)), named(phoneText(controls(phone)))
                                                                .remove(QStringLiteral("<LRI>"))
                                                                .remove(QStringLiteral("<PDI>")));
    }

private:
    // Pairs each readable tag with its code point; the list is built once, on first use, as a
    // function-local static.
    static const QList<std::pair<QString, QChar>>& controlNames()
    {
        static const QList<std::pair<QString, QChar>> names{
            {"<LRM>", QChar(0x200E)}, {"<RLM>", QChar(0x200F)}, {"<ALM>", QChar(0x061C)},
            {"<LRE>", QChar(0x202A)}, {"<RLE>", QChar(0x202B)}, {"<PDF>", QChar(0x202C)},
            {"<LRO>", QChar(0x202D)}, {"<RLO>", QChar(0x202E)}, {"<LRI>", QChar(0x2066)},
            {"<RLI>", QChar(0x2067)}, {"<FSI>", QChar(0x2068)}, {"<PDI>", QChar(0x2069)}};
        return names;
    }
    // Swaps each tag for its control character, so table rows can be written with readable names.
    static QString controls(QString text)
    {
        for (const auto& [name, c] : controlNames())
            text.replace(name, QString(c));
        return text;
    }
    // The reverse of controls: each control character becomes its tag, so results compare and
    // print as readable text.
    static QString named(QString text)
    {
        for (const auto& [name, c] : controlNames())
            text.replace(c, name);
        return text;
    }
};

// Builds a main that runs every private slot under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestTextRules)
#include "tst_text_rules.moc"
