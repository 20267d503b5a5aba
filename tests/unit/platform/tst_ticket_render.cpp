// The ticket layout on roll paper, checked by rule on the rendered image: the paper's width,
// white margins (nothing at or past the edge), every text on a line of its own, long texts
// wrapped rather than cut, amounts whole on the left, and a QR code that reads back as the
// route address (zbarimg).
#include "platform/printing/ticket_render.h"
#include "test_env.h"
#include "ticket_samples.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace tavelo;

namespace {

// Outer columns that must stay white: narrower than the layout's margin, so a glyph that
// leans a dot past its advance is not mistaken for a cut.
constexpr int kEdge = 4;

bool ink(const QImage& bitmap, int x, int y)
{
    return qGray(bitmap.pixel(x, y)) < 128;
}

// The box around every inked dot; null when the image is blank.
QRect inkBox(const QImage& bitmap)
{
    QRect box;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (ink(bitmap, x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The first row under the first rule (a line of ink across the paper); 0 when there is none.
int belowRule(const QImage& bitmap)
{
    bool inRule = false;
    for (int y = 0; y < bitmap.height(); ++y) {
        int count = 0;
        for (int x = 0; x < bitmap.width(); ++x)
            count += ink(bitmap, x, y);
        const bool full = count > bitmap.width() * 9 / 10;
        if (inRule && !full)
            return y;
        inRule = full;
    }
    return 0;
}

QImage printed(const TicketSlip& slip, int widthDots)
{
    return toPrinterBitmap(renderTicket(slip, widthDots));
}

// The texts zbarimg reads from the image, one per code found.
QString decodeQr(const QImage& bitmap, const QString& name)
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) {
        QTest::qFail("zbarimg is missing: run scripts/setup (package zbar-tools)", __FILE__, __LINE__);
        return {};
    }
    const QString file = test::scratchDir() + u'/' + name + QStringLiteral(".png");
    if (!bitmap.save(file)) {
        QTest::qFail("cannot write the ticket image", __FILE__, __LINE__);
        return {};
    }
    QProcess zbar;
    zbar.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    zbar.waitForFinished(-1);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

using Field = QString TicketSlip::*;

const QList<std::pair<const char*, Field>>& textFields()
{
    static const QList<std::pair<const char*, Field>> fields = {
        {"restaurantName", &TicketSlip::restaurantName},
        {"number", &TicketSlip::number},
        {"typeLabel", &TicketSlip::typeLabel},
        {"dateTime", &TicketSlip::dateTime},
        {"customerName", &TicketSlip::customerName},
        {"phone", &TicketSlip::phone},
        {"address", &TicketSlip::address},
        {"total", &TicketSlip::total},
        {"routeAddress", &TicketSlip::routeAddress},
        {"footer", &TicketSlip::footer},
    };
    return fields;
}

void addPaperRows(const char* what)
{
    for (PaperWidth paper : {PaperWidth::mm58, PaperWidth::mm80})
        QTest::addRow("%s, %d mm", what, paperMillimetres(paper)) << paper;
}

} // namespace

class TestTicketRender : public QObject {
    Q_OBJECT

private slots:
    void rules_data()
    {
        QTest::addColumn<PaperWidth>("paper");
        QTest::addColumn<bool>("longOrder");
        QTest::addColumn<bool>("latinName");
        QTest::addColumn<int>("dots"); // the printable width at 203 dpi
        for (PaperWidth paper : {PaperWidth::mm58, PaperWidth::mm80})
            for (bool longOrder : {false, true})
                for (bool latin : {false, true})
                    QTest::addRow("%d mm, %s order, %s name", paperMillimetres(paper),
                                  longOrder ? "long" : "short", latin ? "Latin" : "Arabic")
                        << paper << longOrder << latin << (paper == PaperWidth::mm58 ? 384 : 576);
    }

    void rules()
    {
        QFETCH(PaperWidth, paper);
        QFETCH(bool, longOrder);
        QFETCH(bool, latinName);
        QFETCH(int, dots);
        const int width = paperDots(paper);
        QCOMPARE(width, dots);
        const TicketSlip slip = test::sampleSlip(longOrder, latinName);

        const QImage bitmap = printed(slip, width);
        QCOMPARE(bitmap.width(), width);
        QCOMPARE(bitmap.format(), QImage::Format_Mono);

        // White edges on both sides, the whole length of the ticket.
        const QRect box = inkBox(bitmap);
        QVERIFY(!box.isNull());
        QVERIFY2(box.left() >= kEdge && box.right() < width - kEdge,
                 qPrintable(QStringLiteral("ink from x=%1 to x=%2").arg(box.left()).arg(box.right())));
        QVERIFY(box.top() > 0 && box.bottom() < bitmap.height() - 1);

        // Every text has its own line: without it the ticket is shorter.
        for (const auto& [name, field] : textFields()) {
            TicketSlip without = slip;
            without.*field = QString();
            QVERIFY2(renderTicket(without, width).height() < bitmap.height(), name);
        }
        for (int i = 0; i < slip.lines.size(); ++i) {
            TicketSlip without = slip;
            without.lines.removeAt(i);
            QVERIFY2(renderTicket(without, width).height() < bitmap.height(),
                     qPrintable(QStringLiteral("line %1").arg(i)));
        }

        QCOMPARE(decodeQr(bitmap, QString::fromLatin1(QTest::currentDataTag())), slip.routeAddress);
    }

    // A text drawn alone sits where the right-to-left ticket puts it: data and lines against
    // the right margin (a Latin name too), headings in the middle.
    void placement_data()
    {
        QTest::addColumn<PaperWidth>("paper");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Qt::Alignment>("align");
        for (PaperWidth paper : {PaperWidth::mm58, PaperWidth::mm80}) {
            const int mm = paperMillimetres(paper);
            auto row = [&](const char* tag, const char* field, const QString& text, Qt::Alignment a) {
                QTest::addRow("%s, %d mm", tag, mm) << paper << QString::fromLatin1(field) << text << a;
            };
            row("Arabic name", "customerName", QStringLiteral("محمد عبد الله"), Qt::AlignRight);
            row("Latin name", "customerName", QStringLiteral("Jonathan Smith"), Qt::AlignRight);
            row("phone", "phone", QStringLiteral("+962 79 123 4567"), Qt::AlignRight);
            row("line", "line", QStringLiteral("فلافل"), Qt::AlignRight);
            row("restaurant", "restaurantName", QStringLiteral("مطعم الياسمين"), Qt::AlignHCenter);
            row("number", "number", QStringLiteral("#a1b2c3"), Qt::AlignHCenter);
        }
    }

    void placement()
    {
        QFETCH(PaperWidth, paper);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(Qt::Alignment, align);
        const int width = paperDots(paper);

        TicketSlip slip;
        if (field == u"line")
            slip.lines = {{QString(), text, QString()}};
        for (const auto& [name, member] : textFields())
            if (field == QLatin1String(name))
                slip.*member = text;
        QImage bitmap = printed(slip, width);
        if (field == u"line") // below its rule
            bitmap = bitmap.copy(0, belowRule(bitmap), width, bitmap.height());
        const QRect box = inkBox(bitmap);
        QVERIFY(!box.isNull());
        QVERIFY(box.left() >= kEdge && box.right() < width - kEdge);
        const int margin = width >= 512 ? 12 : 8;
        if (align == Qt::AlignRight)
            QVERIFY2(box.right() >= width - margin - 4,
                     qPrintable(QStringLiteral("right edge at %1").arg(box.right())));
        else
            QVERIFY2(qAbs(box.center().x() - width / 2) <= 4,
                     qPrintable(QStringLiteral("centre at %1").arg(box.center().x())));
    }

    // A text too long for a line goes on more lines; none of it reaches the edge.
    void longTextsWrap_data()
    {
        QTest::addColumn<PaperWidth>("paper");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        const QString word = QStringLiteral("Wolfeschlegelsteinhausenbergerdorffvoralternwarengewissenhaft");
        const QString arabic =
            QStringLiteral("منسف أردني باللبن الجميد مع الأرز والصنوبر واللوز المحمص والخبز الشراك");
        for (PaperWidth paper : {PaperWidth::mm58, PaperWidth::mm80}) {
            const int mm = paperMillimetres(paper);
            QTest::addRow("unbroken Latin name, %d mm", mm) << paper << "customerName" << word;
            QTest::addRow("Arabic line name, %d mm", mm) << paper << "line" << arabic;
            QTest::addRow("unbroken line name, %d mm", mm) << paper << "line" << word;
            QTest::addRow("Arabic address, %d mm", mm) << paper << "address" << arabic + u' ' + arabic;
            QTest::addRow("restaurant, %d mm", mm) << paper << "restaurantName" << arabic;
        }
    }

    void longTextsWrap()
    {
        QFETCH(PaperWidth, paper);
        QFETCH(QString, field);
        QFETCH(QString, text);
        const int width = paperDots(paper);

        auto slipWith = [&](const QString& value) {
            TicketSlip slip = test::sampleSlip(false, false);
            if (field == u"line")
                slip.lines[0].name = value;
            for (const auto& [name, member] : textFields())
                if (field == QLatin1String(name))
                    slip.*member = value;
            return slip;
        };
        const QImage one = printed(slipWith(QStringLiteral("ab")), width);
        const QImage many = printed(slipWith(text), width);
        // At least one more line of body text (24 dots).
        QVERIFY2(many.height() >= one.height() + 24,
                 qPrintable(QStringLiteral("%1 → %2 dots").arg(one.height()).arg(many.height())));
        const QRect box = inkBox(many);
        QVERIFY(box.left() >= kEdge && box.right() < width - kEdge);
    }

    // The amount keeps its place and every dot beside a name that wraps; the name stays right
    // of it.
    void amountBesideLongName_data()
    {
        QTest::addColumn<PaperWidth>("paper");
        addPaperRows("amount");
    }

    void amountBesideLongName()
    {
        QFETCH(PaperWidth, paper);
        const int width = paperDots(paper);
        const QString amount = QStringLiteral("1234.500 د.أ");

        TicketSlip alone;
        alone.lines = {{QString(), QString(), amount}};
        TicketSlip beside = alone;
        beside.lines[0].quantity = QStringLiteral("3x");
        beside.lines[0].name =
            QStringLiteral("منسف أردني باللبن الجميد مع الأرز والصنوبر واللوز المحمص والخبز الشراك");

        const QImage amountOnly = printed(alone, width);
        const QImage both = printed(beside, width);
        const int top = belowRule(amountOnly);
        QVERIFY(top > 0);
        const QRect amountBox =
            inkBox(amountOnly.copy(0, top, width, amountOnly.height())).translated(0, top);
        QVERIFY(!amountBox.isNull());
        QVERIFY(amountBox.right() < width / 2);
        QCOMPARE(both.copy(amountBox), amountOnly.copy(amountBox));

        // Below the rule, right of the amount: the name, over more than one line.
        const int nameLeft = amountBox.right() + 2;
        const QRect nameBox =
            inkBox(both.copy(nameLeft, top, width - nameLeft, both.height())).translated(nameLeft, top);
        QVERIFY(!nameBox.isNull());
        QVERIFY(nameBox.height() > 2 * amountBox.height());
        // Nothing of the name reaches into the amount's columns.
        const QImage leftPart = both.copy(0, amountBox.bottom() + 1, nameLeft, both.height());
        QVERIFY(inkBox(leftPart).isNull());
    }
};

QTEST_MAIN(TestTicketRender)
#include "tst_ticket_render.moc"
