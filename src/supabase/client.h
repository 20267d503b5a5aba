#pragma once

#include "postgrest_query.h"
#include "storage_bucket.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

namespace supabase {

class RealtimeChannel;
class RealtimeSocket;
class TimerSource;

struct ClientOptions {
    int requestTimeoutMs = 30000;  // transfer timeout of every REST and Storage request
    TimerSource* timers = nullptr; // realtime timers; null = real Qt timers
};

// A connection to one project with one key. Holds no connection of its own for REST and
// Storage (they go through the shared network manager); owns one Realtime socket, opened
// when the first channel subscribes. Always held in a shared_ptr: queries and channels keep
// their client alive while they run.
class Client : public QObject, public std::enable_shared_from_this<Client> {
    Q_OBJECT
public:
    // url: the project's base URL (http or https, no trailing path needed).
    static std::shared_ptr<Client> create(const QUrl& url, const QString& key, ClientOptions options = {});
    ~Client() override;

    QUrl url() const { return m_url; }
    const ClientOptions& options() const { return m_options; }

    // REST: client->from("orders").select("*, order_items(*)").neq("status", "completed")
    PostgrestQuery from(const QString& table);
    // A database function over REST: client->rpc("complete_order", {{"p_order_id", id}}).execute()
    PostgrestQuery rpc(const QString& function, const QCborMap& arguments = {});

    // Storage bucket handle (value type, no request until used).
    StorageBucket storage(const QString& bucket);

    // Realtime. The channel belongs to this client; "realtime:" is prefixed to the topic.
    // Every call makes a new channel object, also for a name already in use.
    RealtimeChannel* channel(const QString& name);
    RealtimeSocket* realtime();

    // Adds apikey and Authorization to a request of this client. The key never leaves
    // through any other path (no getter, no log).
    void authorize(HttpRequest& request) const;

    // "{url}/{service}" fully encoded, e.g. endpoint("rest/v1") for the REST root.
    QString endpoint(const QString& service) const;

private:
    Client(const QUrl& url, const QString& key, ClientOptions options);
    QUrl m_url;
    QString m_key;
    ClientOptions m_options;
    RealtimeSocket* m_realtime = nullptr;
};

} // namespace supabase
