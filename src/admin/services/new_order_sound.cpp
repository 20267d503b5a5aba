/*
 * Keeps the new-order chime's mute choice in memory, seeded from the settings store when the
 * object is built, and changes it only after the store has accepted the new value.
 */
#include "new_order_sound.h"

#include "app_context.h"
#include "core/storage.h"
#include "platform/console.h"

#include <QQmlEngine>

namespace tavelo {

NewOrderSound::NewOrderSound() : m_muted(Storage::loadNewOrderSoundMuted()) {}

NewOrderSound* NewOrderSound::create(QQmlEngine* engine, QJSEngine*)
{
    NewOrderSound* sound = &AppContext::required(engine).sound();
    // The context owns it, not the engine.
    QQmlEngine::setObjectOwnership(sound, QQmlEngine::CppOwnership);
    return sound;
}

void NewOrderSound::setMuted(bool muted)
{
    // An unchanged value is skipped, so there is no store write and no mutedChanged signal for it.
    if (muted == m_muted)
        return;
    try {
        Storage::saveNewOrderSoundMuted(muted);
    } catch (const SettingsStoreError& e) {
        Console::writeLine(QStringLiteral("❌ تعذر حفظ إعداد صوت الطلبات الجديدة: ") +
                           QString::fromUtf8(e.what()));
        return;
    }
    m_muted = muted;
    emit mutedChanged();
}

} // namespace tavelo
