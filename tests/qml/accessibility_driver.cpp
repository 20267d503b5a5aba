#include "accessibility_driver.h"

#include <QAccessible>

namespace tavelo::test {

QString AccessibilityDriver::name(QObject* item) const
{
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

int AccessibilityDriver::role(QObject* item) const
{
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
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
    if (!action || !action->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    action->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

} // namespace tavelo::test
