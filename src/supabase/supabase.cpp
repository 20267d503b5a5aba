/*
 * Keeps one process-wide Client in a function-local static and validates settings before making
 * one. initialize fills the slot only when it is empty, replace always overwrites it, and instance
 * throws until one of them has run. resetForTesting empties the slot, which lets initialize fill
 * it again.
 */
#include "supabase.h"

namespace supabase {

namespace {

std::shared_ptr<Client>& sharedClient()
{
    static std::shared_ptr<Client> client;
    return client;
}

std::shared_ptr<Client> makeClient(const QString& url, const QString& anonKey, const ClientOptions& options)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty())
        throw BackendError(0, QStringLiteral("config"),
                           QStringLiteral("The project URL must be an http or https address with a host"));
    // Only a blank key is refused; the untrimmed key is what goes to Client::create.
    if (anonKey.trimmed().isEmpty())
        throw BackendError(0, QStringLiteral("config"), QStringLiteral("The anonymous key is empty"));
    return Client::create(parsed, anonKey, options);
}

} // namespace

QCoro::Task<void> Supabase::initialize(const QString& url, const QString& anonKey, ClientOptions options)
{
    // An existing client makes this return before any validation, so a second call with bad
    // settings does not throw.
    if (sharedClient())
        co_return;
    sharedClient() = makeClient(url, anonKey, options);
    co_return;
}

QCoro::Task<void> Supabase::replace(const QString& url, const QString& anonKey, ClientOptions options)
{
    // makeClient throws before the assignment, so failed validation leaves the current client in
    // place.
    sharedClient() = makeClient(url, anonKey, options);
    co_return;
}

std::shared_ptr<Client> Supabase::instance()
{
    if (!sharedClient())
        throw BackendError::notInitialized();
    return sharedClient();
}

bool Supabase::isInitialized()
{
    return bool(sharedClient());
}

void Supabase::resetForTesting()
{
    sharedClient().reset();
}

} // namespace supabase
