/*
 * Answers QML tests' questions about an item as a screen reader would see it: each call looks up
 * the item's QAccessibleInterface afresh and reads its name, role or action interface. A null item
 * or one without an interface gives an empty string, -1 or an empty list. create hands the QML
 * engine the instance the test set-up placed as the engine's direct child.
 */
#include "accessibility_driver.h"

#include <QAccessible>
#include <QQmlEngine>

namespace tavelo::test {

AccessibilityDriver* AccessibilityDriver::create(QQmlEngine* engine, QJSEngine*)
{
    // Only direct children are searched, so an instance made under another object of the engine is
    // not found, and finding none ends the run.
    auto* driver = engine->findChild<AccessibilityDriver*>(QString(), Qt::FindDirectChildrenOnly);
    if (!driver)
        qFatal("Accessibility: the test set-up made none for this engine");
    // The engine deletes it as its child, after the singletons, not as one of them.
    QJSEngine::setObjectOwnership(driver, QJSEngine::CppOwnership);
    return driver;
}

QString AccessibilityDriver::name(QObject* item) const
{
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

int AccessibilityDriver::role(QObject* item) const
{
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    // -1 stands for no interface; it cannot be confused with a role, because QAccessible::Role
    // values start at zero.
    return iface ? int(iface->role()) : -1;
}

QStringList AccessibilityDriver::actions(QObject* item) const
{
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    QAccessibleActionInterface* action = iface ? iface->actionInterface() : nullptr;
    return action ? action->actionNames() : QStringList();
}

bool AccessibilityDriver::press(QObject* item) const
{
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    QAccessibleActionInterface* action = iface ? iface->actionInterface() : nullptr;
    // The press runs only when the item lists it, so true means the action was offered and run,
    // not that it had any visible effect.
    if (!action || !action->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    action->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

} // namespace tavelo::test
