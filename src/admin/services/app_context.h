#pragma once

#include <QObject>
#include <memory>

class QQmlEngine;

namespace supabase {
class Client;
}

namespace tavelo {

class Account;
class ActiveOrdersReader;
class Clock;
class ConnectionSettings;
class FilePicker;
class FoodRepository;
class NewOrderAlert;
class NewOrderSound;
class Notices;
class OffersRepository;
class OrderFeed;
class OrderRepository;
class PictureRepository;
class Printing;
class RecordsRepository;
class UrlLauncher;

// What the console's pages share, made once at start-up and owned here: the platform's
// services, the backend's clients and the repositories that work on them, the live order feed,
// and the console-wide services (notices, the chime's setting, printing, the account, the
// connection settings). A page state takes what it needs when it is made and keeps it for its
// life; the views of an engine reach the context it was attached to. Tests give canned
// repositories and feeds by overriding the factories.
class AppContext : public QObject {
    Q_OBJECT
public:
    explicit AppContext(QObject* parent = nullptr);
    ~AppContext() override;

    // The views of this engine work with this context (their page states and singletons ask
    // of() for it).
    void attachTo(QQmlEngine* engine);
    // The context an engine was attached to; null when none was.
    static AppContext* of(const QQmlEngine* engine);
    // The same for what cannot work without it (the views' singletons): an engine never
    // attached is a fault of the program, which stops saying so.
    static AppContext& required(const QQmlEngine* engine);

    // The platform.
    Clock& clock() const;
    UrlLauncher& urlLauncher() const;
    FilePicker& filePicker() const;
    NewOrderAlert& newOrderAlert() const;

    // The backend, on the clients of the connection as it is now: a page makes its own when it
    // is made. Writes and most reads go through the service key where one is configured, else
    // the shared client (which carries the signed-in session); the records and the offers link
    // read through the shared client first.
    virtual std::shared_ptr<OrderRepository> orderRepository();
    virtual std::shared_ptr<RecordsRepository> recordsRepository();
    virtual std::shared_ptr<FoodRepository> foodRepository();
    virtual std::shared_ptr<OffersRepository> offersRepository();
    virtual std::shared_ptr<PictureRepository> pictureRepository();
    // A run of the live feed of active orders (ends at once without a client).
    virtual std::unique_ptr<OrderFeed> listenToOrders();

    // The console-wide services.
    Notices& notices() const { return *m_notices; }
    NewOrderSound& sound() const { return *m_sound; }
    Printing& printing() const { return *m_printing; }
    Account& account() const { return *m_account; }
    ConnectionSettings& connectionSettings() const { return *m_connectionSettings; }

    // The clients themselves: the writes' (service key first) and the reads' (shared first).
    std::shared_ptr<supabase::Client> writeClient();
    std::shared_ptr<supabase::Client> readClient();

private:
    std::shared_ptr<supabase::Client> serviceClient();

    std::unique_ptr<Notices> m_notices;
    std::unique_ptr<NewOrderSound> m_sound;
    std::unique_ptr<Printing> m_printing;
    std::unique_ptr<Account> m_account;
    std::unique_ptr<ConnectionSettings> m_connectionSettings;
    // One service client per connection: made when first needed, anew after a new connection.
    std::shared_ptr<supabase::Client> m_service;
    quint64 m_serviceGeneration = 0;
};

} // namespace tavelo
