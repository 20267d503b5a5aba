// Reading, writing and changing menu items.
#include "models/console_text.h"
#include "models/food_item.h"
#include "models/row_format_error.h"
#include "supabase/json.h"

#include <QTest>

using namespace tavelo;

namespace {
// JSON written with single quotes, for readable tables.
QByteArray j(const char* text)
{
    // Every single quote becomes a double quote, so the table texts must hold no apostrophe of
    // their own.
    return QByteArray(text).replace('\'', '"');
}
} // namespace

class TestFoodItem : public QObject {
    Q_OBJECT
private slots:
    void fromJson_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("imageUrl");
        QTest::addColumn<bool>("available");
        QTest::addColumn<double>("price");

        // The fields each accepted row shares; row() appends the columns a case varies.
        const QByteArray base = j("'id':'1','name':'Tea','description':'','category':'Drinks'");
        auto row = [&](const QByteArray& rest) {
            return "{" + base + "," + rest + "}";
        };
        // The snake_case columns are read for image and availability.
        QTest::newRow("snake columns")
            << row(j("'price':2500.5,'image_url':'http://x/a.png','is_available':false")) << "http://x/a.png"
            << false << 2500.5;
        // A whole-number price is accepted and read as a real.
        QTest::newRow("integer price becomes a real") << row(j("'price':2500")) << "" << true << 2500.0;
        // A null image_url falls through to imageUrl, and an empty text results when neither gives
        // one.
        QTest::newRow("image_url null, no imageUrl: empty")
            << row(j("'price':1,'image_url':null")) << "" << true << 1.0;
        QTest::newRow("image_url null, imageUrl set: the latter")
            << row(j("'price':1,'image_url':null,'imageUrl':'http://y'")) << "http://y" << true << 1.0;
        // An empty image_url is a value in its own right and stops the fallback to imageUrl.
        QTest::newRow("empty image_url wins over imageUrl")
            << row(j("'price':1,'image_url':'','imageUrl':'http://y'")) << "" << true << 1.0;
        // Availability falls back the same way: a null is_available lets isAvailable decide.
        QTest::newRow("is_available null, isAvailable false")
            << row(j("'price':1,'is_available':null,'isAvailable':false")) << "" << false << 1.0;
        // With neither availability column the item counts as available.
        QTest::newRow("neither availability column: available") << row(j("'price':1")) << "" << true << 1.0;
    }
    void fromJson()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, imageUrl);
        QFETCH(bool, available);
        QFETCH(double, price);
        // Rows are parsed into a CBOR map first, the form fromJson reads.
        const FoodItem item = FoodItem::fromJson(supabase::json::parse(row).toMap());
        QCOMPARE(item.imageUrl(), imageUrl);
        QCOMPARE(item.isAvailable(), available);
        QCOMPARE(item.price(), price);
        QCOMPARE(item.id(), QStringLiteral("1"));
        QCOMPARE(item.category(), QStringLiteral("Drinks"));
    }

    // Each row breaks one rule: id, name, description and category must be texts, price a number,
    // and a non-null image or availability column must be a text or a bool.
    void fromJsonRejects_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::newRow("numeric id") << j("{'id':1,'name':'a','price':1,'description':'','category':'c'}");
        QTest::newRow("null description")
            << j("{'id':'1','name':'a','price':1,'description':null,'category':'c'}");
        QTest::newRow("missing name") << j("{'id':'1','price':1,'description':'','category':'c'}");
        QTest::newRow("text price") << j("{'id':'1','name':'a','price':'1','description':'','category':'c'}");
        QTest::newRow("null price") << j(
            "{'id':'1','name':'a','price':null,'description':'','category':'c'}");
        QTest::newRow("null category")
            << j("{'id':'1','name':'a','price':1,'description':'','category':null}");
        QTest::newRow("numeric image_url")
            << j("{'id':'1','name':'a','price':1,'description':'','category':'c','image_url':5}");
        QTest::newRow("numeric imageUrl after null image_url") << j(
            "{'id':'1','name':'a','price':1,'description':'','category':'c','image_url':null,'imageUrl':5}");
        QTest::newRow("text is_available")
            << j("{'id':'1','name':'a','price':1,'description':'','category':'c','is_available':'true'}");
        QTest::newRow("numeric isAvailable")
            << j("{'id':'1','name':'a','price':1,'description':'','category':'c','isAvailable':1}");
    }
    void fromJsonRejects()
    {
        QFETCH(QByteArray, row);
        // Each bad row raises RowFormatError instead of yielding an item.
        QVERIFY_THROWS_EXCEPTION(RowFormatError, FoodItem::fromJson(supabase::json::parse(row).toMap()));
    }

    void toJsonHasSevenKeysInOrder()
    {
        // A whole price of 2500 and empty texts, to check how both are written out.
        const FoodItem item(QStringLiteral("1700000000000"), QStringLiteral("بيتزا"), 2500, QString(),
                            QString(), QStringLiteral("Pizza"), true);
        const QCborMap json = item.toJson();
        QStringList keys;
        // CBOR map iteration keeps insertion order, so the list shows the order toJson wrote the
        // keys in.
        for (auto it = json.begin(); it != json.end(); ++it)
            keys.append(it.key().toString());
        QCOMPARE(keys, QStringList(
                           {"id", "name", "price", "description", "image_url", "category", "is_available"}));
        QVERIFY(json.value(QStringLiteral("price")).isDouble()); // a real, also for a whole price
        // The price prints as 2500.0 since it is stored as a real, and empty texts print as
        // nothing after the colon.
        QCOMPARE(consoleText(json),
                 QStringLiteral("{id: 1700000000000, name: بيتزا, price: 2500.0, description: , image_url: , "
                                "category: Pizza, is_available: true}"));
        // Round trip through the reading rules.
        QCOMPARE(FoodItem::fromJson(json), item);
    }

    void copyWithKeepsWhatIsNotGiven()
    {
        const FoodItem item(QStringLiteral("7"), QStringLiteral("Tea"), 12.75, QStringLiteral("hot"),
                            QStringLiteral("http://p"), QStringLiteral("Drinks"), true);
        // Designated initializers name only the fields to change; every other field is copied from
        // the item.
        const FoodItem off = item.copyWith({.isAvailable = false});
        QCOMPARE(off, FoodItem(QStringLiteral("7"), QStringLiteral("Tea"), 12.75, QStringLiteral("hot"),
                               QStringLiteral("http://p"), QStringLiteral("Drinks"), false));
        // An empty text or a zero that is given still replaces the field, while id and category,
        // not given, keep their values.
        const FoodItem all = item.copyWith({.name = QString(),
                                            .price = 0,
                                            .description = QString(),
                                            .imageUrl = QString(),
                                            .isAvailable = true});
        QCOMPARE(all.id(), QStringLiteral("7"));
        QCOMPARE(all.category(), QStringLiteral("Drinks"));
        QCOMPARE(all.name(), QString());
        QCOMPARE(all.price(), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestFoodItem)
#include "tst_food_item.moc"
