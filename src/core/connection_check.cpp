/*
 * Checks a project address and anonymous key step by step and sorts the first problem it meets
 * into a kind. The kinds are: a malformed address or missing key, plain http that the client
 * rejects as insecure, a refused key, a server whose auth settings are not a JSON object, a table
 * read that fails, or a request that throws. When every request answers, the missing tables and
 * the image bucket are collected, and the result is Ok or Incomplete. Each request is a GET with a
 * ten-second timeout.
 */
#include "connection_check.h"

#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "supabase/network.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <memory>

namespace tavelo {

namespace {

constexpr int kTimeoutMs = 10'000;
const QStringList kTables = {QStringLiteral("orders"),        QStringLiteral("order_items"),
                             QStringLiteral("order_records"), QStringLiteral("food_items"),
                             QStringLiteral("offers"),        QStringLiteral("app_settings"),
                             QStringLiteral("staff_members")};
const QString kBucket = QStringLiteral("food-images");

// With withKey false, the request goes out without the client's authorization. This is used for
// the public bucket probe.
QCoro::Task<supabase::HttpResponse> get(const std::shared_ptr<supabase::Client>& client, const QString& path,
                                        bool withKey = true)
{
    supabase::HttpRequest request;
    request.method = "GET";
    request.url = QUrl(client->endpoint(path), QUrl::StrictMode);
    request.timeoutMs = kTimeoutMs;
    if (withKey)
        client->authorize(request);
    co_return co_await supabase::send(std::move(request));
}

QString bodyMessage(const QByteArray& body)
{
    // A body that is not a JSON object gives an empty object and so an empty text. Otherwise the
    // first non-empty value of message, msg or error is returned.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    for (const char* field : {"message", "msg", "error"}) {
        const QString text = o.value(QLatin1String(field)).toString();
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

} // namespace

QCoro::Task<ConnectionCheck> ConnectionCheck::run(QString url, QString anonKey)
{
    ConnectionCheck result;
    url = url.trimmed();
    anonKey = anonKey.trimmed();
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty() || anonKey.isEmpty()) {
        result.kind = InvalidAddress;
        result.detail =
            anonKey.isEmpty() ? QStringLiteral("no key") : QStringLiteral("not an http(s) address");
        co_return result;
    }
    if (!supabase::Client::isSecureUrl(parsed)) {
        result.kind = InsecureAddress;
        result.detail = QStringLiteral("plain http to another computer");
        co_return result;
    }
    const auto client = supabase::Client::create(parsed, anonKey);
    try {
        // Any Supabase project answers its auth settings as a JSON object, with any valid key.
        const supabase::HttpResponse settings = co_await get(client, QStringLiteral("auth/v1/settings"));
        // A 401 or 403 here means the key was refused before any table was read.
        if (settings.status == 401 || settings.status == 403) {
            result.kind = KeyRefused;
            result.detail = QStringLiteral("auth settings: HTTP %1 %2")
                                .arg(settings.status)
                                .arg(bodyMessage(settings.body));
            co_return result;
        }
        // A successful reply whose body is not a JSON object is treated as not this kind of
        // server.
        if (!settings.ok() || !QJsonDocument::fromJson(settings.body).isObject()) {
            result.kind = NotSupabase;
            result.detail = QStringLiteral("auth settings: HTTP %1").arg(settings.status);
            co_return result;
        }
        for (const QString& table : kTables) {
            const supabase::HttpResponse rows =
                co_await get(client, QStringLiteral("rest/v1/%1?select=*&limit=0").arg(table));
            // Each table is read with limit=0, so no rows come back. A missing table is collected
            // and the loop goes on to the next one.
            if (rows.ok())
                continue;
            const supabase::BackendError error = supabase::errorFromResponse(rows);
            if (error.code() == QLatin1String("PGRST205") || error.code() == QLatin1String("42P01")) {
                result.missing << table;
                continue;
            }
            // No read right on a table that exists is the project's choice, not a fault here.
            if (error.code() == QLatin1String("42501"))
                continue;
            // Only a 401 counts as a refused key here. Any other error ends the check as Failed,
            // with the table named.
            if (rows.status == 401) {
                result.kind = KeyRefused;
                result.detail = QStringLiteral("%1: %2").arg(table, error.toString());
                co_return result;
            }
            result.kind = Failed;
            result.detail = QStringLiteral("%1: %2").arg(table, error.toString());
            co_return result;
        }
        // A public bucket answers "Object not found" for a name it does not hold; a missing or
        // private one answers "Bucket not found".
        const supabase::HttpResponse object = co_await get(
            client, QStringLiteral("storage/v1/object/public/%1/.tavelo-connection-check").arg(kBucket),
            false);
        if (!object.ok() &&
            bodyMessage(object.body).contains(QLatin1String("Bucket not found"), Qt::CaseInsensitive))
            result.missing << kBucket;
    } catch (const supabase::BackendError& e) {
        // An error thrown by any request ends the check as Unreachable with its text, even if some
        // tables were already found missing.
        result.kind = Unreachable;
        result.detail = e.toString();
        co_return result;
    }
    // This is reached only when every request answered. Any missing table, or the missing bucket,
    // makes the result Incomplete.
    result.kind = result.missing.isEmpty() ? Ok : Incomplete;
    co_return result;
}

} // namespace tavelo
