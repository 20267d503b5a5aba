/*
 * Ties the tests to the console's process-wide setup. context() makes one AppContext on its first
 * call, so useScratchSettings() has to run before it for the settings to land in the scratch
 * folder. connectConsole() gives each call a fresh keyring entry, working directory and empty
 * settings before the connection is initialised, and signInConsole() builds on it with the staff
 * account.
 */
#include "test_env.h"
#include "core/async.h"

#include "admin/services/account.h"
#include "admin/services/app_context.h"
#include "core/repos/order_repository.h"
#include "core/supabase_manager.h"
#include "local_backend.h"
#include "platform/platform.h"

#include <QFile>
#include <QTest>
#include <memory>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tavelo::test {

AppContext& context()
{
    // Made on first use (after the test has named its settings), gone with the process.
    static AppContext* made = new AppContext;
    return *made;
}

QCoro::Task<QList<Order>> fetchActiveOrders()
{
    return OrderRepository::fetchActiveOrdersFrom(context().writeClient());
}

QCoro::Task<QList<QCborMap>> fetchRecords()
{
    const std::shared_ptr<RecordsRepository> repository = context().recordsRepository();
    QList<QCborMap> records;
    const RecordFilter everything;
    RecordCursor cursor;
    // Reads a thousand rows per page and follows page.next until a page reports no more, appending
    // each page in the order read.
    for (;;) {
        RecordPage page = co_await repository->fetchRecordsPage(everything, cursor, 1000);
        records.append(std::move(page.rows));
        if (!page.more)
            break;
        cursor = page.next;
    }
    co_return records;
}

QString scratchDir()
{
    // A folder named by the session wins; otherwise one temporary folder is made on first call and
    // removed when the process ends.
    const QString fromSession = qEnvironmentVariable("TAVELO_TEST_SCRATCH");
    if (!fromSession.isEmpty())
        return fromSession;
    static QTemporaryDir dir;
    return dir.path();
}

void useScratchSettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tavelo"));
    QCoreApplication::setApplicationName(QStringLiteral("TaveloAdmin"));
    const QString path = scratchDir() + QStringLiteral("/settings");
    QDir().mkpath(path);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

} // namespace tavelo::test

namespace tavelo::test {

void connectConsole(LocalBackend* backend, bool serviceKey)
{
    // The serial gives each call its own keyring name and working directory; the keyring is static
    // so it outlives this call while the platform holds its pointer.
    static int serial = 0;
    static std::unique_ptr<SystemKeyring> keyring;
    keyring = std::make_unique<SystemKeyring>(QStringLiteral("Tavelo Admin test %1").arg(++serial));
    Platform::setKeyring(keyring.get());

    const QString cwd = scratchDir() + QStringLiteral("/cwd-%1").arg(serial);
    QDir().mkpath(cwd);
    QDir::setCurrent(cwd);
    QSettings().clear();

    // The reset comes before the null check, so a null backend leaves no client from an earlier
    // test.
    SupabaseManager::resetForTesting();
    if (!backend)
        return;
    SupabaseManager::setInstallationDefaultsForTesting(backend->url(), backend->anonKey());
    if (serviceKey) {
        QFile file(cwd + QStringLiteral("/supabase_service_key.txt"));
        if (file.open(QIODevice::WriteOnly))
            file.write(backend->serviceKey().toUtf8());
    }
    tavelo::waitFor(SupabaseManager::init());
}

void signInConsole(LocalBackend* backend)
{
    connectConsole(backend, false);
    Account& account = context().account();
    account.resetForTesting();
    tavelo::waitFor(account.start());
    const bool signedIn = tavelo::waitFor(account.signInNow(backend->staffEmail(), backend->staffPassword()));
    QVERIFY2(signedIn, qPrintable(account.problem()));
}

} // namespace tavelo::test
