#pragma once

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace tavelo {

// The settings store could not be read or written.
class SettingsStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The console's own stores, not Supabase Storage (pictures go through PictureRepository): the
// connection settings (QSettings) and the service key (the system keyring). No state: every
// operation goes to the stores anew.
class Storage {
public:
    static constexpr auto kUrlKey = "supabase_url";
    static constexpr auto kAnonKey = "supabase_anon_key";
    static constexpr auto kServiceKey = "supabase_service_key";
    static constexpr auto kNewOrderSoundMutedKey = "new_order_sound_muted";
    static constexpr auto kRefreshTokenKey = "supabase_refresh_token";

    // {"url": stored supabase_url, "anon": stored supabase_anon_key}; "" when absent.
    static QCoro::Task<QMap<QString, QString>> loadSupabaseConfig();
    // Writes supabase_url, then supabase_anon_key.
    static QCoro::Task<void> saveSupabaseConfig(const QString& url, const QString& anonKey);
    // The keyring's supabase_service_key; when absent or empty, the one an earlier installation
    // left in the plain settings store; "" when neither holds one. Returned untrimmed.
    // A key found in the plain store is moved into the keyring (and removed from the plain
    // store once the keyring holds it), so no secret stays in the clear.
    static QCoro::Task<QString> loadSupabaseServiceKey();
    static QCoro::Task<void> saveSupabaseServiceKey(const QString& key);

    // The signed-in staff member's refresh token, in the keyring only (never the password).
    // "" when none; saving "" forgets it.
    static QCoro::Task<QString> loadRefreshToken();
    static QCoro::Task<void> saveRefreshToken(const QString& token);

    // Whether staff muted the new-order chime: stored as the text "true" or "false"; absent or
    // any other text is not muted. Synchronous: read once at start, written on each toggle.
    static bool loadNewOrderSoundMuted();
    // Throws SettingsStoreError when the store cannot be written.
    static void saveNewOrderSoundMuted(bool muted);
};

} // namespace tavelo
