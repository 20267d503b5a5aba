// Staff sign-in and connection settings against the local backend: the session carried by the
// shared client, kept in the keyring, renewed, refused and ended; what a signed-in staff member
// may do with no service key anywhere; the connection test's verdicts; saving new settings.
#include "admin/services/account.h"
#include "admin/services/app_context.h"
#include "admin/services/connection_settings.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "core/connection_check.h"
#include "core/repos/food_repository.h"
#include "core/repos/offers_repository.h"
#include "core/repos/order_repository.h"
#include "core/repos/picture_repository.h"
#include "core/storage.h"
#include "core/supabase_manager.h"
#include "models/food_item.h"
#include "platform/platform.h"
#include "supabase/auth.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "supabase/supabase.h"
#include "test_env.h"

#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace tavelo;

namespace {

const QString kWrongCredentials = QStringLiteral("البريد الإلكتروني أو كلمة المرور غير صحيحة");
const QString kEnterBoth = QStringLiteral("أدخل البريد الإلكتروني وكلمة المرور");
const QString kNotStaff = QStringLiteral("هذا الحساب ليس من طاقم المطعم");
const QString kSessionEnded = QStringLiteral("انتهت الجلسة، سجّل الدخول مرة أخرى");
const QString kNoStaffSetup = QStringLiteral("هذا المشروع بلا حسابات للطاقم: أي شخص يملك المفتاح العام "
                                             "يقرأ بيانات الزبائن. شغّل ملف الإعداد لحمايتها.");
const QString kInsecure = QStringLiteral("العنوان يجب أن يبدأ بـ https://");

QString keyringEntry(const char* name)
{
    return tavelo::waitFor(Platform::keyring().read(QLatin1String(name))).value_or(QString());
}

} // namespace

class TestAccount : public test::BackendFixture {
    Q_OBJECT

    Account& account() { return test::context().account(); }

    // The console as a staff computer runs it: the project's address and anonymous key, no
    // service key, nobody signed in yet.
    void startSignedOut()
    {
        connectConsole(false);
        test::context().account().resetForTesting();
        tavelo::waitFor(account().start());
        QCOMPARE(account().state(), Account::SignedOut);
    }

    bool signInAsStaff()
    {
        return tavelo::waitFor(account().signInNow(backend().staffEmail(), backend().staffPassword()));
    }

    // An account that exists but is not on the staff list.
    void addUser(const QString& email, const QString& password)
    {
        backend().exec(
            QStringLiteral("INSERT INTO auth.users (email, encrypted_password, email_confirmed_at) "
                           "VALUES ($1, extensions.crypt($2, extensions.gen_salt('bf')), now()) "
                           "ON CONFLICT DO NOTHING"),
            {email, password});
    }

private slots:
    void cleanup() { test::context().account().resetForTesting(); }

