// Start-up connection: settings, defaults, the service key from keyring, plain settings or key
// files, and the clients handed out. Runs against the real keyring of a private session.
#include "core/async.h"
#include "core/storage.h"
#include "core/supabase_manager.h"
#include "fakes.h"
#include "platform/platform.h"
#include "supabase/backend_error.h"
#include "supabase/supabase.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace tavelo;

namespace {

// Installation defaults handed to SupabaseManager in freshWorld. Every startUp row expects them
// unless both the stored URL and the anonymous key are present, and the service-client case
// compares its URL against kDefaultUrl.
const QString kDefaultUrl = QStringLiteral("https://defaultproject.supabase.co");
const QString kDefaultAnon = QStringLiteral("default.anon.key");
const QString kNone = QStringLiteral("<none>"); // in the tables: the value or file is absent

// Creates the parent folders first, so a relative path such as
// requirements/supabase_service_key.txt works inside the fresh working directory. A failed open
// records the failure and returns from this helper only, so the calling case carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives kNone for a missing key rather than an empty string, so a table row can tell an entry that
// was never written, or was removed, from one stored empty.
QString settingsValue(const char* key)
{
    QSettings s;
    return s.contains(QLatin1String(key)) ? s.value(QLatin1String(key)).toString() : kNone;
}

} // namespace

// SupabaseManager is reached only through static calls, so freshWorld resets its state along with
// settings, keyring and working directory, and no case depends on the order cases run in.
class TestSupabaseManager : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemKeyring> m_keyring;
    // Made the current directory in freshWorld, so the key files the cases write with relative
    // paths land in it. Replacing it deletes the previous directory and the files written there.
    std::unique_ptr<QTemporaryDir> m_cwd;
    // Grows by one on each freshWorld, so every case gets its own keyring entry name (test 1, test
    // 2, ...). A key written by an earlier case therefore cannot be read by a later one.
    int m_serial = 0;

    // A clean world for one case: empty settings, an empty keyring entry, an empty working
    // directory, no process state.
    void freshWorld()
    {
        // clear() drops every key and sync() writes that at once, so a URL, anonymous key or plain
        // service key left by the previous case is gone before init reads settings.
        QSettings().clear();
        QSettings().sync();
        m_keyring = std::make_unique<SystemKeyring>(QStringLiteral("Tavelo Admin test %1").arg(++m_serial));
        Platform::setKeyring(m_keyring.get());
        m_cwd = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_cwd->path()));
        SupabaseManager::resetForTesting();
        // Set again on every fresh world because emptyDefaultsLeaveTheLibraryUninitialised
        // overrides them with empty strings after this call.
        SupabaseManager::setInstallationDefaultsForTesting(kDefaultUrl, kDefaultAnon);
    }

    // An absent entry (empty optional) reads as kNone, while a stored empty string stays an empty
    // string.
    QString keyringValue()
    {
        const auto value = tavelo::waitFor(m_keyring->read(QLatin1String(Storage::kServiceKey)));
        return value ? *value : kNone;
    }

