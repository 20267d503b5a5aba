#include "client.h"

#include "realtime_channel.h"
#include "realtime_socket.h"
#include "timer_source.h"

namespace supabase {

std::shared_ptr<Client> Client::create(const QUrl& url, const QString& key, ClientOptions options)
{
    return std::shared_ptr<Client>(new Client(url, key, options));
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
    }
    return m_realtime;
}

RealtimeChannel* Client::channel(const QString& name)
{
    return realtime()->channel(QLatin1String("realtime:") + name);
}

void Client::authorize(HttpRequest& request) const
{
    const QByteArray key = m_key.toUtf8();
    request.headers.append({QByteArrayLiteral("apikey"), key});
    request.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key});
}

QString Client::endpoint(const QString& service) const
{
    QString base = m_url.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + u'/' + service;
}

} // namespace supabase
