#include "client.h"

#include "realtime_channel.h"
#include "realtime_socket.h"
#include "timer_source.h"

#include <QHostAddress>
#include <coroutine>
#include <vector>

namespace supabase {

// One renewal of the access token, awaited by every request refused meanwhile.
struct Client::Renewal {
    bool done = false;
    bool renewed = false;
    std::vector<std::coroutine_handle<>> waiting;

    struct Awaiter {
        Renewal* renewal;
        bool await_ready() const noexcept { return renewal->done; }
        void await_suspend(std::coroutine_handle<> handle) { renewal->waiting.push_back(handle); }
        bool await_resume() const noexcept { return renewal->renewed; }
    };
};

namespace {

// Whether a refusal is about the access token rather than about what was asked. PostgREST
// answers 401 PGRST301/PGRST303 ("JWT expired", "JWSError …"); Storage puts 401/403 in its
// 400 body with the verifier's message ("jwt expired", "jwt malformed") or code InvalidJWT.
bool refusedForToken(const HttpResponse& response)
{
    if (response.ok())
        return false;
    const BackendError error = errorFromResponse(response);
    if (error.code() == QLatin1String("PGRST301") || error.code() == QLatin1String("PGRST303") ||
        error.code() == QLatin1String("InvalidJWT"))
        return true;
    return (error.status() == 401 || error.status() == 403) &&
           error.message().contains(QLatin1String("jwt"), Qt::CaseInsensitive);
}

} // namespace

std::shared_ptr<Client> Client::create(const QUrl& url, const QString& key, ClientOptions options)
{
    if (!isSecureUrl(url))
        throw BackendError(0, QStringLiteral("insecure_url"),
                           QStringLiteral("Plain http is allowed only for this computer; the project "
                                          "address must start with https://"));
    return std::shared_ptr<Client>(new Client(url, key, options));
}

bool Client::isSecureUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

Client::Client(const QUrl& url, const QString& key, ClientOptions options)
    : m_url(url), m_key(key), m_options(options)
{
}

Client::~Client() = default;

PostgrestQuery Client::from(const QString& table)
{
    return PostgrestQuery(shared_from_this(), table);
}

PostgrestQuery Client::rpc(const QString& function, const QCborMap& arguments)
{
    return PostgrestQuery(shared_from_this(), function).call(arguments);
}

StorageBucket Client::storage(const QString& bucket)
{
    return StorageBucket(shared_from_this(), bucket);
}

RealtimeSocket* Client::realtime()
{
    if (!m_realtime) {
        QUrl ws = m_url;
        ws.setScheme(m_url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
        QString path = ws.path();
        while (path.endsWith(u'/'))
            path.chop(1);
        ws.setPath(path + QLatin1String("/realtime/v1/websocket"));
        ws.setQuery(QLatin1String("apikey=") + QString::fromLatin1(encodeComponent(m_key)) +
                        QLatin1String("&vsn=2.0.0"),
                    QUrl::StrictMode);
        ws.setFragment(QString());
        m_realtime =
            new RealtimeSocket(ws, m_options.timers ? m_options.timers : TimerSource::system(), this);
        m_realtime->setAccessToken(realtimeToken());
    }
    return m_realtime;
}

RealtimeChannel* Client::channel(const QString& name)
{
    return realtime()->channel(QLatin1String("realtime:") + name);
}

// Realtime falls back to the key, as the hosted SDK does: a join always names whose
// claims apply.
QString Client::realtimeToken() const
{
    return m_accessToken.isEmpty() ? m_key : m_accessToken;
}

void Client::setAccessToken(const QString& token)
{
    m_accessToken = token;
    if (m_realtime)
        m_realtime->setAccessToken(realtimeToken());
}

void Client::setTokenRenewal(std::function<QCoro::Task<bool>()> renew)
{
    m_renew = std::move(renew);
}

void Client::authorize(HttpRequest& request) const
{
    authorizeWith(request, m_accessToken);
}

void Client::authorizeWith(HttpRequest& request, const QString& bearer) const
{
    request.headers.append({QByteArrayLiteral("apikey"), m_key.toUtf8()});
    request.headers.append({QByteArrayLiteral("Authorization"),
                            QByteArrayLiteral("Bearer ") + (bearer.isEmpty() ? m_key : bearer).toUtf8()});
}

QCoro::Task<HttpResponse> Client::sendAuthorized(std::shared_ptr<Client> client, HttpRequest request)
{
    const QString tokenSent = client->m_accessToken;
    HttpRequest first = request;
    client->authorize(first);
    HttpResponse response = co_await send(std::move(first));
    if (tokenSent.isEmpty() || !client->m_renew || !refusedForToken(response))
        co_return response;
    const bool renewed = co_await client->renewAfterRefusal(tokenSent);
    if (!renewed)
        co_return response;
    client->authorize(request);
    co_return co_await send(std::move(request));
}

QCoro::Task<bool> Client::renewAfterRefusal(QString refusedToken)
{
    // Renewed while this request was under way: the new token gets its turn.
    if (m_accessToken != refusedToken)
        co_return !m_accessToken.isEmpty();
    if (m_renewal) {
        // Named, not a temporary: GCC 12 can destroy a co_await operand temporary twice.
        const std::shared_ptr<Renewal> inFlight = m_renewal;
        Renewal::Awaiter awaiter{inFlight.get()};
        const bool renewed = co_await awaiter;
        co_return renewed;
    }

    auto renewal = std::make_shared<Renewal>();
    m_renewal = renewal;
    const auto renew = m_renew; // the call may replace it; its task still needs its captures
    bool renewed = false;
    try {
        renewed = co_await renew();
    } catch (...) {
        renewed = false; // the caller gets the refusal it had
    }
    if (m_renewal == renewal)
        m_renewal.reset();
    renewal->done = true;
    renewal->renewed = renewed && !m_accessToken.isEmpty();
    const auto waiting = std::move(renewal->waiting);
    for (std::coroutine_handle<> handle : waiting)
        handle.resume(); // each runs on until its second try awaits the network
    co_return renewal->renewed;
}

QString Client::endpoint(const QString& service) const
{
    QString base = m_url.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + u'/' + service;
}

} // namespace supabase