    void signIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("problem");
        QTest::newRow("staff") << ""
                               << "" << int(Account::SignedIn) << QString();
        QTest::newRow("wrong password") << ""
                                        << "not-the-password" << int(Account::SignedOut) << kWrongCredentials;
        QTest::newRow("unknown e-mail") << "nobody@example.com"
                                        << "whatever-it-is" << int(Account::SignedOut) << kWrongCredentials;
        QTest::newRow("no password") << ""
                                     << "-" << int(Account::SignedOut) << kEnterBoth;
        QTest::newRow("not staff") << "guest@example.com"
                                   << "guest-password" << int(Account::SignedOut) << kNotStaff;
    }
    void signIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, state);
        QFETCH(QString, problem);
        addUser(QStringLiteral("guest@example.com"), QStringLiteral("guest-password"));
        if (email.isEmpty())
            email = backend().staffEmail();
        if (password.isEmpty())
            password = backend().staffPassword();
        if (password == QLatin1String("-"))
            password.clear();
        startSignedOut();

        const bool ok = tavelo::waitFor(account().signInNow(email, password));
        QCOMPARE(ok, state == Account::SignedIn);
        QCOMPARE(int(account().state()), state);
        QCOMPARE(account().problem(), problem);
        QCOMPARE(account().email(), ok ? backend().staffEmail() : QString());
        // The keyring holds the refresh token of a staff session and nothing else: never the
        // password, never a session that was refused.
        const QString kept = keyringEntry(Storage::kRefreshTokenKey);
        QCOMPARE(kept.isEmpty(), !ok);
        QVERIFY(!kept.contains(password) || password.isEmpty());
        QVERIFY(keyringEntry(Storage::kServiceKey).isEmpty());
    }

    // Every page's work, signed in as staff with no service key: the live list, accept,
    // complete (archived), reject, the records, the menu with a picture, the offers link.
    void staffDoesEveryPagesWork()
    {
        startSignedOut();
        QVERIFY(signInAsStaff());
        QVERIFY(!SupabaseManager::serviceClient());
        insertOrder(test::OrderRow(QStringLiteral("o-1")).total(QStringLiteral("12")));
        insertLine(QStringLiteral("o-1"), QStringLiteral("Tea"), QStringLiteral("6"), 2);
        insertOrder(test::OrderRow(QStringLiteral("o-2")));

        const auto orders = test::context().orderRepository();
        QCOMPARE(tavelo::waitFor(test::fetchActiveOrders()).size(), 2);
        tavelo::waitFor(orders->setStatus(QStringLiteral("o-1"), QStringLiteral("cooking")));
        QCOMPARE(status(QStringLiteral("o-1")), QStringLiteral("cooking"));
        tavelo::waitFor(orders->setStatus(QStringLiteral("o-1"), QStringLiteral("completed")));
        QCOMPARE(status(QStringLiteral("o-1")), QStringLiteral("gone"));
        tavelo::waitFor(orders->deleteOrder(QStringLiteral("o-2")));
        QCOMPARE(status(QStringLiteral("o-2")), QStringLiteral("gone"));
        const QList<QCborMap> records = tavelo::waitFor(test::fetchRecords());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().value(QStringLiteral("id")).toString(), QStringLiteral("o-1"));

        const QString file = test::scratchDir() + QStringLiteral("/staff-picture.png");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(file));
        const QString url = tavelo::waitFor(
            test::context().pictureRepository()->upload(QStringLiteral("items/staff.png"), file));
        QVERIFY(url.endsWith(QLatin1String("/food-images/items/staff.png")));
        const auto menu = test::context().foodRepository();
        tavelo::waitFor(menu->add(FoodItem(QStringLiteral("f-1"), QStringLiteral("Tea"), 1500, QString(), url,
                                           QStringLiteral("drinks"), true)));
        QCOMPARE(tavelo::waitFor(menu->fetchByCategory(QStringLiteral("drinks"))).size(), 1);
        tavelo::waitFor(menu->deleteItem(QStringLiteral("f-1")));
        QCOMPARE(count(QStringLiteral("food_items")), QStringLiteral("0"));

        const auto offers = test::context().offersRepository();
        tavelo::waitFor(offers->setLink(QStringLiteral("https://example.com/banner.png")));
        QCOMPARE(tavelo::waitFor(offers->getLink()),
                 std::optional<QString>(QStringLiteral("https://example.com/banner.png")));
    }

    // A start finds the kept session and renews it: no password asked, the old refresh token
    // spent.
    void keptSessionRenewedAtStart()
    {
        startSignedOut();
        QVERIFY(signInAsStaff());
        const QString first = keyringEntry(Storage::kRefreshTokenKey);

        // A new process: same settings and keyring, a new shared client.
        test::context().account().resetForTesting();
        SupabaseManager::resetForTesting();
        tavelo::waitFor(SupabaseManager::init());
        tavelo::waitFor(account().start());
        QCOMPARE(account().state(), Account::SignedIn);
        QCOMPARE(account().email(), backend().staffEmail());
        const QString second = keyringEntry(Storage::kRefreshTokenKey);
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first);
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(supabase::Auth::refreshSession(
                                                             SupabaseManager::client(), first)));
        QCOMPARE(tavelo::waitFor(test::fetchActiveOrders()).size(), 0);
    }

    // An access token the backend refuses is renewed once and the request sent again.
    void refusedTokenRenewedAndRetried()
    {
        startSignedOut();
        QVERIFY(signInAsStaff());
        insertOrder(test::OrderRow(QStringLiteral("o-1")));
        SupabaseManager::client()->setAccessToken(
            QStringLiteral("eyJhbGciOiJIUzI1NiJ9.e30.bm90LWEtc2lnbmF0dXJl"));
        QCOMPARE(tavelo::waitFor(test::fetchActiveOrders()).size(), 1);
        QCOMPARE(account().state(), Account::SignedIn);
    }

    // Removed from the project: the next renewal fails, the console returns to the sign-in
    // page and forgets the session.
    void removedStaffReturnsToSignIn()
    {
        startSignedOut();
        addUser(QStringLiteral("leaver@example.com"), QStringLiteral("leaver-password"));
        backend().exec(QStringLiteral("INSERT INTO public.staff_members (user_id) "
                                      "SELECT id FROM auth.users WHERE email = 'leaver@example.com'"));
        QVERIFY(tavelo::waitFor(
            account().signInNow(QStringLiteral("leaver@example.com"), QStringLiteral("leaver-password"))));
        backend().exec(QStringLiteral("DELETE FROM auth.users WHERE email = 'leaver@example.com'"));
        test::ConsoleCapture console;
        QVERIFY(!tavelo::waitFor(account().renew()));
        QCOMPARE(account().state(), Account::SignedOut);
        QCOMPARE(account().problem(), kSessionEnded);
        QVERIFY(keyringEntry(Storage::kRefreshTokenKey).isEmpty());
        QVERIFY(!SupabaseManager::client()->hasAccessToken());
    }

    void signOutEndsTheSession()
    {
        startSignedOut();
        QVERIFY(signInAsStaff());
        const QString kept = keyringEntry(Storage::kRefreshTokenKey);
        tavelo::waitFor(account().signOutNow());
        QCOMPARE(account().state(), Account::SignedOut);
        QCOMPARE(account().problem(), QString());
        QVERIFY(keyringEntry(Storage::kRefreshTokenKey).isEmpty());
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(supabase::Auth::refreshSession(
                                                             SupabaseManager::client(), kept)));
        // The anonymous key alone reads no customer data.
        insertOrder(test::OrderRow(QStringLiteral("o-1")));
        QCOMPARE(tavelo::waitFor(test::fetchActiveOrders()).size(), 0);
    }

    void connectionCheck_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("hide"); // a table renamed away for this case
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("ready") << ""
                               << ""
                               << "" << int(ConnectionCheck::Ok) << QStringList();
        QTest::newRow("plain http to another computer")
            << "http://example.com"
            << ""
            << "" << int(ConnectionCheck::InsecureAddress) << QStringList();
        QTest::newRow("not an address") << "ftp://example.com"
                                        << ""
                                        << "" << int(ConnectionCheck::InvalidAddress) << QStringList();
        QTest::newRow("nothing listens") << "http://127.0.0.1:1"
                                         << ""
                                         << "" << int(ConnectionCheck::Unreachable) << QStringList();
        QTest::newRow("key of another project")
            << ""
            << "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmVkLWVsc2V3aGVyZQ"
            << "" << int(ConnectionCheck::KeyRefused) << QStringList();
        QTest::newRow("table missing")
            << ""
            << ""
            << "offers" << int(ConnectionCheck::Incomplete) << QStringList{QStringLiteral("offers")};
    }
    void connectionCheck()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, hide);
        QFETCH(int, kind);
        QFETCH(QStringList, missing);
        if (!hide.isEmpty())
            backend().exec(QStringLiteral("ALTER TABLE public.%1 RENAME TO %1_hidden").arg(hide));
        const auto restore = qScopeGuard([&] {
            if (!hide.isEmpty())
                backend().exec(QStringLiteral("ALTER TABLE public.%1_hidden RENAME TO %1").arg(hide));
        });
        const ConnectionCheck check = tavelo::waitFor(ConnectionCheck::run(
            url.isEmpty() ? backend().url() : url, key.isEmpty() ? backend().anonKey() : key));
        QCOMPARE(int(check.kind), kind);
        QCOMPARE(check.missing, missing);
        QVERIFY(!check.detail.contains(backend().anonKey()));
    }

    // Saved settings connect anew at once: the new client, and a session of the old project
    // gone.
    void savingSettingsConnectsAnew()
    {
        startSignedOut();
        QVERIFY(signInAsStaff());
        const auto before = SupabaseManager::client();
        const QString url = backend().url() + QLatin1Char('/');
        QVERIFY(tavelo::waitFor(
            test::context().connectionSettings().saveNow(url, QStringLiteral(" ") + backend().anonKey())));
        QCOMPARE(QSettings().value(QLatin1String(Storage::kUrlKey)).toString(), url);
        QCOMPARE(QSettings().value(QLatin1String(Storage::kAnonKey)).toString(), backend().anonKey());
        QVERIFY(SupabaseManager::client() != before);
        QCOMPARE(account().state(), Account::SignedOut);
        QVERIFY(keyringEntry(Storage::kRefreshTokenKey).isEmpty());

        // An unusable address is refused and changes nothing.
        QVERIFY(!tavelo::waitFor(
            test::context().connectionSettings().saveNow(QStringLiteral("not a url"), backend().anonKey())));
        QCOMPARE(test::context().connectionSettings().outcome(), ConnectionSettings::Problem);
        QCOMPARE(QSettings().value(QLatin1String(Storage::kUrlKey)).toString(), url);

        // So is plain http to another computer, which would carry the password in clear text.
        QVERIFY(!tavelo::waitFor(test::context().connectionSettings().saveNow(
            QStringLiteral("http://192.0.2.7"), backend().anonKey())));
        QCOMPARE(test::context().connectionSettings().resultText(), kInsecure);
        QCOMPARE(QSettings().value(QLatin1String(Storage::kUrlKey)).toString(), url);
    }

    // A plain http address of another computer, stored before: the console does not use it,
    // and opens on the connection settings saying why.
    void insecureStoredAddressIsNotUsedAtStart()
    {
        connectConsole(false);
        QSettings().setValue(QLatin1String(Storage::kUrlKey), QStringLiteral("http://example.com"));
        QSettings().setValue(QLatin1String(Storage::kAnonKey), backend().anonKey());
        SupabaseManager::resetForTesting();
        test::ConsoleCapture console;
        tavelo::waitFor(SupabaseManager::init());
        QVERIFY(!SupabaseManager::client());
        QVERIFY(SupabaseManager::refusedInsecureUrl());
        QCOMPARE(console.startingWith(QStringLiteral("❌ عنوان المشروع لا يبدأ بـ https://")).size(), 1);
        test::context().account().resetForTesting();
        tavelo::waitFor(account().start());
        QCOMPARE(account().state(), Account::NotConfigured);
        test::context().connectionSettings().clearResult();
        QCOMPARE(test::context().connectionSettings().resultText(), kInsecure);
        // Nothing rewrote the stored pair.
        QCOMPARE(QSettings().value(QLatin1String(Storage::kUrlKey)).toString(),
                 QStringLiteral("http://example.com"));

        // A secure address saved: connected, and the page says nothing more.
        QVERIFY(tavelo::waitFor(
            test::context().connectionSettings().saveNow(backend().url(), backend().anonKey())));
        QVERIFY(SupabaseManager::client());
        test::context().connectionSettings().clearResult();
        QCOMPARE(test::context().connectionSettings().outcome(), ConnectionSettings::NoResult);
    }

    // A project set up before staff accounts (no is_staff function) keeps working with its
    // public key: the pages at start, no sign-in, and a plain warning. Signing in there ends
    // the same way.
    void projectWithoutStaffSetupWorksWithItsPublicKey_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::newRow("at start") << false;
        QTest::newRow("after a sign-in") << true;
    }
    void projectWithoutStaffSetupWorksWithItsPublicKey()
    {
        QFETCH(bool, signIn);
        // As such a project stands: no staff function, and the customer app's own policy.
        backend().exec(QStringLiteral("ALTER FUNCTION public.is_staff() RENAME TO is_staff_hidden"));
        backend().exec(QStringLiteral(
            "CREATE POLICY legacy_anon_read ON public.orders FOR SELECT TO anon USING (true)"));
        const auto restore = qScopeGuard([this] {
            backend().exec(QStringLiteral("DROP POLICY legacy_anon_read ON public.orders"));
            backend().exec(QStringLiteral("ALTER FUNCTION public.is_staff_hidden() RENAME TO is_staff"));
        });
        insertOrder(test::OrderRow(QStringLiteral("o-legacy")));
        connectConsole(false);
        test::context().account().resetForTesting();
        test::ConsoleCapture console;
        tavelo::waitFor(account().start());
        if (signIn) {
            QCOMPARE(account().state(), Account::NoStaffSetup);
            test::context().account().resetForTesting();
            // As if the function had gone after the check at start.
            tavelo::waitFor(account().signInNow(backend().staffEmail(), backend().staffPassword()));
            QVERIFY(keyringEntry(Storage::kRefreshTokenKey).isEmpty());
        }
        QCOMPARE(account().state(), Account::NoStaffSetup);
        QVERIFY(account().working());
        QCOMPARE(account().warning(), kNoStaffSetup);
        QCOMPARE(account().problem(), QString());
        QVERIFY(console.lines().contains(QStringLiteral("⚠️ ") + kNoStaffSetup));
        QVERIFY(!SupabaseManager::client()->hasAccessToken());
        const QList<Order> orders = tavelo::waitFor(test::fetchActiveOrders());
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().id(), QStringLiteral("o-legacy"));
    }

    // With the set-up in place, a staff check that fails lets nobody in.
    void failedStaffCheckKeepsTheSignInPage()
    {
        startSignedOut();
        QCOMPARE(account().warning(), QString());
        fault(R"({"table":"rpc/is_staff","status":503})");
        test::ConsoleCapture console;
        QVERIFY(!signInAsStaff());
        QCOMPARE(account().state(), Account::SignedOut);
        QCOMPARE(account().problem(), QStringLiteral("تعذر التحقق من الحساب، حاول مرة أخرى"));
        QVERIFY(!account().working());
        QVERIFY(keyringEntry(Storage::kRefreshTokenKey).isEmpty());
        QCOMPARE(console.startingWith(QStringLiteral("❌ تعذر التحقق من عضوية الطاقم: ")).size(), 1);
        clearFaults();
        QVERIFY(signInAsStaff());
        QCOMPARE(account().state(), Account::SignedIn);
    }

    // A service key bypasses row security: the console says so where staff look.
    void serviceKeyModeIsShown()
    {
        connectConsole(true);
        test::context().account().resetForTesting();
        tavelo::waitFor(account().start());
        QCOMPARE(account().state(), Account::ServiceKey);
        QCOMPARE(account().warning(), QStringLiteral("يعمل بمفتاح الخدمة: يتجاوز صلاحيات الطاقم"));
    }
};

QTEST_MAIN(TestAccount)
#include "tst_account.moc"
