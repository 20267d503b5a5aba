#pragma once

#include <QObject>
#include <QStringList>

namespace tavelo::test {

// What a screen reader does with an item, through Qt's accessibility interfaces: read its
// role and name, list its actions, run one.
class AccessibilityDriver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE QString name(QObject* item) const;
    Q_INVOKABLE int role(QObject* item) const;
    Q_INVOKABLE QStringList actions(QObject* item) const;
    // The press action, as a screen reader runs it. False when the item has none.
    Q_INVOKABLE bool press(QObject* item) const;
};

} // namespace tavelo::test
