/*
 * Calls the sign-in service's REST endpoints for password sign-in, token refresh, user lookup and
 * sign-out. Each public Auth method rejects a null client through required, builds its request
 * with authRequest and sends it through call, which turns every non-2xx answer into a BackendError
 * read by authError. A 2xx body passes through answerObject and then sessionOf or userOf, which
 * throw a "parse" error when tokens or the user id are missing. These requests go through send
 * directly, not Client::sendAuthorized, so a refused token is never renewed and retried here.
 */
#include "auth.h"

#include "client.h"
#include "json.h"
#include "network.h"

#include <QCborMap>
#include <QDateTime>

namespace supabase {

namespace {

// The service answers in the error shape of this API version (code + message) when asked.
const QByteArray kApiVersion = QByteArrayLiteral("2024-01-01");

std::shared_ptr<Client> required(std::shared_ptr<Client> client)
{
    if (!client)
        throw BackendError::notInitialized();
    return client;
}

// bearer: the access token of the call, or empty for the key.
HttpRequest authRequest(const Client& client, const QByteArray& method, const QString& pathAndQuery,
                        const QString& bearer, const QCborMap* body = nullptr)
{
    HttpRequest request;
    request.method = method;
    request.url = QUrl(client.endpoint(QStringLiteral("auth/v1/")) + pathAndQuery, QUrl::StrictMode);
    request.timeoutMs = client.options().requestTimeoutMs;
    request.headers.append({"X-Client-Info", QByteArrayLiteral("tavelo-admin/1.0")});
    request.headers.append({"X-Supabase-Api-Version", kApiVersion});
    // Every non-GET request declares a JSON body, including signOut's POST that sends none; the
    // body is written only when the caller passed one.
    if (method != "GET") {
        request.headers.append({"Content-Type", QByteArrayLiteral("application/json;charset=UTF-8")});
        if (body)
            request.body = json::serialize(*body);
    }
    // Credentials go on last. Sign-in and refresh pass an empty bearer, while user and signOut
    // pass the token they were given.
    client.authorizeWith(request, bearer);
    return request;
}

QString stringField(const QCborMap& map, QLatin1String key)
{
    // Non-string values read as empty, so the numeric code of the older shape (e.g. "code":400
    // beside "error_code":"invalid_credentials") is skipped and the loop below takes error_code.
    const QCborValue value = map.value(key);
    return value.isString() ? value.toString() : QString();
}

// The service has answered errors in three shapes over time:
//   {"code":"invalid_credentials","message":"…"}              (API version 2024-01-01)
//   {"code":400,"error_code":"invalid_credentials","msg":"…"} (before it)
//   {"error":"invalid_grant","error_description":"…"}         (OAuth style, older servers)
// The code is the first text among code, error_code, error; the message the first among
// msg, message, error_description, error.
BackendError authError(const HttpResponse& response)
{
    QCborValue body;
    try {
        // An empty or whitespace-only body, or one the parser rejects, leaves body non-map and
        // falls to the plain-text branch.
        if (!response.body.trimmed().isEmpty())
            body = json::parse(response.body);
    } catch (const BackendError&) {
        body = QCborValue();
    }
    if (!body.isMap()) {
        // The trimmed raw body becomes the message with no code; with no text at all only the
        // status is reported, e.g. "HTTP 502 without a body".
        QString message = QString::fromUtf8(response.body).trimmed();
        if (message.isEmpty())
            message = QStringLiteral("HTTP %1 without a body").arg(response.status);
        return BackendError(response.status, QString(), message);
    }
    const QCborMap map = body.toMap();
    QString code;
    for (const QLatin1String key :
         {QLatin1String("code"), QLatin1String("error_code"), QLatin1String("error")}) {
        code = stringField(map, key);
        if (!code.isEmpty())
            break;
    }
    QString message;
    // error is last in both lists, so an OAuth-style answer with only {"error":"invalid_grant"}
    // gets that text as both code and message.
    for (const QLatin1String key : {QLatin1String("msg"), QLatin1String("message"),
                                    QLatin1String("error_description"), QLatin1String("error")}) {
        message = stringField(map, key);
        if (!message.isEmpty())
            break;
    }
    if (message.isEmpty())
        message = QStringLiteral("HTTP %1 without an error message").arg(response.status);
    return BackendError(response.status, code, message);
}

// Parses a 2xx answer. Its body carries tokens: an unreadable one is never quoted.
QCborMap answerObject(const HttpResponse& response)
{
    QCborValue value;
    try {
        value = json::parse(response.body);
    } catch (const BackendError&) {
        value = QCborValue();
    }
    // Unparsable text and valid JSON that is not an object both end in this fixed message,
    // carrying the answer's status.
    if (!value.isMap())
        throw BackendError(response.status, QStringLiteral("parse"),
                           QStringLiteral("The sign-in service's answer is not a JSON object"));
    return value.toMap();
}

AuthUser userOf(const QCborMap& map)
{
    return AuthUser{stringField(map, QLatin1String("id")), stringField(map, QLatin1String("email"))};
}

AuthSession sessionOf(const HttpResponse& response)
{
    const QCborMap map = answerObject(response);
    AuthSession session;
    session.accessToken = stringField(map, QLatin1String("access_token"));
    session.refreshToken = stringField(map, QLatin1String("refresh_token"));
    // A missing or non-numeric expires_in reads as 0, which fails the check below even when
    // expires_at is present.
    const qint64 expiresIn = map.value(QLatin1String("expires_in")).toInteger();
    session.expiresAt = map.value(QLatin1String("expires_at")).toInteger();
    // expires_at wins when sent; otherwise it is derived from now, e.g. expires_in 3600 at epoch
    // second 1000 gives 4600.
    if (session.expiresAt <= 0 && expiresIn > 0)
        session.expiresAt = QDateTime::currentSecsSinceEpoch() + expiresIn;
    // A missing or non-object user reads as an empty map, so its id is empty and the check below
    // throws.
    session.user = userOf(map.value(QLatin1String("user")).toMap());
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || expiresIn <= 0 ||
        session.user.id.isEmpty())
        throw BackendError(response.status, QStringLiteral("parse"),
                           QStringLiteral("The sign-in service answered without a session or user"));
    return session;
}

QCoro::Task<HttpResponse> call(HttpRequest request)
{
    HttpResponse response = co_await send(std::move(request));
    if (!response.ok())
        throw authError(response);
    co_return response;
}

} // namespace

