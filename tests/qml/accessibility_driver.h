#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace tavelo::test {

// What a screen reader does with an item, through Qt's accessibility interfaces: read its
// role and name, list its actions, run one. QML reaches it as the singleton Accessibility of
// the module TaveloTest.
class AccessibilityDriver : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Accessibility)
    QML_SINGLETON
public:
    using QObject::QObject;

    // The one the test set-up made as a child of this engine; the engine does not own it.
    static AccessibilityDriver* create(QQmlEngine* engine, QJSEngine*);

    Q_INVOKABLE QString name(QObject* item) const;
    Q_INVOKABLE int role(QObject* item) const;
    Q_INVOKABLE QStringList actions(QObject* item) const;
    // The press action, as a screen reader runs it. False when the item has none.
    Q_INVOKABLE bool press(QObject* item) const;
};

} // namespace tavelo::test
