// The records, menu and offers pages fed canned answers through a context of their own, as the
// orders page is through a canned feed: no backend, no network. What each page makes of the
// answers, failures included.
#include "admin/screens/menu/admin_menu_screen.h"
#include "admin/screens/offers/admin_offers_screen.h"
#include "admin/screens/records/admin_records_screen.h"
#include "admin/services/app_context.h"
#include "admin/services/notices.h"
#include "core/repos/food_repository.h"
#include "core/repos/offers_repository.h"
#include "core/repos/records_repository.h"
#include "supabase/backend_error.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavelo;

namespace {

// Builds one records row with the given id and status; the price and creation time are the same in
// every row.
QCborMap record(const QString& id, const QString& status)
{
    QCborMap row;
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("status"), status);
    row.insert(QStringLiteral("total_price"), 750);
    row.insert(QStringLiteral("created_at"), QStringLiteral("2026-01-01T12:00:00+00:00"));
    return row;
}

// Stands in for the records backend. The first page holds every row in rows, and a started cursor
// gets an empty page. fail makes every page read throw a 503 BackendError, and hasRecords answers
// with history.
class CannedRecords : public RecordsRepository {
public:
    QList<QCborMap> rows;
    bool fail = false;
    bool history = true;
    QCoro::Task<RecordPage> fetchRecordsPage(RecordFilter, RecordCursor after, int) const override
    {
        // Throws before any page is built, so a failing read returns no rows at all.
        if (fail)
            throw supabase::BackendError(503, QStringLiteral("XX000"), QStringLiteral("down"));
        RecordPage page;
        // Only the first request gets rows, with more set to false. Any later request gets a page
        // left at its defaults.
        if (!after.started) {
            page.rows = rows;
            page.more = false;
        }
        co_return page;
    }
    QCoro::Task<QCborMap> fetchRecordsSummary(RecordFilter, QString) const override { co_return QCborMap(); }
    QCoro::Task<bool> hasRecords() const override { co_return history; }
};

class CannedMenu : public FoodRepository {
public:
    QList<FoodItem> items;
    bool refuseUpdates = false;
    // Returns the items whose category matches exactly. It never reports a failure.
    QCoro::Task<QList<FoodItem>> fetchByCategory(QString category, bool* failed) const override
    {
        if (failed)
            *failed = false;
        QList<FoodItem> out;
        for (const FoodItem& item : items)
            if (item.category() == category)
                out.append(item);
        co_return out;
    }
    // With refuseUpdates set, the update answers false instead of throwing.
    QCoro::Task<bool> update(FoodItem) const override { co_return !refuseUpdates; }
    QCoro::Task<void> add(FoodItem) const override { co_return; }
    QCoro::Task<void> deleteItem(QString) const override { co_return; }
};

class CannedOffers : public OffersRepository {
public:
    std::optional<QString> link;
    bool refuseWrites = false;
    QCoro::Task<std::optional<QString>> getLink() const override { co_return link; }
    QCoro::Task<void> setLink(QString) const override
    {
        // A refused write surfaces as a thrown OffersWriteError, which gives the page a failure to
        // report.
        if (refuseWrites)
            throw OffersWriteError("refused");
        co_return;
    }
    QCoro::Task<void> deleteLink() const override { co_return; }
};

// Each accessor hands out the same shared canned object that the test edits. Fields set on
// context.records, menu or offers after construction are therefore what the page reads.
class CannedContext : public AppContext {
public:
    std::shared_ptr<CannedRecords> records = std::make_shared<CannedRecords>();
    std::shared_ptr<CannedMenu> menu = std::make_shared<CannedMenu>();
    std::shared_ptr<CannedOffers> offers = std::make_shared<CannedOffers>();
    std::shared_ptr<RecordsRepository> recordsRepository() override { return records; }
    std::shared_ptr<FoodRepository> foodRepository() override { return menu; }
    std::shared_ptr<OffersRepository> offersRepository() override { return offers; }
};

} // namespace

class TestPageStates : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useScratchSettings(); }

    void recordsPageShowsWhatItIsGiven_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("history");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("emptyText");
        // An empty emptyText means the case does not check the empty-state text.
        QTest::newRow("two records") << 2 << false << true << int(AdminRecordsScreenState::AllTime) << "";
        // No rows and no history at all: the text for a history that has never had records.
        QTest::newRow("an empty history")
            << 0 << false << false << int(AdminRecordsScreenState::AllTime) << "لا توجد سجلات سابقة";
        // No rows for the chosen period while history exists: a different text from the row above.
        QTest::newRow("an empty day of a history")
            << 0 << false << true << int(AdminRecordsScreenState::Today) << "لا توجد سجلات في هذه الفترة";
        // A failed read should leave failed() true and count() at zero.
        QTest::newRow("a failed read") << 0 << true << true << int(AdminRecordsScreenState::AllTime) << "";
    }
    void recordsPageShowsWhatItIsGiven()
    {
        QFETCH(int, rows);
        QFETCH(bool, fail);
        QFETCH(bool, history);
        QFETCH(int, period);
        QFETCH(QString, emptyText);
        CannedContext context;
        for (int i = 0; i < rows; ++i)
            context.records->rows.append(
                record(QStringLiteral("rec-%1").arg(i), QStringLiteral("completed")));
        context.records->fail = fail;
        context.records->history = history;
        AdminRecordsScreenState page(context);
        page.setPeriod(AdminRecordsScreenState::Period(period));
        // The repository calls are coroutines, so QTRY_VERIFY spins the event loop until loading
        // ends.
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.failed(), fail);
        QCOMPARE(page.count(), rows);
        if (!emptyText.isEmpty())
            QTRY_COMPARE(page.emptyText(), emptyText);
    }

    // A change the backend refuses goes back, and staff are told.
    void menuPageRevertsARefusedChange()
    {
        CannedContext context;
        context.menu->items = {FoodItem(QStringLiteral("p1"), QStringLiteral("بيتزا"), 5000, QString(),
                                        QString(), QStringLiteral("Pizza"), true)};
        context.menu->refuseUpdates = true;
        AdminMenuScreenState page(context);
        // Waits for the item to load before the category is selected and the item is changed.
        QTRY_COMPARE(page.byCat(QStringLiteral("Pizza")).size(), 1);
        page.selectCategory(QStringLiteral("Pizza"));
        // The spy is attached before the change, so the notice cannot be sent unseen.
        QSignalSpy notices(&context.notices(), &Notices::requested);
        page.setAvailability(QStringLiteral("p1"), false);
        // Exactly one notice is expected, with the save-failure text in its first argument.
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("تعذر حفظ التغيير"));
        // The item still reads as available, so the page reverted its local change after update
        // answered false.
        QVERIFY(page.byCat(QStringLiteral("Pizza")).first().isAvailable());
    }

    void offersPageShowsTheLinkAndAFailedSave()
    {
        CannedContext context;
        context.offers->link = QStringLiteral("https://x.test/banner.png");
        AdminOffersScreenState page(context);
        // The page reads the link through getLink, and this image link is expected to give a
        // picture preview.
        QTRY_COMPARE(page.link(), QStringLiteral("https://x.test/banner.png"));
        QCOMPARE(page.previewKind(), AdminOffersScreenState::PicturePreview);
        // Writes are refused only after loading, so that getLink succeeds and only the save fails.
        context.offers->refuseWrites = true;
        QSignalSpy notices(&context.notices(), &Notices::requested);
        // save goes through setLink, which now throws. The page must turn that into a single
        // notice.
        page.save();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("تعذر الحفظ"));
    }
};

QTEST_MAIN(TestPageStates)
#include "tst_page_states.moc"
