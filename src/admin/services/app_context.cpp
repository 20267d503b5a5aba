/*
 * Builds and owns the console's shared services and hands out backend clients and repositories on
 * the connection as it is now. An engine is tied to the context through a dynamic property, which
 * of() and required() read back. Writes use the service client when one exists, reads prefer the
 * shared client while it carries a session or no service key is known; the service client is
 * cached and refetched after each reconnection.
 */
#include "app_context.h"

#include "account.h"
#include "connection_settings.h"
#include "core/order_feed.h"
#include "core/repos/active_orders_reader.h"
#include "core/repos/food_repository.h"
#include "core/repos/offers_repository.h"
#include "core/repos/order_repository.h"
#include "core/repos/picture_repository.h"
#include "core/repos/records_repository.h"
#include "core/supabase_manager.h"
#include "new_order_sound.h"
#include "notices.h"
#include "platform/platform.h"
#include "printing.h"
#include "supabase/client.h"

#include <QQmlEngine>

namespace tavelo {

namespace {
constexpr const char* kEngineProperty = "_tavelo_context";
} // namespace

// The order matters: m_printing takes *m_notices and m_connectionSettings takes *m_account, so
// those must be declared and built first.
AppContext::AppContext(QObject* parent)
    : QObject(parent), m_notices(new Notices), m_sound(new NewOrderSound),
      m_printing(std::make_unique<Printing>(*m_notices, Platform::clock())), m_account(new Account),
      m_connectionSettings(std::make_unique<ConnectionSettings>(*m_account))
{
}

AppContext::~AppContext() = default;

void AppContext::attachTo(QQmlEngine* engine)
{
    engine->setProperty(kEngineProperty, QVariant::fromValue<QObject*>(this));
}

AppContext* AppContext::of(const QQmlEngine* engine)
{
    // Null for a null engine, an engine without the property, or a property holding some other
    // object.
    return engine ? qobject_cast<AppContext*>(engine->property(kEngineProperty).value<QObject*>()) : nullptr;
}

AppContext& AppContext::required(const QQmlEngine* engine)
{
    AppContext* context = of(engine);
    if (!context)
        qFatal("a view asked for the console's shared objects on an engine never attached to them");
    return *context;
}

Clock& AppContext::clock() const
{
    return Platform::clock();
}

UrlLauncher& AppContext::urlLauncher() const
{
    return Platform::urlLauncher();
}

FilePicker& AppContext::filePicker() const
{
    return Platform::filePicker();
}

NewOrderAlert& AppContext::newOrderAlert() const
{
    return Platform::newOrderAlert();
}

std::shared_ptr<supabase::Client> AppContext::serviceClient()
{
    // A null cached client is refetched too, so a service key configured later is picked up
    // without a new connection.
    if (m_serviceGeneration != SupabaseManager::connectionGeneration() || !m_service) {
        m_service = SupabaseManager::serviceClient();
        m_serviceGeneration = SupabaseManager::connectionGeneration();
    }
    return m_service;
}

std::shared_ptr<supabase::Client> AppContext::writeClient()
{
    if (auto service = serviceClient())
        return service;
    return SupabaseManager::client();
}

std::shared_ptr<supabase::Client> AppContext::readClient()
{
    // The anonymous key alone may read no customer data: the shared client when it carries a
    // signed-in session or no service key is known, else the service key.
    auto shared = SupabaseManager::client();
    if (shared && (shared->hasAccessToken() || !SupabaseManager::hasServiceKey()))
        return shared;
    if (auto service = serviceClient())
        return service;
    // May return null when there is no shared client and no service client.
    return shared;
}

std::shared_ptr<OrderRepository> AppContext::orderRepository()
{
    // Each call makes a fresh repository on the clients of the moment, so one made before a
    // reconnection keeps the old client.
    return std::make_shared<OrderRepository>(writeClient());
}

std::shared_ptr<RecordsRepository> AppContext::recordsRepository()
{
    return std::make_shared<RecordsRepository>(readClient());
}

std::shared_ptr<FoodRepository> AppContext::foodRepository()
{
    return std::make_shared<FoodRepository>(writeClient());
}

std::shared_ptr<OffersRepository> AppContext::offersRepository()
{
    return std::make_shared<OffersRepository>(readClient(), writeClient());
}

std::shared_ptr<PictureRepository> AppContext::pictureRepository()
{
    return std::make_shared<PictureRepository>(writeClient());
}

std::unique_ptr<OrderFeed> AppContext::listenToOrders()
{
    // The reader takes the write client, so the feed uses the service key when one is configured.
    return OrderWatch::listen(std::make_shared<ActiveOrdersReader>(writeClient()));
}

} // namespace tavelo
