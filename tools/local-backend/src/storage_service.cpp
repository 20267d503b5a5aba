/*
 * Routes storage requests to bucket listing, object upload, download and removal, and answers each
 * one through a Responder callback. handle splits the sub-path and authenticates the request
 * against the key store. Public downloads skip this and run as service_role. handle then passes
 * the chosen work to onWorker, which runs it on a pooled database connection and queues the
 * response back to this object's thread. Before uploads reach the worker, the fault registry may
 * delay them on a timer or refuse them. StorageCore does the storing; this code turns its results
 * and StorageError values into HTTP responses.
 */
#include "storage_service.h"

#include "auth.h"
#include "multipart.h"
#include "raw_json.h"

#include <QLocale>
#include <QTimer>

namespace lb {

namespace {

HttpResponse storageError(const StorageError& e)
{
    // Status and body both come from the error value, so every storage failure keeps one JSON
    // shape.
    return HttpResponse::json(e.httpStatus, e.body());
}

StorageError tokenError(const TokenCheck& check)
{
    // Each named token problem gets its own message, and every other problem falls to "jwt
    // malformed"; authError handles Missing before this switch is reached.
    switch (check.problem) {
    case TokenProblem::Expired:
        return StorageError::accessDenied(QStringLiteral("jwt expired"));
    case TokenProblem::BadSignature:
        return StorageError::accessDenied(QStringLiteral("invalid signature"));
    case TokenProblem::UnknownRole:
        return StorageError::accessDenied(QStringLiteral("jwt role is not known"));
    default:
        return StorageError::accessDenied(QStringLiteral("jwt malformed"));
    }
}

// A request without an apikey never reaches the storage service: the gateway answers it. A
// bad key or token is the service's own refusal.
HttpResponse authError(const TokenCheck& check)
{
    if (check.problem == TokenProblem::Missing)
        return noApiKeyResponse();
    return storageError(tokenError(check));
}

HttpResponse routeNotFound(const HttpRequest& req)
{
    // The message echoes method and path, e.g. method PATCH on path /storage/v1/bucket gives
    // "Route PATCH:/storage/v1/bucket not found".
    return HttpResponse::json(
        404, "{\"statusCode\":404,\"error\":\"Not Found\",\"message\":" +
                 jsonString(QStringLiteral("Route %1:%2 not found")
                                .arg(QString::fromLatin1(req.method), QString::fromUtf8(req.path))) +
                 "}");
}

QByteArray httpDate(const QDateTime& t)
{
    // The C locale keeps day and month names in English whatever the system locale is, and the UTC
    // conversion makes the literal GMT suffix true.
    return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

} // namespace

StorageService::StorageService(const KeyStore& keys, PgPool& pool, StorageCore& core, FaultRegistry& faults,
                               QObject* parent)
    : QObject(parent), m_keys(keys), m_pool(pool), m_core(core), m_faults(faults)
{
}

template <typename Work> void StorageService::onWorker(Work work, Responder respond)
{
    // The connection may be on another thread; respond is only called later, from this object's
    // event loop, through the queued invoke. Both lambdas capture this, so the service must
    // outlive any work it has submitted.
    m_pool.submit([this, work = std::move(work), respond = std::move(respond)](PgConn& conn) {
        HttpResponse response = work(conn);
        QMetaObject::invokeMethod(
            this, [respond, response = std::move(response)] { respond(response); }, Qt::QueuedConnection);
    });
}

std::optional<HttpResponse> StorageService::refusal(const HttpRequest& head) const
{
    // Only credentials are checked here, not the route; nullopt lets the request go on.
    const TokenCheck auth = authenticate(m_keys, head);
    if (!auth.ok())
        return authError(auth);
    return std::nullopt;
}

void StorageService::handle(HttpRequest&& req, const QByteArray& subPath, Responder respond)
{
    // subPath: "object/public/{bucket}/{key}", "object/{bucket}/{key}", "bucket[/{id}]" ...
    QList<QByteArray> segments = subPath.split('/');
    if (segments.isEmpty())
        return respond(routeNotFound(req));
    // The first segment picks the area; an empty subPath gives an empty area, which matches no
    // branch and ends in a 404.
    const QByteArray area = segments.takeFirst();
    // HEAD is routed exactly like GET.
    const bool read = req.method == "GET" || req.method == "HEAD";

    // The public and authenticated forms exist only for reads; a POST to object/public/b/k falls
    // through and treats "public" as the bucket name.
    if (area == "object" && !segments.isEmpty() && read &&
        (segments.first() == "public" || segments.first() == "authenticated")) {
        const bool publicRoute = segments.takeFirst() == "public";
        // Needs a bucket and at least one key segment, so object/public/avatars alone is a 404.
        if (segments.size() < 2)
            return respond(routeNotFound(req));
        const QString bucket = QString::fromUtf8(percentDecode(segments.takeFirst(), false));
        // The remaining segments are joined back with '/', so object/public/avatars/u1/a.png gives
        // bucket "avatars" and key "u1/a.png".
        const QString key = QString::fromUtf8(percentDecode(segments.join('/'), false));
        // Public objects need no key at all: the service reads them with its own rights.
        if (publicRoute)
            return download(req, QStringLiteral("service_role"), {}, bucket, key, true, std::move(respond));
        const TokenCheck auth = authenticate(m_keys, req);
        if (!auth.ok())
            return respond(authError(auth));
        return download(req, auth.role, auth.claims, bucket, key, false, std::move(respond));
    }

    // The token is checked once for every other route, but a failure is reported only after the
    // route is known, so an unknown route gets a 404 even without a key.
    const TokenCheck auth = authenticate(m_keys, req);
    if (area == "bucket" && read) {
        if (!auth.ok())
            return respond(authError(auth));
        // The optional id comes from the second segment; any further segments are ignored, and no
        // id passes an empty string.
        const QString id =
            segments.isEmpty() ? QString() : QString::fromUtf8(percentDecode(segments.first(), false));
        return onWorker(
            [this, auth, id](PgConn& conn) {
                auto result = m_core.listBuckets(conn, auth.role, auth.claims, id);
                if (auto* e = std::get_if<StorageError>(&result))
                    return storageError(*e);
                return HttpResponse::json(200, std::get<QByteArray>(result));
            },
            std::move(respond));
    }
    // The object area needs at least a bucket segment.
    if (area != "object" || segments.isEmpty())
        return respond(routeNotFound(req));
    if (!auth.ok())
        return respond(authError(auth));
    // After this, segments holds only key parts; if it is empty there is no key, which makes
    // DELETE object/avatars a bulk delete.
    const QString bucket = QString::fromUtf8(percentDecode(segments.takeFirst(), false));
    const QString key = QString::fromUtf8(percentDecode(segments.join('/'), false));

    if (req.method == "POST" || req.method == "PUT") {
        if (segments.isEmpty())
            return respond(routeNotFound(req));
        // POST creates (overwrites only with x-upsert: true); PUT replaces.
        const bool upsert = req.method == "PUT" || req.header("x-upsert").trimmed().toLower() == "true";
        return upload(std::move(req), auth, bucket, key, upsert, std::move(respond));
    }
    // A read without a key is not handled here and ends in the 404 at the bottom.
    if (read && !segments.isEmpty())
        return download(req, auth.role, auth.claims, bucket, key, false, std::move(respond));
    if (req.method == "DELETE") {
        QStringList keys;
        if (!segments.isEmpty()) {
            keys << key;
        } else {
            // A bulk delete needs an object body with a prefixes array; the scalar text of each
            // element becomes one key.
            const auto body = parseRawJson(req.body);
            const RawJson* prefixes = body && body->isObject() ? body->member(u"prefixes") : nullptr;
            if (!prefixes || !prefixes->isArray())
                return respond(storageError(
                    StorageError{400, "400", "InvalidRequest", QStringLiteral("Bad Request"),
                                 QStringLiteral("body must have required property 'prefixes'")}));
            for (const RawJson& p : prefixes->elements)
                keys << p.scalarText();
        }
        // A single-key delete reports NoSuchKey when core returned exactly "[]", meaning nothing
        // was removed; a bulk delete returns the rows as they are, even when empty.
        const bool single = !segments.isEmpty();
        return onWorker(
            [this, auth, bucket, keys, single](PgConn& conn) {
                auto result = m_core.remove(conn, auth.role, auth.claims, bucket, keys);
                if (auto* e = std::get_if<StorageError>(&result))
                    return storageError(*e);
                const QByteArray rows = std::get<QByteArray>(result);
                if (single) {
                    if (rows == "[]")
                        return storageError(StorageError::noSuchKey());
                    return HttpResponse::json(200,
                                              QByteArrayLiteral("{\"message\":\"Successfully deleted\"}"));
                }
                return HttpResponse::json(200, rows);
            },
            std::move(respond));
    }
    return respond(routeNotFound(req));
}

void StorageService::upload(HttpRequest&& req, const TokenCheck& auth, const QString& bucket,
                            const QString& key, bool upsert, Responder respond)
{
    // The key is checked before any delay or fault, so a bad key is refused at once.
    if (auto e = StorageCore::checkKey(key))
        return respond(storageError(*e));
    if (const int delayMs = m_faults.takeUploadDelay(); delayMs > 0) {
        // Held, as a slow network would hold it, so tests can watch an upload in flight.
        auto held = std::make_shared<HttpRequest>(std::move(req));
        QTimer::singleShot(delayMs, this, [this, held, auth, bucket, key, upsert, respond]() mutable {
            uploadNow(std::move(*held), auth, bucket, key, upsert, std::move(respond));
        });
        return;
    }
    uploadNow(std::move(req), auth, bucket, key, upsert, std::move(respond));
}

void StorageService::uploadNow(HttpRequest&& req, const TokenCheck& auth, const QString& bucket,
                               const QString& key, bool upsert, Responder respond)
{
    // The refusal fault is checked when the upload actually starts, after any delay.
    if (m_faults.takeStorageRefusal())
        return respond(
            storageError(StorageError::internal(QStringLiteral("Upload refused (fault injection)"))));

    onWorker(
        [this, req = std::move(req), auth, bucket, key, upsert](PgConn& conn) {
            QByteArray data, mimetype, cacheControl;
            const QByteArray contentType = req.header("content-type");
            // A non-empty boundary selects the multipart path; anything else stores the raw body.
            const QByteArray boundary = multipartBoundary(contentType);
            if (!boundary.isEmpty()) {
                const auto parts = parseMultipart(req.body, boundary);
                if (!parts)
                    return storageError(StorageError{400, "400", "InvalidRequest",
                                                     QStringLiteral("Bad Request"),
                                                     QStringLiteral("Malformed multipart body")});
                // The first file part, whatever its name; only fields before it count.
                QByteArray cacheField, typeField;
                const MultipartPart* file = nullptr;
                for (const auto& p : *parts) {
                    if (p.isFile) {
                        file = &p;
                        break;
                    }
                    if (p.name == "cacheControl")
                        cacheField = p.data;
                    else if (p.name == "contentType")
                        typeField = p.data;
                }
                if (!file)
                    return storageError(StorageError{400, "400", "InvalidRequest",
                                                     QStringLiteral("Bad Request"),
                                                     QStringLiteral("No file provided")});
                data = file->data;
                // The contentType field wins, then the file part's own type, then
                // application/octet-stream.
                mimetype = !typeField.isEmpty()           ? typeField
                           : !file->contentType.isEmpty() ? file->contentType
                                                          : QByteArray("application/octet-stream");
                // The field is prefixed as given, e.g. "3600" gives "max-age=3600"; without the
                // field the object gets "no-cache".
                cacheControl = cacheField.isEmpty() ? QByteArray("no-cache") : "max-age=" + cacheField;
            } else {
                data = req.body;
                // A raw upload stores the request's Content-Type and Cache-Control headers
                // unchanged, with the same defaults as multipart.
                mimetype = contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType;
                cacheControl = req.header("cache-control");
                if (cacheControl.isEmpty())
                    cacheControl = "no-cache";
            }
            // Both are answered back as response headers on every download.
            if (!isSafeHeaderText(mimetype) || !isSafeHeaderText(cacheControl))
                return storageError(StorageError{400, "400", "InvalidRequest", QStringLiteral("Bad Request"),
                                                 QStringLiteral("contentType and cacheControl must not "
                                                                "contain control characters")});
            // upsert goes to core, which decides whether an existing object may be replaced.
            auto result =
                m_core.put(conn, auth.role, auth.claims, bucket, key, data, mimetype, cacheControl, upsert);
            if (auto* e = std::get_if<StorageError>(&result))
                return storageError(*e);
            const StoredObject& o = std::get<StoredObject>(result);
            // Key is bucket and name joined, e.g. bucket avatars and name u1/a.png give
            // "avatars/u1/a.png".
            return HttpResponse::json(200, "{\"Id\":" + jsonString(o.id) +
                                               ",\"Key\":" + jsonString(o.bucket + u'/' + o.name) + "}");
        },
        std::move(respond));
}

void StorageService::download(const HttpRequest& req, const QString& role, const QByteArray& claims,
                              const QString& bucket, const QString& key, bool publicOnly, Responder respond)
{
    // The header is copied out now because the worker lambda does not capture the request.
    const QByteArray ifNoneMatch = req.header("if-none-match");
    onWorker(
        [this, role, claims, bucket, key, publicOnly, ifNoneMatch](PgConn& conn) {
            auto result = m_core.get(conn, role, claims, bucket, key, publicOnly);
            if (auto* e = std::get_if<StorageError>(&result)) {
                HttpResponse r = storageError(*e);
                // Not-found answers get no-store so a cache does not keep a miss; the match is on
                // the exact error text.
                if (e->error == QLatin1String("Not found"))
                    r.setHeader("Cache-Control", "no-store");
                return r;
            }
            const FetchedObject& o = std::get<FetchedObject>(result);
            HttpResponse r;
            // Objects come from the API's own address: a browser must take them as the type
            // they were stored with, never guess HTML or script from their bytes.
            r.setHeader("X-Content-Type-Options", "nosniff");
            r.setHeader("Cache-Control", o.cacheControl);
            r.setHeader("ETag", o.etag);
            r.setHeader("Last-Modified", httpDate(o.updated));
            // Matches the stored etag exactly, in its weak W/ form, or "*"; a comma-separated list
            // is not split, so it only matches as a whole.
            if (!ifNoneMatch.isEmpty() &&
                (ifNoneMatch == o.etag || ifNoneMatch == "W/" + o.etag || ifNoneMatch == "*")) {
                // A 304 keeps the validator and cache headers but sends no body and no
                // Content-Type.
                r.status = 304;
                return r;
            }
            r.status = 200;
            r.setHeader("Content-Type", o.mimetype);
            r.setHeader("Accept-Ranges", "bytes");
            r.setHeader("X-Robots-Tag", "none");
            r.body = o.data;
            return r;
        },
        std::move(respond));
}

} // namespace lb
