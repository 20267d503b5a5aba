/*
 * Reads and writes the console's connection settings and the new-order mute flag in QSettings, and
 * the service key and refresh token in the platform keyring. Each call opens a fresh QSettings
 * object, and checkStatus turns an inaccessible or damaged store into SettingsStoreError. Loading
 * the service key also moves a key left in the plain store into the keyring.
 */
#include "storage.h"

#include "platform/platform.h"

#include <QSettings>

namespace tavelo {

namespace {

QString settingsText(QSettings& settings, const char* key)
{
    const QVariant value = settings.value(QLatin1String(key));
    // An absent key gives an empty text; a present value is returned through toString.
    return value.isValid() ? value.toString() : QString();
}

void checkStatus(const QSettings& settings)
{
    switch (settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw SettingsStoreError("settings store is not accessible: " + settings.fileName().toStdString());
    case QSettings::FormatError:
        throw SettingsStoreError("settings store is damaged: " + settings.fileName().toStdString());
    }
}

} // namespace

QCoro::Task<QMap<QString, QString>> Storage::loadSupabaseConfig()
{
    QSettings settings;
    // The status is checked before reading, so a damaged store raises instead of reading as absent
    // values.
    checkStatus(settings);
    co_return QMap<QString, QString>{{QStringLiteral("url"), settingsText(settings, kUrlKey)},
                                     {QStringLiteral("anon"), settingsText(settings, kAnonKey)}};
}

QCoro::Task<void> Storage::saveSupabaseConfig(const QString& url, const QString& anonKey)
{
    QSettings settings;
    settings.setValue(QLatin1String(kUrlKey), url);
    settings.setValue(QLatin1String(kAnonKey), anonKey);
    // sync() writes immediately, so the status then reflects this write and checkStatus can report
    // a failure.
    settings.sync();
    checkStatus(settings);
    co_return;
}

QCoro::Task<QString> Storage::loadSupabaseServiceKey()
{
    const std::optional<QString> stored = co_await Platform::keyring().read(QLatin1String(kServiceKey));
    // An empty keyring entry counts as absent and falls through to the plain store.
    if (stored && !stored->isEmpty())
        co_return *stored;

    QSettings settings;
    checkStatus(settings);
    const QString plain = settingsText(settings, kServiceKey);
    if (plain.isEmpty())
        co_return QString();

    // Move the key out of the plain store. If the keyring refuses, the key is still used for
    // this run and stays where it was, so it is not lost.
    try {
        // The keyring write comes first, and the plain copy is removed only after it succeeds;
        // only KeyringError is swallowed, so the plain key is still returned.
        co_await saveSupabaseServiceKey(plain);
        settings.remove(QLatin1String(kServiceKey));
        settings.sync();
    } catch (const KeyringError&) {
    }
    co_return plain;
}

QCoro::Task<void> Storage::saveSupabaseServiceKey(const QString& key)
{
    co_await Platform::keyring().write(QLatin1String(kServiceKey), key);
}

QCoro::Task<QString> Storage::loadRefreshToken()
{
    const std::optional<QString> stored = co_await Platform::keyring().read(QLatin1String(kRefreshTokenKey));
    // No keyring entry gives the empty text.
    co_return stored.value_or(QString());
}

QCoro::Task<void> Storage::saveRefreshToken(const QString& token)
{
    co_await Platform::keyring().write(QLatin1String(kRefreshTokenKey), token);
}

bool Storage::loadNewOrderSoundMuted()
{
    QSettings settings;
    if (settings.status() != QSettings::NoError)
        return false; // the chime rather plays than stays silent by mistake
    // Only the exact text "true" mutes; "True" or "1" leave the chime on.
    return settingsText(settings, kNewOrderSoundMutedKey) == QLatin1String("true");
}

void Storage::saveNewOrderSoundMuted(bool muted)
{
    QSettings settings;
    settings.setValue(QLatin1String(kNewOrderSoundMutedKey),
                      muted ? QStringLiteral("true") : QStringLiteral("false"));
    settings.sync();
    checkStatus(settings);
}

} // namespace tavelo
