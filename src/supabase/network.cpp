#include "network.h"

#include "json.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace supabase {

QNetworkAccessManager* networkManager()
{
    // Parented to the application so it goes before Qt's network internals at exit; made
    // again if a test creates a second application object.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

namespace {

// Errors that QNetworkReply derives from an HTTP status: the server did answer.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::ProtocolInvalidOperationError &&
            error <= QNetworkReply::ProtocolFailure) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// "GET http://host/rest/v1/orders": the query is left out (it carries row values, never
// needed to tell what failed).
QString describeTarget(const HttpRequest& request)
{
    return QString::fromLatin1(request.method) + u' ' +
           request.url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

// Qt's error texts name the URL for some errors. Keep what they say about the failure, but
// never a query string, and never the key of the auth headers.
QString sanitize(QString text, const HttpRequest& request)
{
    const QString full = request.url.toString(QUrl::FullyEncoded);
    const QString decoded = request.url.toString();
    const QString bare =
        request.url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    text.replace(full, bare);
    text.replace(decoded, bare);
    for (const auto& [name, value] : request.headers) {
        if (name.compare("apikey", Qt::CaseInsensitive) != 0 &&
            name.compare("Authorization", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray secret = value.startsWith("Bearer ") ? value.mid(7) : value;
        if (!secret.isEmpty())
            text.replace(QString::fromUtf8(secret), QStringLiteral("[redacted]"));
    }
    return text;
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

QString textOf(const QCborValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return {};
    return QString::fromUtf8(json::serialize(value));
}

} // namespace

QCoro::Task<HttpResponse> send(HttpRequest request)
{
    QNetworkRequest req(request.url);
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);
    req.setTransferTimeout(request.timeoutMs);

    QNetworkAccessManager* nam = networkManager();
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (request.body.isEmpty() && request.method == "GET")
        reply.reset(nam->get(req));
    else if (request.body.isEmpty() && request.method == "DELETE")
        reply.reset(nam->deleteResource(req));
    else if (request.body.isEmpty() && request.method == "HEAD")
        reply.reset(nam->head(req));
    else
        reply.reset(nam->sendCustomRequest(req, request.method, request.body));

    co_await qCoro(reply.get()).waitForFinished();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() > 0 &&
        (error == QNetworkReply::NoError || isHttpStatusError(error))) {
        HttpResponse response;
        response.status = status.toInt();
        response.headers = reply->rawHeaderPairs();
        response.body = reply->readAll();
        co_return response;
    }

    // setTransferTimeout aborts the reply: Qt 6.4 reports that as a cancel.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw BackendError::timeout(QStringLiteral("No answer within %1 ms (%2)")
                                        .arg(request.timeoutMs)
                                        .arg(describeTarget(request)));
    throw BackendError::network(
        QStringLiteral("%1 (%2)").arg(sanitize(reply->errorString(), request), describeTarget(request)));
}

BackendError errorFromResponse(const HttpResponse& response)
{
    int status = response.status;
    QCborValue body;
    try {
        if (!response.body.trimmed().isEmpty())
            body = json::parse(response.body);
    } catch (const BackendError&) {
        body = QCborValue(); // not JSON: the text itself is the message
    }

    if (!body.isMap()) {
        QString message = QString::fromUtf8(response.body).trimmed();
        if (message.isEmpty())
            message = QStringLiteral("HTTP %1 without a body").arg(status);
        return BackendError(status, QString(), message);
    }

    const QCborMap map = body.toMap();
    const QCborValue statusCode = map.value(QLatin1String("statusCode"));
    QString code = textOf(map.value(QLatin1String("code")));
    QString message = textOf(map.value(QLatin1String("message")));
    QString details = textOf(map.value(QLatin1String("details")));
    const QString hint = textOf(map.value(QLatin1String("hint")));
    const QString legacyError = textOf(map.value(QLatin1String("error")));

    if (statusCode.isString() || statusCode.isInteger()) {
        // Storage: HTTP 400 for nearly everything, the real status in the body.
        bool ok = false;
        const int real =
            statusCode.isInteger() ? int(statusCode.toInteger()) : statusCode.toString().toInt(&ok);
        if (statusCode.isInteger() || ok)
            status = real;
    }
    if (code.isEmpty())
        code = legacyError; // Storage before v1.0, Realtime's handshake errors
    else if (details.isEmpty())
        details = legacyError;
    if (message.isEmpty())
        message = legacyError.isEmpty()
                      ? QStringLiteral("HTTP %1 without an error message").arg(response.status)
                      : legacyError;
    return BackendError(status, code, message, details, hint);
}

QByteArray encodeComponent(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

} // namespace supabase