QCoro::Task<AuthSession> Auth::signInWithPassword(std::shared_ptr<Client> client, QString email,
                                                  QString password)
{
    client = required(std::move(client));
    const QCborMap body{{QStringLiteral("email"), email},
                        {QStringLiteral("password"), password},
                        {QStringLiteral("gotrue_meta_security"), QCborMap()}};
    const HttpResponse response = co_await call(
        authRequest(*client, "POST", QStringLiteral("token?grant_type=password"), QString(), &body));
    co_return sessionOf(response);
}

QCoro::Task<AuthSession> Auth::refreshSession(std::shared_ptr<Client> client, QString refreshToken)
{
    client = required(std::move(client));
    const QCborMap body{{QStringLiteral("refresh_token"), refreshToken}};
    const HttpResponse response = co_await call(
        authRequest(*client, "POST", QStringLiteral("token?grant_type=refresh_token"), QString(), &body));
    co_return sessionOf(response);
}

QCoro::Task<AuthUser> Auth::user(std::shared_ptr<Client> client, QString accessToken)
{
    client = required(std::move(client));
    const HttpResponse response =
        co_await call(authRequest(*client, "GET", QStringLiteral("user"), accessToken));
    const QCborMap map = answerObject(response);
    // Some versions wrap the user in {"user": …}.
    const QCborValue wrapped = map.value(QLatin1String("user"));
    // The user may be the answer itself or nested under user; either way an empty id is a parse
    // error.
    const AuthUser user = userOf(wrapped.isMap() ? wrapped.toMap() : map);
    if (user.id.isEmpty())
        throw BackendError(response.status, QStringLiteral("parse"),
                           QStringLiteral("The sign-in service answered without a user"));
    co_return user;
}

// The answer body is ignored. Any non-2xx, including the already-ended cases the header lists,
// reaches the caller as a BackendError; nothing here turns them into success.
QCoro::Task<void> Auth::signOut(std::shared_ptr<Client> client, QString accessToken)
{
    client = required(std::move(client));
    // Every session of the user ends, the default scope of the official clients.
    co_await call(authRequest(*client, "POST", QStringLiteral("logout?scope=global"), accessToken));
}

} // namespace supabase
