#pragma once

#include "postgrest_query.h"
#include "storage_bucket.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace supabase {

class RealtimeChannel;
class RealtimeSocket;
class TimerSource;

struct ClientOptions {
    int requestTimeoutMs = 30000;  // transfer timeout of every REST and Storage request
    TimerSource* timers = nullptr; // realtime timers; null = real Qt timers
};

// A connection to one project with one key, and optionally a signed-in user's access token.
// Holds no connection of its own for REST and Storage (they go through the shared network
// manager); owns one Realtime socket, opened when the first channel subscribes, closed when the
// client goes. Always held in a shared_ptr: queries keep their client alive while they run.
class Client : public QObject, public std::enable_shared_from_this<Client> {
    Q_OBJECT
public:
    // url: the project's base URL (https; http only for this computer, see isSecureUrl; no
    // trailing path needed). Throws BackendError (code "insecure_url") for plain http elsewhere.
    static std::shared_ptr<Client> create(const QUrl& url, const QString& key, ClientOptions options = {});
    // Keys, passwords and tokens may travel to this address: https, or plain http to this
    // computer (localhost, 127.0.0.0/8, ::1), where nothing crosses a network.
    static bool isSecureUrl(const QUrl& url);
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

    // The signed-in user's access token, sent as the bearer of every REST and Storage request
    // (the key stays the apikey) and given to Realtime: joins carry it, joined channels get it
    // pushed when it changes. Empty: back to the key alone.
    void setAccessToken(const QString& token);
    bool hasAccessToken() const { return !m_accessToken.isEmpty(); }

    // Called when a REST or Storage request that carried an access token is refused because of
    // that token (expired, revoked, malformed). Concurrent refusals share one call. When it
    // gives true (having set a new token), the request is sent once more with the new token;
    // otherwise, or when it throws, the caller gets the refusal. It must not itself make REST
    // or Storage requests through this client.
    void setTokenRenewal(std::function<QCoro::Task<bool>()> renew);

    // Adds apikey and Authorization (the access token, or the key without one) to a request.
    // The key and the token never leave through any other path (no getter, no log).
    void authorize(HttpRequest& request) const;
    // The same with a bearer of the caller's choice; an empty bearer means the key. Auth's
    // calls use it: they send the key, or the token they were given, whatever this client holds.
    void authorizeWith(HttpRequest& request, const QString& bearer) const;

    // Sends a REST or Storage request of this client with its credentials, renewing the access
    // token and sending once more when the token was refused (see setTokenRenewal). Any HTTP
    // answer is returned for the caller to map; failures without one throw as send() does.
    static QCoro::Task<HttpResponse> sendAuthorized(std::shared_ptr<Client> client, HttpRequest request);

    // "{url}/{service}" fully encoded, e.g. endpoint("rest/v1") for the REST root.
    QString endpoint(const QString& service) const;

private:
    Client(const QUrl& url, const QString& key, ClientOptions options);
    struct Renewal;
    QCoro::Task<bool> renewAfterRefusal(QString refusedToken);
    QString realtimeToken() const;

    QUrl m_url;
    QString m_key;
    QString m_accessToken;
    ClientOptions m_options;
    RealtimeSocket* m_realtime = nullptr;
    std::function<QCoro::Task<bool>()> m_renew;
    std::shared_ptr<Renewal> m_renewal; // the renewal in flight, if any
};

} // namespace supabase
