#include "new_order_sound.h"

#include "core/storage.h"
#include "platform/console.h"

#include <QQmlEngine>

namespace tavelo {

NewOrderSound::NewOrderSound() : m_muted(Storage::loadNewOrderSoundMuted()) {}

NewOrderSound* NewOrderSound::instance()
{
    static NewOrderSound* sound = new NewOrderSound;
    return sound;
}

NewOrderSound* NewOrderSound::create(QQmlEngine*, QJSEngine*)
{
    // The engine must not delete the process-wide instance.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void NewOrderSound::setMuted(bool muted)
{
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
