/*
 * Answers the test-only admin routes used to inject faults. handle first runs refusal, which
 * admits only a loopback peer whose apikey verifies with the service_role role. It then picks a
 * branch by sub-path and method. Fault requests are checked and recorded in the shared
 * FaultRegistry, while the realtime routes call the two functions given to the constructor and
 * report the counts they return. Each branch calls the responder once.
 */
#include "admin_service.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lb {

namespace {

// Every error shares one compact JSON shape, {"message": text}.
HttpResponse message(int status, const QString& text)
{
    return HttpResponse::json(
        status, QJsonDocument(QJsonObject{{QStringLiteral("message"), text}}).toJson(QJsonDocument::Compact));
}

} // namespace

AdminService::AdminService(const KeyStore& keys, FaultRegistry& faults, std::function<int()> dropRealtime,
                           std::function<int(const QString&)> closeTopic, QObject* parent)
    : QObject(parent), m_keys(keys), m_faults(faults), m_dropRealtime(std::move(dropRealtime)),
      m_closeTopic(std::move(closeTopic))
{
}

std::optional<HttpResponse> AdminService::refusal(const HttpRequest& req) const
{
    // This is checked before the key, so a remote peer gets 403 even when it sends a valid service
    // key.
    if (!req.peer.isLoopback())
        return message(403, QStringLiteral("the admin route answers loopback clients only"));
    const TokenCheck check = m_keys.verify(req.header("apikey"));
    // A token that verifies but carries any other role gets 401, the same as a missing or bad one.
    if (!check.ok() || check.role != QLatin1String("service_role"))
        return message(401, QStringLiteral("the admin route needs the service key in the apikey header"));
    return std::nullopt;
}

void AdminService::handle(const HttpRequest& req, const QByteArray& subPath, const Responder& respond)
{
    if (auto refused = refusal(req))
        return respond(*refused);

    const QByteArray& m = req.method;
    if (subPath == "faults" && m == "GET")
        return respond(
            HttpResponse::json(200, QJsonDocument(m_faults.describe()).toJson(QJsonDocument::Compact)));
    // DELETE on faults clears both kinds, and the two routes below each clear one kind. All three
    // answer 204 with no body.
    if (subPath == "faults" && m == "DELETE") {
        m_faults.clearRest();
        m_faults.clearStorage();
        return respond(HttpResponse{204, {}, {}});
    }
    if (subPath == "faults/rest" && m == "DELETE") {
        m_faults.clearRest();
        return respond(HttpResponse{204, {}, {}});
    }
    if (subPath == "faults/storage" && m == "DELETE") {
        m_faults.clearStorage();
        return respond(HttpResponse{204, {}, {}});
    }
    if ((subPath == "faults/rest" || subPath == "faults/storage") && m == "POST") {
        QJsonParseError err{};
        // An empty body is read as {}. For storage that refuses uploads with no count; for REST it
        // fails the delay/status check below.
        const QJsonDocument doc =
            QJsonDocument::fromJson(req.body.isEmpty() ? QByteArray("{}") : req.body, &err);
        if (!doc.isObject())
            return respond(message(400, QStringLiteral("body must be a JSON object")));
        const QJsonObject o = doc.object();
        const QJsonValue count = o.value(QStringLiteral("count"));
        // count is optional, but when present it must be a number of at least 1, so 0 or "3" gets
        // 400.
        if (!count.isUndefined() && !count.isNull() && (!count.isDouble() || count.toInt() < 1))
            return respond(message(400, QStringLiteral("count must be a positive number")));
        // When count is absent or null, -1 is passed on as the remaining count.
        const int remaining = count.isDouble() ? count.toInt() : -1;
        if (subPath == "faults/storage") {
            // delay_ms holds uploads; with "refuse": true as well they are refused after it.
            const QJsonValue delay = o.value(QStringLiteral("delay_ms"));
            // With no delay_ms, the storage fault is a refusal alone, and any refuse field is
            // ignored.
            if (delay.isUndefined()) {
                m_faults.refuseUploads(remaining);
                return respond(HttpResponse::json(201, QByteArrayLiteral("{}")));
            }
            const int delayMs = delay.toInt(-1);
            // Here a string, 0 or a value above 600000 is refused; the REST branch below accepts
            // 0.
            if (!delay.isDouble() || delayMs < 1 || delayMs > 600'000)
                return respond(message(400, QStringLiteral("delay_ms must be between 1 and 600000")));
            m_faults.delayUploads(remaining, delayMs);
            // The delay and the refusal are registered separately, each with the same remaining
            // count.
            if (o.value(QStringLiteral("refuse")).toBool(false))
                m_faults.refuseUploads(remaining);
            return respond(HttpResponse::json(201, QByteArrayLiteral("{}")));
        }
        RestFault f;
        f.table = o.value(QStringLiteral("table")).toString();
        // The method is upper-cased, so "get" matches GET. A missing table or method reads as an
        // empty string.
        f.method = o.value(QStringLiteral("method")).toString().toUpper().toLatin1();
        // toInt(0) gives 0 for a missing or non-number value, so "delay_ms": "50" is taken as no
        // delay.
        f.delayMs = o.value(QStringLiteral("delay_ms")).toInt(0);
        f.status = o.value(QStringLiteral("status")).toInt(0);
        f.code = o.value(QStringLiteral("code")).toString().toUtf8();
        f.message = o.value(QStringLiteral("message")).toString();
        f.remaining = remaining;
        if (f.delayMs < 0 || f.delayMs > 600'000)
            return respond(message(400, QStringLiteral("delay_ms must be between 0 and 600000")));
        // 0 means no status; any other value must lie in 400–599, so 302 is refused.
        if (f.status != 0 && (f.status < 400 || f.status > 599))
            return respond(message(400, QStringLiteral("status must be an HTTP error status (400-599)")));
        // A fault needs at least one effect: {"table":"orders"} alone gets 400.
        if (f.delayMs == 0 && f.status == 0)
            return respond(message(400, QStringLiteral("give delay_ms, status or both")));
        // The registry's id goes back to the caller as {"id": n} with status 201.
        const int id = m_faults.addRest(f);
        return respond(HttpResponse::json(
            201, QJsonDocument(QJsonObject{{QStringLiteral("id"), id}}).toJson(QJsonDocument::Compact)));
    }
    if (subPath == "realtime/drop" && m == "POST") {
        const int n = m_dropRealtime();
        return respond(HttpResponse::json(
            200, QJsonDocument(QJsonObject{{QStringLiteral("dropped"), n}}).toJson(QJsonDocument::Compact)));
    }
    if (subPath == "realtime/close" && m == "POST") {
        // A body that is not a JSON object becomes an empty object here, so it fails the topic
        // check rather than producing a parse error.
        const QJsonObject o = QJsonDocument::fromJson(req.body).object();
        const QString topic = o.value(QStringLiteral("topic")).toString();
        // "realtime:public:orders" passes, while a bare "orders" gets 400.
        if (!topic.startsWith(QLatin1String("realtime:")))
            return respond(message(400, QStringLiteral("topic must be a realtime:… topic")));
        const int n = m_closeTopic(topic);
        return respond(HttpResponse::json(
            200, QJsonDocument(QJsonObject{{QStringLiteral("closed"), n}}).toJson(QJsonDocument::Compact)));
    }
    // Any other pairing of path and method, such as GET on faults/rest, falls through to 404.
    return respond(message(404, QStringLiteral("unknown admin route")));
}

} // namespace lb
