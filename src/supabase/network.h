#pragma once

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
    int status = 0;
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

// Percent-encodes a query value or a path segment: everything but RFC 3986 unreserved
// characters (A-Z a-z 0-9 - . _ ~) is escaped, so "+" goes out as %2B and " " as %20.
QByteArray encodeComponent(const QString& value);

} // namespace supabase
