#include "network.h"

#include "json.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace supabase {

namespace {

QNetworkAccessManager* sharedManager = nullptr;

// Set while the application object goes away: replies aborted then were not timed out.
bool closing = false;

// A task awaiting a reply that never finishes stays suspended for ever and never frees what it
// holds. At exit, abort the replies still under way and deliver the posted events that resume
// the awaiting tasks (QCoro resumes through a queued call): each sees a network error and
// ends. A task that sends again meanwhile gets another round.
void abortPendingReplies()
{
    if (!sharedManager)
        return;
    closing = true;
    for (int round = 0; round < 3; ++round) {
        bool aborted = false;
        const auto replies = sharedManager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
        for (QNetworkReply* reply : replies) {
            const QPointer<QNetworkReply> alive(reply); // an ended task deletes its own reply
            if (alive && alive->isRunning()) {
                alive->abort();
                aborted = true;
            }
        }
        QCoreApplication::sendPostedEvents();
        if (!aborted)
            break;
    }
    closing = false;
}

} // namespace

QNetworkAccessManager* networkManager()
{
    // Made once and never deleted. Deleting it stops its HTTP thread, and the clean-up still
    // queued there for a request that just finished or was aborted (its connection, its copy
    // of the request, the thread object) never runs: leaked at every exit that follows a
    // request closely. Kept to the end of the process, all of it stays reachable.
    if (!sharedManager)
        sharedManager = new QNetworkAccessManager;
    // The abort at exit runs from each application object's destructor (post routines run
    // first there, while posted events can still be delivered); run ones are forgotten, so
    // register again for a later application object.
    static QPointer<QCoreApplication> registeredFor;
    if (QCoreApplication* app = QCoreApplication::instance(); app && registeredFor != app) {
        registeredFor = app;
        qAddPostRoutine(&abortPendingReplies);
    }
    return sharedManager;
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

    if (error == QNetworkReply::OperationCanceledError && closing)
        throw BackendError::network(
            QStringLiteral("Cancelled: the application is closing (%1)").arg(describeTarget(request)));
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
