// The baseline: the empty Qt Quick application (a QML Window and nothing in it), up to its
// first frame.
#include "first_frame.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [](QObject* root) {
        if (auto* window = qobject_cast<QQuickWindow*>(root))
            quitOnFirstFrame(window);
    });
    engine.loadData("import QtQuick\nWindow { width: 1280; height: 820; visible: true }");
    return app.exec();
}
