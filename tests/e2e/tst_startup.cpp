// Start-up: a keyring that cannot be reached shows one Arabic message and no shell; a working
// start shows the window with its title and the first page.
#include "admin/app_startup.h"
#include "core/supabase_client.h"
#include "fakes.h"
#include "platform/platform.h"
#include "test_env.h"

#include <QApplication>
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
    void init() { test::connectConsole(nullptr, false); }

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
        QVERIFY(!connectAndShow(engine));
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

    void startShowsTheShellOnTheFirstPage()
    {
        SupabaseManager::setInstallationDefaultsForTesting(QStringLiteral("https://example.invalid"),
                                                           QStringLiteral("anon"));
        QQmlApplicationEngine engine;
        QVERIFY(connectAndShow(engine));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("لوحة الإدارة"));
        auto* title = window->findChild<QQuickItem*>(QStringLiteral("pageTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("الطلبات الحالية"));
        QVERIFY(window->findChild<QQuickItem*>(QStringLiteral("adminHomeScreen")));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
