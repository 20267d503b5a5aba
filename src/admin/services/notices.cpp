#include "notices.h"

#include <QQmlEngine>

namespace tavelo {

Notices* Notices::instance()
{
    static Notices* notices = new Notices;
    return notices;
}

Notices* Notices::create(QQmlEngine*, QJSEngine*)
{
    // The engine must not delete the process-wide instance.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void Notices::show(const QString& text, int durationMs)
{
    emit requested(text, durationMs);
}

} // namespace tavelo
