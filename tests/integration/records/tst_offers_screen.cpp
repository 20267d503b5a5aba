// OffersRepository and the offers page's state against the local backend: the fallback to
// app_settings through injected faults, what a save writes, no client, a page left early.
#include "admin/notices.h"
#include "admin/screens/admin_offers_screen.h"
#include "console_capture.h"
#include "core/async.h"
#include "core/repos/offers_repository.h"
#include "core/supabase_client.h"
#include "fakes.h"
#include "local_backend.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavelo;
using test::LocalBackend;

namespace {
using Rows = QList<QStringList>;
}

class TestOffersScreen : public QObject {
    Q_OBJECT

    LocalBackend* m_backend = nullptr;
    test::FixedClock m_clock;
    OffersRepository m_repo;

    void fail(const QString& table, const QString& method = QString(), int delayMs = 0)
    {
        QString rule = QStringLiteral(R"({"table":"%1","status":503,"delay_ms":%2)").arg(table).arg(delayMs);
        if (!method.isEmpty())
            rule += QStringLiteral(R"(,"method":"%1")").arg(method);
        m_backend->admin(QStringLiteral("faults/rest"), (rule + u'}').toUtf8());
    }
    void delay(const QString& table, int delayMs)
    {
        m_backend->admin(QStringLiteral("faults/rest"),
                         QStringLiteral(R"({"table":"%1","delay_ms":%2})").arg(table).arg(delayMs).toUtf8());
    }
    void storeOffer(const QVariant& url)
    {
        m_backend->exec(QStringLiteral("INSERT INTO offers (id, url) VALUES ('current', $1)"), {url});
    }
    void storeSetting(const QString& id, const QVariant& url)
    {
        m_backend->exec(QStringLiteral("INSERT INTO app_settings (id, offer_image_url) VALUES ($1, $2)"), {id, url});
    }
    Rows offers()
    {
        return m_backend->query(
            QStringLiteral("SELECT id, url, updated_at::timestamp::text FROM offers ORDER BY id"));
    }
    Rows settings()
    {
        return m_backend->query(
            QStringLiteral("SELECT id, offer_image_url, updated_at::timestamp::text FROM app_settings ORDER BY id"));
    }
    std::optional<QString> getLink() { return tavelo::waitFor(m_repo.getLink()); }

private slots:
    void initTestCase()
    {
        test::useScratchSettings();
        m_backend = &LocalBackend::shared();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->error()));
        m_clock.local = QDateTime(QDate(2025, 3, 7), QTime(18, 5, 9, 123));
        m_clock.us = 1741370709123456;
        Platform::setClock(&m_clock);
    }
    void cleanupTestCase() { Platform::setClock(nullptr); }
    void init()
    {
        m_backend->reset();
        test::connectConsole(m_backend, true);
    }

    void getLinkFallbacks_data()
    {
        QTest::addColumn<QVariant>("offer");            // url of the row "current"; invalid: no row
        QTest::addColumn<QStringList>("settingRows");   // ids of app_settings rows, link "s-<id>"
        QTest::addColumn<bool>("offersFail");
        QTest::addColumn<bool>("settingsFail");
        QTest::addColumn<QVariant>("expected");         // invalid: null
        const QVariant none;
        QTest::newRow("stored link") << QVariant("https://x.test/a.png") << QStringList{"offers"} << false << false
                                     << QVariant("https://x.test/a.png");
        QTest::newRow("no row, settings not asked") << none << QStringList{"offers"} << false << false << none;
        QTest::newRow("null url") << QVariant(QString()) << QStringList{} << false << false << none;
        QTest::newRow("offers failing, one settings row") << none << QStringList{"offers"} << true << false
                                                          << QVariant("s-offers");
        QTest::newRow("offers failing, one row of another id") << none << QStringList{"other"} << true << false
                                                               << QVariant("s-other");
        QTest::newRow("offers failing, two settings rows") << none << QStringList{"offers", "other"} << true << false
                                                           << none;
        QTest::newRow("offers failing, no settings row") << none << QStringList{} << true << false << none;
        QTest::newRow("both failing") << QVariant("https://x.test/a.png") << QStringList{"offers"} << true << true
                                      << none;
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
        tavelo::waitFor(m_repo.setLink(QStringLiteral("https://x.test/b.jpg")));
        QCOMPARE(offers(), Rows({{"current", "https://x.test/b.jpg", "2025-03-07 18:05:09.123456"}}));
        // Again: the same row, replaced.
        tavelo::waitFor(m_repo.setLink(QString()));
        QCOMPARE(offers(), Rows({{"current", "", "2025-03-07 18:05:09.123456"}}));
        QVERIFY(settings().isEmpty());
    }

    void setLinkFallsBackToSettings()
    {
        fail(QStringLiteral("offers"), QStringLiteral("POST"));
        tavelo::waitFor(m_repo.setLink(QStringLiteral("https://x.test/c.png")));
        QVERIFY(offers().isEmpty());
        QCOMPARE(settings(), Rows({{"offers", "https://x.test/c.png", "2025-03-07 18:05:09.123456"}}));
    }

    void writesNeverRaise()
    {
        storeOffer(QStringLiteral("kept"));
        fail(QStringLiteral("offers"));
        fail(QStringLiteral("app_settings"));
        test::ConsoleCapture console;
        tavelo::waitFor(m_repo.setLink(QStringLiteral("x")));
        tavelo::waitFor(m_repo.deleteLink());
        QVERIFY(console.lines().isEmpty());
        m_backend->admin(QStringLiteral("faults"), QByteArray(), "DELETE");
        QCOMPARE(offers().first().at(1), QStringLiteral("kept"));
    }

    // Writes take a service client first: with the anonymous key only, the backend refuses them
    // (row security), quietly.
    void anonymousWritesAreRefusedQuietly()
    {
        test::connectConsole(m_backend, false);
        tavelo::waitFor(m_repo.setLink(QStringLiteral("x")));
        QVERIFY(offers().isEmpty());
        QVERIFY(settings().isEmpty());
    }

    void deleteLinkRemovesTheRow()
    {
        storeOffer(QStringLiteral("https://x.test/a.png"));
        storeSetting(QStringLiteral("offers"), QStringLiteral("s"));
        tavelo::waitFor(m_repo.deleteLink());
        QVERIFY(offers().isEmpty());
        QCOMPARE(settings().first().at(1), QStringLiteral("s")); // not touched
        tavelo::waitFor(m_repo.deleteLink());                    // nothing stored: no error
    }

    void deleteLinkFallsBackToSettings()
    {
        storeOffer(QStringLiteral("https://x.test/a.png"));
        storeSetting(QStringLiteral("offers"), QStringLiteral("s"));
        fail(QStringLiteral("offers"), QStringLiteral("DELETE"));
        tavelo::waitFor(m_repo.deleteLink());
        QCOMPARE(offers().size(), 1);
        QCOMPARE(settings().first().at(1), QString()); // null
    }

    void noClientAtAll()
    {
        test::connectConsole(nullptr, false);
        storeOffer(QStringLiteral("https://x.test/a.png"));
        QVERIFY(!getLink());
        tavelo::waitFor(m_repo.setLink(QStringLiteral("x")));
        tavelo::waitFor(m_repo.deleteLink());
        QCOMPARE(offers().first().at(1), QStringLiteral("https://x.test/a.png"));

        // The page: an empty field, and both notices all the same.
        QSignalSpy notices(Notices::instance(), &Notices::requested);
        AdminOffersScreenState page;
        QTRY_VERIFY(!page.busy());
        QCOMPARE(page.link(), QString());
        page.setLink(QStringLiteral("typed"));
        tavelo::waitFor(page._save());
        tavelo::waitFor(page._delete());
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("تم الحفظ"));
        QCOMPARE(notices.at(1).at(0).toString(), QStringLiteral("تم الحذف"));
        QCOMPARE(notices.at(1).at(1).toInt(), 1000);
    }

    void pageLoadsSavesAndDeletes()
    {
        storeOffer(QStringLiteral("https://x.test/page"));
        AdminOffersScreenState page;
        QVERIFY(page.busy()); // loading from the start
        QTRY_VERIFY(!page.busy());
        QCOMPARE(page.link(), QStringLiteral("https://x.test/page"));
        QCOMPARE(page.previewKind(), AdminOffersScreenState::TextPreview);

        // Typing alone leaves the preview; the save trims, keeps the field, and redraws.
        QSignalSpy notices(Notices::instance(), &Notices::requested);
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
        AdminOffersScreenState page;
        QVERIFY(page.busy());
        page.setLink(QStringLiteral("typed"));
        page.save();
        page.remove();
        QTRY_VERIFY(!page.busy());
        QTest::qWait(400);
        QVERIFY(offers().isEmpty());
    }

    void pageLeftWhileSaving()
    {
        delay(QStringLiteral("offers"), 400);
        auto page = std::make_unique<AdminOffersScreenState>();
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 5000);
        page->setLink(QStringLiteral("https://x.test/late.png"));
        QSignalSpy notices(Notices::instance(), &Notices::requested);
        auto save = page->_save();
        page.reset();
        tavelo::waitFor(std::move(save));
        QCOMPARE(offers().first().at(1), QStringLiteral("https://x.test/late.png")); // still saved
        QCOMPARE(notices.size(), 0);
    }
};

QTEST_MAIN(TestOffersScreen)
#include "tst_offers_screen.moc"
