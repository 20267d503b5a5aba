#pragma once

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

// Quits when the window has shown its first frame, and prints nothing: the caller times the
// whole process from outside, exec to exit.
inline void quitOnFirstFrame(QQuickWindow* window)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, qApp,
        [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }, Qt::SingleShotConnection);
}
