// OffersRepository and the offers page's state against the local backend: the fallback to
// app_settings through injected faults, what a save writes, writes that do not take and what
// the page shows for them, no client, a page left early.
#include "admin/screens/offers/admin_offers_screen.h"
#include "admin/services/app_context.h"
#include "admin/services/notices.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "core/repos/offers_repository.h"
#include "core/supabase_manager.h"
#include "fakes.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavelo;

namespace {
using Rows = QList<QStringList>;
// What the client library makes of an injected failure (503, default code and message).
const QString kInjected =
    QStringLiteral("BackendError(status: 503, code: XX000, message: injected failure, details: , hint: )");
const QString kBothFailed = QStringLiteral("offers: %1; app_settings: %1").arg(kInjected);
} // namespace

class TestOffersScreen : public test::BackendFixture {
    Q_OBJECT

    test::FixedClock m_clock;
    // On the connection the test made.
    static std::shared_ptr<OffersRepository> repo() { return test::context().offersRepository(); }

    void fail(const QString& table, const QString& method = QString(), int delayMs = 0)
    {
        QString rule = QStringLiteral(R"({"table":"%1","status":503,"delay_ms":%2)").arg(table).arg(delayMs);
        if (!method.isEmpty())
            rule += QStringLiteral(R"(,"method":"%1")").arg(method);
        fault((rule + u'}').toUtf8());
    }
    void delay(const QString& table, int delayMs)
    {
        fault(QStringLiteral(R"({"table":"%1","delay_ms":%2})").arg(table).arg(delayMs).toUtf8());
    }
    void storeOffer(const QVariant& url)
    {
        backend().exec(QStringLiteral("INSERT INTO offers (id, url) VALUES ('current', $1)"), {url});
    }
    void storeSetting(const QString& id, const QVariant& url)
    {
        backend().exec(QStringLiteral("INSERT INTO app_settings (id, offer_image_url) VALUES ($1, $2)"),
                       {id, url});
    }
    // updated_at as the instant stored, written in UTC.
    Rows offers()
    {
        return backend().query(
            QStringLiteral("SELECT id, url, (updated_at AT TIME ZONE 'UTC')::text FROM offers ORDER BY id"));
    }
    Rows settings()
    {
        return backend().query(QStringLiteral("SELECT id, offer_image_url, (updated_at AT TIME ZONE "
                                              "'UTC')::text FROM app_settings ORDER BY id"));
    }
    QString raisedBy(QCoro::Task<void>&& task)
    {
        try {
            tavelo::waitFor(std::move(task));
        } catch (const OffersWriteError& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    std::optional<QString> getLink() { return tavelo::waitFor(repo()->getLink()); }

private slots:
    void initTestCase()
    {
        BackendFixture::initTestCase();
        // The console three hours ahead of UTC: its local reading must not reach the database.
        m_clock.local = QDateTime(QDate(2025, 3, 7), QTime(21, 5, 9, 123), Qt::OffsetFromUTC, 3 * 3600);
        m_clock.us = 1741370709123456; // 2025-03-07T18:05:09.123456Z
        Platform::setClock(&m_clock);
    }
    void cleanupTestCase() { Platform::setClock(nullptr); }

    void getLinkFallbacks_data()
    {
        QTest::addColumn<QVariant>("offer");          // url of the row "current"; invalid: no row
        QTest::addColumn<QStringList>("settingRows"); // ids of app_settings rows, link "s-<id>"
        QTest::addColumn<bool>("offersFail");
        QTest::addColumn<bool>("settingsFail");
        QTest::addColumn<QVariant>("expected"); // invalid: null
        const QVariant none;
        QTest::newRow("stored link") << QVariant("https://x.test/a.png") << QStringList{"offers"} << false
                                     << false << QVariant("https://x.test/a.png");
        QTest::newRow("no row, settings not asked")
            << none << QStringList{"offers"} << false << false << none;
        QTest::newRow("null url") << QVariant(QString()) << QStringList{} << false << false << none;
        QTest::newRow("offers failing, one settings row")
            << none << QStringList{"offers"} << true << false << QVariant("s-offers");
        // The row "offers" first; without it, the single row a project keeps, whatever its id.
        QTest::newRow("offers failing, one row of another id")
            << none << QStringList{"other"} << true << false << QVariant("s-other");
        QTest::newRow("offers failing, two rows of other ids")
            << none << QStringList{"a", "other"} << true << false << none;
        QTest::newRow("offers failing, the row among others")
            << none << QStringList{"a", "offers", "other"} << true << false << QVariant("s-offers");
        QTest::newRow("offers failing, no settings row") << none << QStringList{} << true << false << none;
        QTest::newRow("both failing")
            << QVariant("https://x.test/a.png") << QStringList{"offers"} << true << true << none;
    }
    void getLinkFallbacks()
    {
        QFETCH(QVariant, offer);
        QFETCH(QStringList, settingRows);
        QFETCH(bool, offersFail);
        QFETCH(bool, settingsFail);
        QFETCH(QVariant, expected);
        if (offer.isValid())
            storeOffer(offer.toString().isNull() ? QVariant() : offer);
        for (const QString& id : settingRows)
            storeSetting(id, QStringLiteral("s-") + id);
        if (offersFail)
            fail(QStringLiteral("offers"));
        if (settingsFail)
            fail(QStringLiteral("app_settings"));
        test::ConsoleCapture console;
        const std::optional<QString> link = getLink();
        QCOMPARE(link.has_value(), expected.isValid());
        if (link)
            QCOMPARE(*link, expected.toString());
        QVERIFY(console.lines().isEmpty());
    }

    void setLinkStoresWithTheTimeOfTheSave()
    {
        tavelo::waitFor(repo()->setLink(QStringLiteral("https://x.test/b.jpg")));
        // The instant of the save, not the console's local reading of it.
        QCOMPARE(offers(), Rows({{"current", "https://x.test/b.jpg", "2025-03-07 18:05:09.123456"}}));
        // Again: the same row, replaced.
        tavelo::waitFor(repo()->setLink(QString()));
        QCOMPARE(offers(), Rows({{"current", "", "2025-03-07 18:05:09.123456"}}));
        QVERIFY(settings().isEmpty());
    }

    void setLinkFallsBackToSettings()
    {
        fail(QStringLiteral("offers"), QStringLiteral("POST"));
        tavelo::waitFor(repo()->setLink(QStringLiteral("https://x.test/c.png")));
        QVERIFY(offers().isEmpty());
        QCOMPARE(settings(), Rows({{"offers", "https://x.test/c.png", "2025-03-07 18:05:09.123456"}}));
    }

    // Both tables failing: the write raises with both reasons and the stored link stays; the
    // repository itself writes nothing to the console.
    void writesThatDoNotTakeRaise()
    {
        storeOffer(QStringLiteral("kept"));
        fail(QStringLiteral("offers"));
        fail(QStringLiteral("app_settings"));
        test::ConsoleCapture console;
        QCOMPARE(raisedBy(repo()->setLink(QStringLiteral("x"))), kBothFailed);
        QCOMPARE(raisedBy(repo()->deleteLink()), kBothFailed);
        QVERIFY(console.lines().isEmpty());
        clearFaults();
        QCOMPARE(offers().first().at(1), QStringLiteral("kept"));
    }

    // Writes take a service client first: with the anonymous key only, row security refuses
    // them. The upsert is answered with an error; the delete is answered as done but removes
    // nothing, which is told apart from "nothing stored" by the row still being there.
    void anonymousWritesAreRefused()
    {
        connectConsole(false);
        QVERIFY(raisedBy(repo()->setLink(QStringLiteral("x")))
                    .startsWith(QStringLiteral("offers: BackendError(")));
        QVERIFY(offers().isEmpty());
        QVERIFY(settings().isEmpty());
        QCOMPARE(raisedBy(repo()->deleteLink()), QString()); // nothing stored: done
        storeOffer(QStringLiteral("kept"));
        QCOMPARE(raisedBy(repo()->deleteLink()),
                 QStringLiteral("offers: the row \"current\" was not removed (refused by row security)"));
        QCOMPARE(offers().first().at(1), QStringLiteral("kept"));
    }

    void deleteLinkRemovesTheRow()
    {
        storeOffer(QStringLiteral("https://x.test/a.png"));
        storeSetting(QStringLiteral("offers"), QStringLiteral("s"));
        tavelo::waitFor(repo()->deleteLink());
        QVERIFY(offers().isEmpty());
        QCOMPARE(settings().first().at(1), QStringLiteral("s")); // not touched
        tavelo::waitFor(repo()->deleteLink());                   // nothing stored: no error
    }

    void deleteLinkFallsBackToSettings()
    {
        storeOffer(QStringLiteral("https://x.test/a.png"));
        storeSetting(QStringLiteral("offers"), QStringLiteral("s"));
        fail(QStringLiteral("offers"), QStringLiteral("DELETE"));
        tavelo::waitFor(repo()->deleteLink());
        QCOMPARE(offers().size(), 1);
        QCOMPARE(settings().first().at(1), QString()); // null
    }

    // No client: nothing is read or written, and the page says so instead of "saved".
    void noClientAtAll()
    {
        test::connectConsole(nullptr, false);
        storeOffer(QStringLiteral("https://x.test/a.png"));
        QVERIFY(!getLink());
        QCOMPARE(raisedBy(repo()->setLink(QStringLiteral("x"))), QStringLiteral("no backend client"));
        QCOMPARE(raisedBy(repo()->deleteLink()), QStringLiteral("no backend client"));
        QCOMPARE(offers().first().at(1), QStringLiteral("https://x.test/a.png"));

        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        AdminOffersScreenState page(test::context());
        QTRY_VERIFY(!page.busy());
        QCOMPARE(page.link(), QString());
        page.setLink(QStringLiteral("typed"));
        test::ConsoleCapture console;
        tavelo::waitFor(page._save());
        tavelo::waitFor(page._delete());
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("تعذر الحفظ"));
        QCOMPARE(notices.at(1).at(0).toString(), QStringLiteral("تعذر الحذف"));
        QCOMPARE(notices.at(1).at(1).toInt(), 1000);
        QCOMPARE(console.lines(),
                 QStringList({QStringLiteral("❌ Error saving offers link: no backend client"),
                              QStringLiteral("❌ Error deleting offers link: no backend client")}));
        QCOMPARE(page.link(), QStringLiteral("typed"));
    }

    // What the page shows after a save or delete is what the backend did: the notice, the
    // console line with the reason, the field, and what is stored.
    void pageShowsWhatTheWriteDid_data()
    {
        QTest::addColumn<bool>("save");           // else delete
        QTest::addColumn<QStringList>("failing"); // tables failing every request after the load
        QTest::addColumn<bool>("serviceKey");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("field");  // after the write
        QTest::addColumn<QString>("stored"); // url of the row "current"; null: no row
        const QString typed = QStringLiteral(" https://x.test/new.png ");
        const QString stored = QStringLiteral("https://x.test/old.png");
        const QStringList both{QStringLiteral("offers"), QStringLiteral("app_settings")};
        QTest::newRow("save") << true << QStringList{} << true << "تم الحفظ" << QStringList{} << typed
                              << "https://x.test/new.png";
        QTest::newRow("save, taken by app_settings")
            << true << QStringList{"offers"} << true << "تم الحفظ" << QStringList{} << typed << stored;
        QTest::newRow("save, both failing")
            << true << both << true << "تعذر الحفظ"
            << QStringList{QStringLiteral("❌ Error saving offers link: ") + kBothFailed} << typed << stored;
        QTest::newRow("delete") << false << QStringList{} << true << "تم الحذف" << QStringList{} << QString()
                                << QString();
        QTest::newRow("delete, both failing")
            << false << both << true << "تعذر الحذف"
            << QStringList{QStringLiteral("❌ Error deleting offers link: ") + kBothFailed} << typed << stored;
        QTest::newRow("delete refused by row security")
            << false << QStringList{} << false << "تعذر الحذف"
            << QStringList{QStringLiteral(
                   "❌ Error deleting offers link: offers: the row \"current\" was not removed "
                   "(refused by row security)")}
            << typed << stored;
    }
    void pageShowsWhatTheWriteDid()
    {
        QFETCH(bool, save);
        QFETCH(QStringList, failing);
        QFETCH(bool, serviceKey);
        QFETCH(QString, notice);
        QFETCH(QStringList, lines);
        QFETCH(QString, field);
        QFETCH(QString, stored);
        storeOffer(QStringLiteral("https://x.test/old.png"));
        connectConsole(serviceKey);
        AdminOffersScreenState page(test::context());
        QTRY_VERIFY(!page.busy());
        for (const QString& table : failing)
            fail(table);
        page.setLink(QStringLiteral(" https://x.test/new.png "));
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        test::ConsoleCapture console;
        tavelo::waitFor(save ? page._save() : page._delete());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), notice);
        QCOMPARE(notices.first().at(1).toInt(), 1000);
        QCOMPARE(console.lines(), lines);
        QCOMPARE(page.link(), field);
        QVERIFY(!page.busy());
        clearFaults();
        const Rows rows = offers();
        QCOMPARE(rows.isEmpty() ? QString() : rows.first().at(1), stored);
    }

    void pageLoadsSavesAndDeletes()
    {
        storeOffer(QStringLiteral("https://x.test/page"));
        AdminOffersScreenState page(test::context());
        QVERIFY(page.busy()); // loading from the start
        QTRY_VERIFY(!page.busy());
        QCOMPARE(page.link(), QStringLiteral("https://x.test/page"));
        QCOMPARE(page.previewKind(), AdminOffersScreenState::TextPreview);

        // Typing alone leaves the preview; the save trims, keeps the field, and redraws.
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        QSignalSpy busy(&page, &AdminOffersScreenState::busyChanged);
        page.setLink(QStringLiteral("  https://x.test/BANNER.JPG \n"));
        QCOMPARE(page.previewKind(), AdminOffersScreenState::TextPreview);
        QCOMPARE(page.previewText(), QStringLiteral("https://x.test/page"));
        auto save = page._save();
        QVERIFY(page.busy());
        QCOMPARE(page.previewKind(), AdminOffersScreenState::PicturePreview); // redrawn at the start
        tavelo::waitFor(std::move(save));
        QVERIFY(!page.busy());
        QCOMPARE(busy.size(), 2);
        QCOMPARE(offers().first().at(1), QStringLiteral("https://x.test/BANNER.JPG"));
        QCOMPARE(page.link(), QStringLiteral("  https://x.test/BANNER.JPG \n"));
        QCOMPARE(page.previewText(), QStringLiteral("https://x.test/BANNER.JPG"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("تم الحفظ"));
        QCOMPARE(notices.first().at(1).toInt(), 1000);

        // Refresh replaces what was typed with what is stored.
        page.setLink(QStringLiteral("unsaved"));
        tavelo::waitFor(page._load());
        QCOMPARE(page.link(), QStringLiteral("https://x.test/BANNER.JPG"));

        // Delete: no question, the field empties, the preview goes.
        tavelo::waitFor(page._delete());
        QVERIFY(offers().isEmpty());
        QCOMPARE(page.link(), QString());
        QCOMPARE(page.previewKind(), AdminOffersScreenState::NoPreview);
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("تم الحذف"));
    }

    void buttonsDoNothingWhileBusy()
    {
        delay(QStringLiteral("offers"), 300);
        AdminOffersScreenState page(test::context());
        QVERIFY(page.busy());
        page.setLink(QStringLiteral("typed"));
        page.save();
        page.remove();
        QTRY_VERIFY(!page.busy());
        QTest::qWait(400); // negative check: no save or delete comes late either
        QVERIFY(offers().isEmpty());
    }

    void pageLeftWhileSaving()
    {
        delay(QStringLiteral("offers"), 400);
        auto page = std::make_unique<AdminOffersScreenState>(test::context());
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 5000);
        page->setLink(QStringLiteral("https://x.test/late.png"));
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        auto save = page->_save();
        page.reset();
        tavelo::waitFor(std::move(save));
        QCOMPARE(offers().first().at(1), QStringLiteral("https://x.test/late.png")); // still saved
        QCOMPARE(notices.size(), 0);
    }
};

QTEST_MAIN(TestOffersScreen)
#include "tst_offers_screen.moc"
