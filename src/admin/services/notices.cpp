#include "notices.h"

#include "app_context.h"

#include <QQmlEngine>

namespace tavelo {

Notices* Notices::create(QQmlEngine* engine, QJSEngine*)
{
    Notices* notices = &AppContext::required(engine).notices();
    // The context owns it, not the engine.
    QQmlEngine::setObjectOwnership(notices, QQmlEngine::CppOwnership);
    return notices;
}

void Notices::show(const QString& text, int durationMs)
{
    emit requested(text, durationMs);
}

} // namespace tavelo
