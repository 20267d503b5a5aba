#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tavelo {

// Requests for the window's message bar. Page states ask here; the shell shows them.
class Notices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // The views' Notices: their engine's context's.
    static Notices* create(QQmlEngine* engine, QJSEngine*);

    Q_INVOKABLE void show(const QString& text, int durationMs);

signals:
    void requested(const QString& text, int durationMs);

private:
    // Made by the context only (see Account).
    friend class AppContext;
    Notices() = default;
};

} // namespace tavelo
