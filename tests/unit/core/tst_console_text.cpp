// The console's text form of rows and values.
#include "models/console_text.h"
#include "supabase/json.h"

#include <QTest>

using namespace tavelo;

class TstConsoleText : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
};

// Each row pairs a JSON text with the console's text of its parsed value.
void TstConsoleText::rows_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("console row")
        << QByteArray(R"({"id":7,"name":"Tea","price":2500.0,"tags":["a","b"],"note":null})")
        << QStringLiteral("{id: 7, name: Tea, price: 2500.0, tags: [a, b], note: null}");
    // Numbers keep whether they were real or integer: 12.50 loses its trailing zero, 7.00 keeps
    // one decimal, and a plain 7 stays integer.
    QTest::newRow("numeric scale") << QByteArray("[12.50, 7.00, 7, 0.1]")
                                   << QStringLiteral("[12.5, 7.0, 7, 0.1]");
    // Large magnitudes come out in exponent form with an explicit sign, as in 1e+21.
    QTest::newRow("large real") << QByteArray("[1e21, 1.5e300, 1e-7]")
                                << QStringLiteral("[1e+21, 1.5e+300, 1e-7]");
    QTest::newRow("nested") << QByteArray(R"([true,false,{"a":{}},[]])")
                            << QStringLiteral("[true, false, {a: {}}, []]");
    // Keys and strings print without quotes, and right-to-left text passes through as is.
    QTest::newRow("Arabic text") << QByteArray(R"({"اسم":"شاي"})") << QStringLiteral("{اسم: شاي}");
}

void TstConsoleText::rows()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QCOMPARE(consoleText(supabase::json::parse(input)), expected);
}

QTEST_GUILESS_MAIN(TstConsoleText)
#include "tst_console_text.moc"
