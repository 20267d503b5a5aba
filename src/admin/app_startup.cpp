#include "app_startup.h"

#include "admin/services/app_context.h"
#include "core/async.h"

#include "core/storage.h"
#include "core/supabase_manager.h"
#include "platform/keyring.h"
#include "platform/picture_network_factory.h"
#include "supabase/backend_error.h"
#include "tavelo_config.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTextStream>
#include <QTranslator>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace tavelo {

void prepareUserInterface(QGuiApplication& app)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tavelo"));
    QCoreApplication::setApplicationName(QStringLiteral("TaveloAdmin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVELO_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("لوحة الإدارة"));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    // Controls and popups take their direction from the default locale. Numbers never go
    // through it (they would get Arabic-Indic digits): the console writes them itself.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Iraq));

    // Glyphs rasterised by the font engine: crisper at the fixed sizes of the console, and
    // much cheaper for the first frame than building distance fields for every glyph.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);

    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIconsRound.ttf"));
    QFont font(QStringLiteral("Noto Sans Arabic"));
    font.setFamilies({QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Sans"),
                      QStringLiteral("Noto Color Emoji")});
    QGuiApplication::setFont(font);

    // Qt's own texts (dialog buttons, file dialog) in Arabic.
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qtbase_ar", "qtdeclarative_ar"}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QLatin1String(name), dir))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

namespace {

// One Arabic sentence per kind of start-up failure; the detail stays technical and key-free.
QString startupFailureText(std::exception_ptr error, QString& detail)
{
    try {
        std::rethrow_exception(error);
    } catch (const SettingsStoreError& e) {
        detail = QString::fromUtf8(e.what());
        return QStringLiteral("تعذر قراءة إعدادات الاتصال أو حفظها.");
    } catch (const KeyringError& e) {
        detail = QString::fromUtf8(e.what());
        return QStringLiteral("تعذر الوصول إلى مخزن كلمات المرور في النظام.");
    } catch (const supabase::BackendError& e) {
        detail = e.toString();
        return QStringLiteral("تعذر تهيئة الاتصال بالخادم.");
    } catch (const std::exception& e) {
        detail = QString::fromUtf8(e.what());
        return QStringLiteral("حدث خطأ غير متوقع أثناء التشغيل.");
    } catch (...) {
        return QStringLiteral("حدث خطأ غير متوقع أثناء التشغيل.");
    }
}

} // namespace

bool connectAndShow(QQmlApplicationEngine& engine, AppContext& context,
                    std::optional<Account::Credentials> credentials)
{
    context.attachTo(&engine);
    const QUrl root(QStringLiteral("qrc:/qt/qml/TaveloAdmin/admin/TaveloAdminApp.qml"));
    installPictureLimits(engine);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The window's types load on the engine's loader thread while the connection is made; the
    // window itself is created only once the connection is ready.
    QQmlComponent preload(&engine, root, QQmlComponent::Asynchronous);

    try {
        tavelo::waitFor(SupabaseManager::init());
    } catch (...) {
        QString detail;
        const QString text = startupFailureText(std::current_exception(), detail);
        std::fprintf(stderr, "start-up failed: %s\n", qUtf8Printable(detail));
        QMessageBox box(QMessageBox::Critical, QStringLiteral("لوحة الإدارة"),
                        QStringLiteral("لا يمكن تشغيل لوحة الإدارة.\n") + text);
        box.setDetailedText(detail);
        box.setStandardButtons(QMessageBox::Close);
        box.exec();
        return false;
    }

    // Decides at once for a service key or no connection, so the window opens on the right
    // page; a kept session is renewed while the window is built.
    launch(context.account().start(std::move(credentials)));

    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, qApp, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(root);
    return !engine.rootObjects().isEmpty();
}

namespace {

// Two lines on standard input: the e-mail, then the password. Never from the command line,
// where every user of the machine could read them.
std::optional<Account::Credentials> credentialsFromStdin()
{
    QTextStream in(stdin);
    Account::Credentials credentials;
    credentials.email = in.readLine().trimmed();
    credentials.password = in.readLine();
    if (credentials.email.isEmpty() || credentials.password.isEmpty())
        return std::nullopt;
    return credentials;
}

// Qt Multimedia warns when it finds no sound server, in words that alarm staff and say nothing
// to them; the console says plainly, once, that new orders make no sound (NewOrderAlert).
// Everything else goes on to Qt's own handler.
QtMessageHandler toolkitHandler = nullptr;
void quietToolkitNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("PulseAudioService: pa_context_connect()")))
        return;
    toolkitHandler(type, context, message);
}

} // namespace

int runAdmin(int argc, char** argv)
{
    toolkitHandler = qInstallMessageHandler(quietToolkitNoise);
    QApplication app(argc, argv);
    prepareUserInterface(app);
    std::optional<Account::Credentials> credentials;
    if (QCoreApplication::arguments().contains(QStringLiteral("--sign-in-stdin")))
        credentials = credentialsFromStdin();
    // The shared objects outlive the window's engine, which is made after them.
    AppContext context;
    QQmlApplicationEngine engine;
    if (!connectAndShow(engine, context, std::move(credentials)))
        return 1;
    return app.exec();
}

} // namespace tavelo
