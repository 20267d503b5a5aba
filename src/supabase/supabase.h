#pragma once

#include "backend_error.h"
#include "client.h"
#include "realtime_channel.h"
#include "storage_bucket.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace supabase {

// The library's process-wide shared client, as the hosted SDKs keep it.
class Supabase {
public:
    // Creates the shared client. Throws BackendError (code "config") when the URL is not an
    // http(s) address with a host or the key is empty. A second call replaces nothing and
    // returns at once.
    static QCoro::Task<void> initialize(const QString& url, const QString& anonKey,
                                        ClientOptions options = {});
    // Validates as initialize() does, then makes a new shared client in place of the current
    // one (new connection settings, a sign-out). Whoever still holds the old client keeps it
    // until dropping it; its Realtime socket closes with its last holder.
    static QCoro::Task<void> replace(const QString& url, const QString& anonKey, ClientOptions options = {});
    // The shared client; throws BackendError::notInitialized() before initialize().
    static std::shared_ptr<Client> instance();
    static bool isInitialized();
    // Tests only: forget the shared client.
    static void resetForTesting();
};

} // namespace supabase