private slots:
    void initTestCase() { test::useScratchSettings(); }
    // Clears the platform's keyring pointer after each case, so it is never left pointing at a
    // keyring the next freshWorld destroys, or at a case's stack-local BrokenKeyring.
    void cleanup() { Platform::setKeyring(nullptr); }

    void startUp_data()
    {
        QTest::addColumn<QString>("storedUrl");
        QTest::addColumn<QString>("storedAnon");
        QTest::addColumn<QString>("plainServiceKey");
        QTest::addColumn<QString>("keyringKey");
        QTest::addColumn<QByteArray>("file1");
        QTest::addColumn<QByteArray>("file2");
        QTest::addColumn<QString>("expectUrl");      // the shared client's URL, and what is stored
        QTest::addColumn<QString>("expectAnon");     // stored anonymous key
        QTest::addColumn<bool>("expectService");     // serviceClient() non-null
        QTest::addColumn<QString>("expectKeyring");  // keyring entry afterwards
        QTest::addColumn<QString>("expectPlainKey"); // plain settings entry afterwards

        const QByteArray none = "<none>";
        const QString url = QStringLiteral("https://stored.supabase.co");
        QTest::newRow("empty store, no key files: defaults used and written")
            << kNone << kNone << kNone << kNone << none << none << kDefaultUrl << kDefaultAnon << false
            << kNone << kNone;
        // A URL or an anonymous key alone is not used: both defaults are written over the half
        // that is stored.
        QTest::newRow("URL without key: both defaults replace it")
            << url << kNone << kNone << kNone << none << none << kDefaultUrl << kDefaultAnon << false << kNone
            << kNone;
        QTest::newRow("key without URL: both defaults replace it")
            << kNone << QStringLiteral("stored.anon") << kNone << kNone << none << none << kDefaultUrl
            << kDefaultAnon << false << kNone << kNone;
        QTest::newRow("both stored: used and written back")
            << url << QStringLiteral("stored.anon") << kNone << kNone << none << none << url
            << QStringLiteral("stored.anon") << false << kNone << kNone;
        // A key already in the keyring wins over K-file1 and stays in the keyring.
        QTest::newRow("key in keyring: key files not used")
            << kNone << kNone << kNone << QStringLiteral("K-keyring") << QByteArray("K-file1") << none
            << kDefaultUrl << kDefaultAnon << true << QStringLiteral("K-keyring") << kNone;
        QTest::newRow("file 1 with line break and spaces: trimmed and kept in the keyring")
            << kNone << kNone << kNone << kNone << QByteArray("  K-file1\n  \n") << none << kDefaultUrl
            << kDefaultAnon << true << QStringLiteral("K-file1") << kNone;
        // A file 1 of only whitespace trims to nothing, which gives no service client, and K-file2
        // is not taken either.
        QTest::newRow("blank file 1 ends the search, file 2 is not read")
            << kNone << kNone << kNone << kNone << QByteArray(" \n\t") << QByteArray("K-file2") << kDefaultUrl
            << kDefaultAnon << false << kNone << kNone;
        QTest::newRow("folder named like file 1 is absent: file 2 read")
            << kNone << kNone << kNone << kNone << QByteArray("<dir>") << QByteArray("K-file2") << kDefaultUrl
            << kDefaultAnon << true << QStringLiteral("K-file2") << kNone;
        QTest::newRow("only file 2") << kNone << kNone << kNone << kNone << none << QByteArray("K-file2\n")
                                     << kDefaultUrl << kDefaultAnon << true << QStringLiteral("K-file2")
                                     << kNone;
        // Bytes in file 1 that are not UTF-8 give no key and no error, and, as with a blank file,
        // K-file2 is not taken.
        QTest::newRow("file 1 not UTF-8: no key, start-up goes on")
            << kNone << kNone << kNone << kNone << QByteArray("\xff\xfe\xfd") << QByteArray("K-file2")
            << kDefaultUrl << kDefaultAnon << false << kNone << kNone;
        // The plain settings value is moved unchanged, spaces included, and its settings entry is
        // removed, which expectPlainKey kNone checks.
        QTest::newRow("key left in plain settings: used, moved into the keyring")
            << kNone << kNone << QStringLiteral(" K-plain ") << kNone << none << none << kDefaultUrl
            << kDefaultAnon << true << QStringLiteral(" K-plain ") << kNone;
        // QString() is not kNone, so startUp writes an empty keyring entry; init then takes the
        // plain settings key instead.
        QTest::newRow("empty keyring value falls back to plain settings")
            << kNone << kNone << QStringLiteral("K-plain") << QString() << none << none << kDefaultUrl
            << kDefaultAnon << true << QStringLiteral("K-plain") << kNone;
    }

    void startUp()
    {
        QFETCH(QString, storedUrl);
        QFETCH(QString, storedAnon);
        QFETCH(QString, plainServiceKey);
        QFETCH(QString, keyringKey);
        QFETCH(QByteArray, file1);
        QFETCH(QByteArray, file2);
        QFETCH(QString, expectUrl);
        QFETCH(QString, expectAnon);
        QFETCH(bool, expectService);
        QFETCH(QString, expectKeyring);
        QFETCH(QString, expectPlainKey);

        freshWorld();
        {
            // A scoped QSettings whose destructor writes the values before init runs.
            QSettings s;
            if (storedUrl != kNone)
                s.setValue(QStringLiteral("supabase_url"), storedUrl);
            if (storedAnon != kNone)
                s.setValue(QStringLiteral("supabase_anon_key"), storedAnon);
            if (plainServiceKey != kNone)
                s.setValue(QStringLiteral("supabase_service_key"), plainServiceKey);
        }
        if (keyringKey != kNone)
            tavelo::waitFor(m_keyring->write(QLatin1String(Storage::kServiceKey), keyringKey));
        // <dir> makes a folder at file 1's path; the row expects that folder to count as no file,
        // so file 2 is read.
        if (file1 == "<dir>")
            QVERIFY(QDir().mkpath(QStringLiteral("requirements/supabase_service_key.txt")));
        else if (file1 != "<none>")
            writeFile(QStringLiteral("requirements/supabase_service_key.txt"), file1);
        if (file2 != "<none>")
            writeFile(QStringLiteral("supabase_service_key.txt"), file2);

        tavelo::waitFor(SupabaseManager::init());

        const auto client = SupabaseManager::client();
        QVERIFY(client);
        QCOMPARE(client->url().toString(), expectUrl);
        QCOMPARE(settingsValue("supabase_url"), expectUrl);
        QCOMPARE(settingsValue("supabase_anon_key"), expectAnon);
        QCOMPARE(bool(SupabaseManager::serviceClient()), expectService);
        QCOMPARE(keyringValue(), expectKeyring);
        QCOMPARE(settingsValue("supabase_service_key"), expectPlainKey);
    }

    void clientsBeforeInitAreNull()
    {
        freshWorld();
        QVERIFY(!SupabaseManager::client());
        QVERIFY(!SupabaseManager::serviceClient());
    }

    // serviceClient() builds a new client on each call, unlike the shared client(), and uses the
    // same default URL.
    void serviceClientIsNewOnEveryRead()
    {
        freshWorld();
        writeFile(QStringLiteral("supabase_service_key.txt"), "K");
        tavelo::waitFor(SupabaseManager::init());
        const auto a = SupabaseManager::serviceClient();
        const auto b = SupabaseManager::serviceClient();
        QVERIFY(a && b);
        QVERIFY(a != b);
        QVERIFY(a != SupabaseManager::client());
        QCOMPARE(a->url().toString(), kDefaultUrl);
    }

    // After a successful init, a second init ignores changed settings and a new key file: the URL
    // stays the default and no service client appears.
    void secondInitChangesNothing()
    {
        freshWorld();
        tavelo::waitFor(SupabaseManager::init());
        QSettings().setValue(QStringLiteral("supabase_url"), QStringLiteral("https://other.supabase.co"));
        QSettings().setValue(QStringLiteral("supabase_anon_key"), QStringLiteral("other"));
        writeFile(QStringLiteral("supabase_service_key.txt"), "K");
        tavelo::waitFor(SupabaseManager::init());
        QCOMPARE(SupabaseManager::client()->url().toString(), kDefaultUrl);
        QVERIFY(!SupabaseManager::serviceClient());
    }

    // With empty defaults and nothing stored, init leaves both clients null and writes no URL,
    // even though a key file exists.
    void emptyDefaultsLeaveTheLibraryUninitialised()
    {
        freshWorld();
        SupabaseManager::setInstallationDefaultsForTesting(QString(), QString());
        writeFile(QStringLiteral("supabase_service_key.txt"), "K");
        tavelo::waitFor(SupabaseManager::init());
        QVERIFY(!SupabaseManager::client());
        QVERIFY(!SupabaseManager::serviceClient()); // no URL to talk to
        QCOMPARE(settingsValue("supabase_url"), kNone);
    }

    // A keyring that fails makes init throw KeyringError instead of going on without a service
    // key.
    void keyringFailureStopsStartUp()
    {
        freshWorld();
        test::BrokenKeyring broken;
        Platform::setKeyring(&broken);
        QVERIFY_THROWS_EXCEPTION(KeyringError, tavelo::waitFor(SupabaseManager::init()));
        // Not initialised: a later attempt runs the whole sequence again.
        Platform::setKeyring(m_keyring.get());
        tavelo::waitFor(SupabaseManager::init());
        QVERIFY(SupabaseManager::client());
    }

    // A stored URL that is not a web address makes init throw BackendError and leaves no client.
    void badStoredUrlStopsStartUp()
    {
        freshWorld();
        QSettings().setValue(QStringLiteral("supabase_url"), QStringLiteral("not a web address"));
        QSettings().setValue(QStringLiteral("supabase_anon_key"), QStringLiteral("anon"));
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(SupabaseManager::init()));
        QVERIFY(!SupabaseManager::client());
    }
};

QTEST_GUILESS_MAIN(TestSupabaseManager)
#include "tst_supabase_manager.moc"
