// Start-up: a keyring that cannot be reached shows one Arabic message and no shell; a working
// start shows the window with its title and the page its connection calls for: the first page
// with a service key, the sign-in page without a session, the connection settings without a
// project.
#include "admin/app_startup.h"
#include "admin/services/account.h"
#include "admin/services/app_context.h"
#include "core/supabase_manager.h"
#include "fakes.h"
#include "platform/platform.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>

Q_IMPORT_QML_PLUGIN(TaveloAdminPlugin)

using namespace tavelo;

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        prepareUserInterface(*qApp);
        test::useScratchSettings();
    }
    void init()
    {
        test::connectConsole(nullptr, false);
        test::context().account().resetForTesting();
    }

    void keyringFailureShowsOneMessageAndNoShell()
    {
        // A complete installation pair, so that start-up gets as far as the keyring whatever
        // this build's defaults are.
        SupabaseManager::setInstallationDefaultsForTesting(QStringLiteral("https://example.invalid"),
                                                           QStringLiteral("anon"));
        test::BrokenKeyring broken;
        Platform::setKeyring(&broken);
        QString shown;
        // The message is modal: read it, then close it as the user would.
        QTimer::singleShot(200, this, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->close();
            }
        });
        QQmlApplicationEngine engine;
        QVERIFY(!connectAndShow(engine, test::context()));
        Platform::setKeyring(nullptr);
        QCOMPARE(shown,
                 QStringLiteral("لا يمكن تشغيل لوحة الإدارة.\nتعذر الوصول إلى مخزن كلمات المرور في النظام."));
        // No window and no page: nothing can read or write without the service key's store.
        QVERIFY(engine.rootObjects().isEmpty());
        QVERIFY(QGuiApplication::topLevelWindows().isEmpty() ||
                std::none_of(QGuiApplication::topLevelWindows().cbegin(),
                             QGuiApplication::topLevelWindows().cend(),
                             [](QWindow* w) { return qobject_cast<QQuickWindow*>(w) && w->isVisible(); }));
    }

    void startShowsThePageItsConnectionCallsFor_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("serviceKey");
        QTest::addColumn<QString>("page");
        QTest::newRow("service key") << "https://example.invalid" << true << "adminHomeScreen";
        QTest::newRow("nobody signed in") << "https://example.invalid" << false << "signInPage";
        QTest::newRow("no project configured") << "" << false << "connectionSettingsPage";
    }
    void startShowsThePageItsConnectionCallsFor()
    {
        QFETCH(QString, url);
        QFETCH(bool, serviceKey);
        QFETCH(QString, page);
        SupabaseManager::setInstallationDefaultsForTesting(url, url.isEmpty() ? QString()
                                                                              : QStringLiteral("anon"));
        if (serviceKey) {
            QFile file(QDir::currentPath() + QStringLiteral("/supabase_service_key.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("service-key-of-the-test");
        }
        QQmlApplicationEngine engine;
        QVERIFY(connectAndShow(engine, test::context()));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("لوحة الإدارة"));
        QTRY_VERIFY(window->findChild<QQuickItem*>(page));
        const QStringList pages = {QStringLiteral("adminHomeScreen"), QStringLiteral("signInPage"),
                                   QStringLiteral("connectionSettingsPage")};
        for (const QString& other : pages)
            if (other != page)
                QVERIFY2(!window->findChild<QQuickItem*>(other), qPrintable(other));
        if (page == QLatin1String("adminHomeScreen")) {
            auto* title = window->findChild<QQuickItem*>(QStringLiteral("pageTitle"));
            QVERIFY(title);
            QCOMPARE(title->property("text").toString(), QStringLiteral("الطلبات الحالية"));
        }
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
