#include "accessibility_driver.h"
#include "admin/app_startup.h"
#include "admin/services/app_context.h"
#include "fakes.h"
#include "local_backend.h"
#include "platform/picture_network_factory.h"
#include "qml_test_backend.h"
#include "test_env.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(TaveloAdminPlugin)
Q_IMPORT_QML_PLUGIN(TaveloTestPlugin)

using namespace tavelo;

// Views run against a local backend of this test process, with the console connected to it
// through its service key (tests may reconnect with the anonymous key only).
class Setup : public QObject {
    Q_OBJECT
    test::FixedClock m_clock;
    test::FakeFilePicker m_picker;
    test::RecordingNewOrderAlert m_alert; // no sound card or notification service here

public slots:
    void applicationAvailable()
    {
        prepareUserInterface(*qGuiApp);
        test::useScratchSettings();
        Platform::setClock(&m_clock);
        Platform::setFilePicker(&m_picker);
        Platform::setNewOrderAlert(&m_alert);
        test::LocalBackend& backend = test::LocalBackend::shared();
        if (backend.isRunning())
            test::connectConsole(&backend, true);
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        installPictureLimits(*engine); // as the console's engine
        test::context().attachTo(engine);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The singletons of TaveloTest: each test file's engine gets its own, as its children.
        new test::QmlTestBackend(&test::LocalBackend::shared(), &m_clock, &m_picker, engine);
        new test::AccessibilityDriver(engine);
    }
    void cleanupTestCase()
    {
        Platform::setClock(nullptr);
        Platform::setFilePicker(nullptr);
        Platform::setNewOrderAlert(nullptr);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tavelo_qml, Setup)
#include "tst_qml.moc"
