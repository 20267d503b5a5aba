#pragma once

#include "backend_error.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace supabase {

// One QNetworkAccessManager for every client of the process: one connection pool.
QNetworkAccessManager* networkManager();

struct HttpResponse {
    int status = 0; // always an HTTP status: failures without one throw instead
    bool ok() const { return status >= 200 && status < 300; }
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const; // case-insensitive, "" when absent
};

struct HttpRequest {
    QByteArray method; // GET POST PATCH DELETE …
    QUrl url;          // already fully encoded (QUrl::StrictMode / TolerantMode-free)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int timeoutMs = 30000;
};

// The request funnel: sends, waits, deletes the reply. Network errors and timeouts throw
// BackendError (status 0); any HTTP answer (2xx or not) is returned for the caller to map.
QCoro::Task<HttpResponse> send(HttpRequest request);

// The error of a non-2xx answer. PostgREST bodies map field by field (code, message, details,
// hint); Storage bodies carry the real status in their "statusCode" string (HTTP 400 with
// "409" for an existing object); a body that is not a JSON object becomes the message.
BackendError errorFromResponse(const HttpResponse& response);

// Percent-encodes a query value or a path segment: everything but RFC 3986 unreserved
// characters (A-Z a-z 0-9 - . _ ~) is escaped, so "+" goes out as %2B and " " as %20.
QByteArray encodeComponent(const QString& value);

} // namespace supabase
