/*
 * Builds multipart uploads to a Storage bucket and the public URL of a stored object.
 * StorageBucket holds a shared client and a bucket name and passes both to free coroutines.
 * uploadFile reads the local file whole and hands its bytes to the same routine as upload. That
 * routine assembles the form body, sends it through the client's authorized send, and throws on a
 * failed response. The upload URL and the public URL encode object paths the same way, so both
 * name the same object.
 */
#include "storage_bucket.h"

#include "client.h"
#include "json.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace supabase {

namespace {

// Object keys: leading, trailing and doubled "/" dropped (as the hosted SDK does), then every
// segment percent-encoded on its own so "?", "#", "+" and "%" stay part of the name.
QByteArray encodeObjectPath(const QString& path)
{
    // Splitting skips empty parts, so "/items//a.png/" yields ["items", "a.png"], each encoded by
    // encodeComponent; an empty path gives an empty result.
    QByteArrayList segments;
    for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts))
        segments.append(encodeComponent(segment));
    return segments.join('/');
}

QByteArray guessContentType(const QString& fileName)
{
    // suffix() is the text after the last dot, lowercased, so "Photo.JPEG" matches jpeg; no suffix
    // or an unknown one falls through to octet-stream.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("bmp"))
        return "image/bmp";
    if (suffix == QLatin1String("webp"))
        return "image/webp";
    return "application/octet-stream";
}

// A file name inside a quoted Content-Disposition parameter, escaped the way browsers do.
QByteArray quotedFileName(const QString& fileName)
{
    // Only the double quote, CR and LF are escaped, since any of them would end the quoted
    // parameter or the header line early; other bytes stay as UTF-8.
    QByteArray name = fileName.toUtf8();
    name.replace('"', "%22");
    name.replace('\r', "%0D");
    name.replace('\n', "%0A");
    return name;
}

QByteArray makeBoundary(const QByteArray& data)
{
    // A fresh random 64-bit hex boundary is drawn until it does not occur in the payload, because
    // a boundary inside the file bytes would cut the file part short.
    for (;;) {
        const QByteArray boundary =
            "----TaveloFormBoundary" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        if (!data.contains(boundary))
            return boundary;
    }
}

QCoro::Task<QString> runUpload(std::shared_ptr<Client> client, QString bucket, QString path, QByteArray data,
                               QString fileName, UploadOptions options)
{
    // The server reads only the fields that come before the file part.
    const QByteArray boundary = makeBoundary(data);
    // An explicit content type wins over the guess from the file name.
    const QByteArray contentType =
        options.contentType.isEmpty() ? guessContentType(fileName) : options.contentType.toUtf8();
    QByteArray body;
    body.reserve(data.size() + 512);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n";
    body += options.cacheControl.toUtf8() + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"\"; filename=\"" + quotedFileName(fileName) + "\"\r\n";
    body += "Content-Type: " + contentType + "\r\n\r\n";
    body += data;
    // The CRLF before the closing delimiter belongs to the delimiter, not to the file bytes; the
    // trailing "--" marks the end of the form.
    body += "\r\n--" + boundary + "--\r\n";

    HttpRequest request;
    request.method = "POST";
    // The URL is taken as already encoded, so the escapes from encodeComponent are not escaped
    // again.
    request.url = QUrl::fromEncoded(client->endpoint(QStringLiteral("storage/v1/object")).toUtf8() + '/' +
                                        encodeComponent(bucket) + '/' + encodeObjectPath(path),
                                    QUrl::StrictMode);
    request.timeoutMs = client->options().requestTimeoutMs;
    request.body = std::move(body);
    request.headers.append({"X-Client-Info", QByteArrayLiteral("tavelo-admin/1.0")});
    request.headers.append({"Content-Type", "multipart/form-data; boundary=" + boundary});
    request.headers.append(
        {"x-upsert", options.upsert ? QByteArrayLiteral("true") : QByteArrayLiteral("false")});
    const HttpResponse response = co_await Client::sendAuthorized(client, std::move(request));
    // A failed response throws before the body is read as JSON.
    if (!response.ok())
        throw errorFromResponse(response);

    QString key;
    try {
        // A body that is not JSON, or has no "Key", leaves key empty and falls to the rebuild
        // below.
        key = json::parse(response.body).toMap().value(QLatin1String("Key")).toString();
    } catch (const BackendError&) {
        // The upload went through; the stored key follows from the request.
    }
    if (key.isEmpty())
        key = bucket + u'/' + path.split(u'/', Qt::SkipEmptyParts).join(u'/');
    co_return key;
}

QCoro::Task<QString> runUploadFile(std::shared_ptr<Client> client, QString bucket, QString path,
                                   QString localFile, UploadOptions options)
{
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        throw BackendError(0, QStringLiteral("file"),
                           QStringLiteral("Cannot read %1: %2").arg(localFile, file.errorString()));
    QByteArray data = file.readAll();
    // Opening can succeed and reading still fail, so the error is checked again after readAll;
    // both failures throw status 0, code "file".
    if (file.error() != QFileDevice::NoError)
        throw BackendError(0, QStringLiteral("file"),
                           QStringLiteral("Cannot read %1: %2").arg(localFile, file.errorString()));
    file.close();
    // Only the last part of localFile, without its directory, goes out as the form's filename.
    co_return co_await runUpload(std::move(client), std::move(bucket), std::move(path), std::move(data),
                                 QFileInfo(localFile).fileName(), std::move(options));
}

} // namespace

StorageBucket::StorageBucket(std::shared_ptr<Client> client, QString bucket)
    : m_client(std::move(client)), m_bucket(std::move(bucket))
{
}

QCoro::Task<QString> StorageBucket::upload(const QString& path, const QByteArray& data,
                                           const QString& fileName, UploadOptions options) const
{
    // runUpload takes its parameters by value, so the coroutine frame keeps its own copies after
    // this call returns and the caller's references go away.
    return runUpload(m_client, m_bucket, path, data, fileName, std::move(options));
}

QCoro::Task<QString> StorageBucket::uploadFile(const QString& path, const QString& localFile,
                                               UploadOptions options) const
{
    return runUploadFile(m_client, m_bucket, path, localFile, std::move(options));
}

QString StorageBucket::publicUrl(const QString& path) const
{
    return m_client->endpoint(QStringLiteral("storage/v1/object/public")) + u'/' +
           QString::fromLatin1(encodeComponent(m_bucket)) + u'/' +
           QString::fromLatin1(encodeObjectPath(path));
}

} // namespace supabase
