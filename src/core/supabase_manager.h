#pragma once

#include "supabase/client.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace tavelo {

// The process's connection to the backend: settings, the shared client (anonymous key) and
// service clients (service key). Static only.
class SupabaseManager {
public:
    SupabaseManager() = delete;

    // Connects once. Failures of the settings store, the keyring or the client library reach
    // the caller (start-up shows them); the key file search swallows its own.
    static QCoro::Task<void> init();

    // The shared client, or null before a successful init. Never throws.
    static std::shared_ptr<supabase::Client> client();
    // A new client with the service key on every read, or null without URL or key. Never throws.
    static std::shared_ptr<supabase::Client> serviceClient();

    static bool hasServiceKey();
    // Goes up with every connection made (init, reconnect): what was made on the clients of an
    // older one is to be made anew.
    static quint64 connectionGeneration();
    // The stored project address was plain http to another computer and was not used: the
    // console starts unconnected, on the connection settings.
    static bool refusedInsecureUrl();

    // New connection settings, without a restart: stores them, then replaces the shared
    // client. Throws BackendError (code "config") for an unusable URL or key, and the settings
    // store's error; nothing is replaced then.
    static QCoro::Task<void> reconnect(const QString& url, const QString& anonKey);

    // Installation settings, fixed at build time.
    static QString defaultUrl();
    static QString defaultAnonKey();

    // Tests only: replace the installation defaults, and forget all process state.
    static void setInstallationDefaultsForTesting(const QString& url, const QString& anonKey);
    static void resetForTesting();

private:
    static QString readKeyFiles();
};

} // namespace tavelo
