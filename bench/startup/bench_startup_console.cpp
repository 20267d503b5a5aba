// The console's own start-up (toolkit, connection, shell with its first page), up to its
// first frame.
#include "admin/app_startup.h"
#include "admin/services/app_context.h"
#include "first_frame.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TaveloAdminPlugin)

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tavelo::prepareUserInterface(app);
    tavelo::AppContext context;
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [](QObject* root) {
        if (auto* window = qobject_cast<QQuickWindow*>(root))
            quitOnFirstFrame(window);
    });
    if (!tavelo::connectAndShow(engine, context))
        return 1;
    return app.exec();
}
