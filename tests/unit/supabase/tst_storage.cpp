// Storage: the multipart upload as the server receives it, object paths in the upload and
// public URLs, and Storage's error bodies.

#include "fake_backend.h"
#include "supabase/client.h"
#include "supabase/storage_bucket.h"

#include <QTemporaryDir>
#include <QTest>

using namespace supabase;

namespace {

// The SECRET marker lets errors() check that the key never shows up in error text.
const QString kKey = QStringLiteral("service-key-SECRET-0123456789");

// Holds one multipart part: its header lines as name/value pairs and its raw body bytes.
struct Part {
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const
    {
        // Header names are matched case-insensitively. The first match wins, and an empty array
        // means the header is absent.
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
};

// Splits a multipart/form-data body by hand, so the test reads the layout on the wire.
QList<Part> splitMultipart(const QByteArray& body, const QByteArray& boundary)
{
    QList<Part> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    // The body must start with the first delimiter. Otherwise, including when it is not found, the
    // list is empty and size checks fail.
    if (pos != 0)
        return parts;
    // Each part is delimiter, CRLF, headers, a blank line, then body up to CRLF plus delimiter.
    // For example, "--B\r\nName: v\r\n\r\nabc\r\n--B--" gives one part with header {Name, v} and
    // body "abc".
    for (;;) {
        pos += delimiter.size();
        // "--" right after a delimiter marks the closing delimiter and ends the scan.
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return {};
        pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        // The CRLF before each delimiter belongs to the delimiter, so it is not part of the body.
        // Body bytes that merely look like a delimiter for another boundary do not match.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd);
        if (headerEnd < 0 || next < 0)
            return {};
        Part part;
        // Splitting on '\n' and trimming also removes the '\r' that ends each header line.
        for (const QByteArray& line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            part.headers.append({l.left(colon).trimmed(), l.mid(colon + 1).trimmed()});
        }
        // The body runs from just after the blank line to the CRLF before the next delimiter. In
        // the example above, that is mid(16, 19 - 12 - 4) = "abc".
        part.body = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(part);
        // Moves past the CRLF so that pos points at the next delimiter.
        pos = next + 2;
    }
    return parts;
}

QByteArray boundaryOf(const fake::Request& r)
{
    const QByteArray type = r.header("Content-Type");
    const QByteArray marker = "boundary=";
    // Takes everything after the first "boundary=" up to the end of the Content-Type value.
    return type.mid(type.indexOf(marker) + marker.size());
}

} // namespace

class TestStorage : public QObject {
    Q_OBJECT
private slots:
    void multipartLayout();
    void contentType_data();
    void contentType();
    void upsertOption();
    void objectPaths_data();
    void objectPaths();
    void errors_data();
    void errors();
    void unreadableFile();
};

void TestStorage::multipartLayout()
{
    fake::HttpServer server;
    // The upload is expected to return the Key field of this reply.
    server.reply = {200, R"({"Id":"0f1e","Key":"food-images/items/1700000000000_a.png"})"};
    auto client = Client::create(server.baseUrl(), kKey);

    // Bytes that look like multipart syntax must pass untouched.
    const QByteArray picture =
        QByteArray("\x89PNG\r\n\x1a\n", 8) + "\r\n--fake\r\n" + QByteArray(3000, '\0') + "end";
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("a.png"));
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(picture);
    file.close();

    // uploadFile reads the local file and sends it under the given object path.
    auto outcome = fake::await(client->storage("food-images").uploadFile("items/1700000000000_a.png", local));
    QVERIFY2(outcome.value, outcome.error ? qPrintable(outcome.error->toString()) : "no answer");
    QCOMPARE(*outcome.value, QStringLiteral("food-images/items/1700000000000_a.png"));

    QCOMPARE(server.requests.size(), 1);
    const fake::Request& r = server.requests.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.rawPath, QByteArray("/storage/v1/object/food-images/items/1700000000000_a.png"));
    QCOMPARE(r.header("apikey"), kKey.toUtf8());
    // Without a session, the key doubles as the bearer.
    QCOMPARE(r.header("Authorization"), "Bearer " + kKey.toUtf8());
    // Upsert is off unless the options turn it on.
    QCOMPARE(r.header("x-upsert"), QByteArray("false"));
    QVERIFY(r.header("Content-Type").startsWith("multipart/form-data; boundary="));

    const QList<Part> parts = splitMultipart(r.body, boundaryOf(r));
    QCOMPARE(parts.size(), 2);
    // The server reads only the fields before the file part: cacheControl must come first.
    QCOMPARE(parts[0].header("Content-Disposition"), QByteArray("form-data; name=\"cacheControl\""));
    // cacheControl defaults to 3600 when no options are given.
    QCOMPARE(parts[0].body, QByteArray("3600"));
    // The file part has an empty field name and takes its filename from the local file's name.
    QCOMPARE(parts[1].header("Content-Disposition"), QByteArray("form-data; name=\"\"; filename=\"a.png\""));
    QCOMPARE(parts[1].header("Content-Type"), QByteArray("image/png"));
    QCOMPARE(parts[1].body, picture);
}

void TestStorage::contentType_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("png") << "a.png" << QByteArray("image/png");
    // The type comes from the suffix, matched regardless of case. Unknown or missing suffixes fall
    // back to application/octet-stream.
    QTest::newRow("upper-case JPG") << "IMG_1.JPG" << QByteArray("image/jpeg");
    QTest::newRow("jpeg") << "b.jpeg" << QByteArray("image/jpeg");
    QTest::newRow("gif") << "c.gif" << QByteArray("image/gif");
    QTest::newRow("bmp") << "d.bmp" << QByteArray("image/bmp");
    QTest::newRow("webp") << "e.webp" << QByteArray("image/webp");
    QTest::newRow("other") << "notes.txt" << QByteArray("application/octet-stream");
    QTest::newRow("no suffix") << "picture" << QByteArray("application/octet-stream");
    QTest::newRow("quote in name") << "a\"b.png" << QByteArray("image/png");
}

void TestStorage::contentType()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, type);
    fake::HttpServer server;
    server.reply = {200, R"({"Key":"b/x"})"};
    auto client = Client::create(server.baseUrl(), kKey);
    QVERIFY(fake::await(client->storage("b").upload("x", "data", fileName)).value);
    const fake::Request& r = server.requests.first();
    const QList<Part> parts = splitMultipart(r.body, boundaryOf(r));
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[1].header("Content-Type"), type);
    // A double quote in the name is sent as %22 so the quoted filename stays intact. For example,
    // a"b.png becomes a%22b.png.
    QByteArray quoted = fileName.toUtf8();
    quoted.replace('"', "%22");
    QCOMPARE(parts[1].header("Content-Disposition"), "form-data; name=\"\"; filename=\"" + quoted + "\"");
}

void TestStorage::upsertOption()
{
    fake::HttpServer server;
    server.reply = {200, R"({"Key":"b/x.png"})"};
    auto client = Client::create(server.baseUrl(), kKey);
    UploadOptions options;
    options.upsert = true;
    options.cacheControl = QStringLiteral("60");
    QVERIFY(fake::await(client->storage("b").upload("x.png", "data", "x.png", options)).value);
    const fake::Request& r = server.requests.first();
    QCOMPARE(r.header("x-upsert"), QByteArray("true"));
    // value(0) returns an empty Part if the body could not be split, so a bad layout fails the
    // comparison instead of crashing.
    QCOMPARE(splitMultipart(r.body, boundaryOf(r)).value(0).body, QByteArray("60"));
}

void TestStorage::objectPaths_data()
{
    QTest::addColumn<QString>("baseUrl"); // empty: the fake server's
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("spaces") << ""
                            << "my photo 1.png"
                            << "my%20photo%201.png";
    // Each reserved character is percent-encoded: # becomes %23, ? becomes %3F, % becomes %25, and
    // + becomes %2B.
    QTest::newRow("reserved characters") << ""
                                         << "a#b?c%d+e.png"
                                         << "a%23b%3Fc%25d%2Be.png";
    // Non-ASCII characters are sent as their percent-encoded UTF-8 bytes.
    QTest::newRow("Arabic") << ""
                            << "items/صورة.png"
                            << "items/%D8%B5%D9%88%D8%B1%D8%A9.png";
    QTest::newRow("segments keep their slash") << ""
                                               << "items/1700000000000_x y.png"
                                               << "items/1700000000000_x%20y.png";
    // Leading, doubled and trailing slashes disappear: "/items//a.png/" becomes "items/a.png".
    QTest::newRow("empty segments dropped") << ""
                                            << "/items//a.png/"
                                            << "items/a.png";
    // A base ending in "/" must not produce "//" before storage.
    QTest::newRow("base with trailing slash") << "https://abc.supabase.co/"
                                              << "a.png"
                                              << "a.png";
}

void TestStorage::objectPaths()
{
    QFETCH(QString, baseUrl);
    QFETCH(QString, path);
    QFETCH(QString, encoded);
    fake::HttpServer server;
    server.reply = {200, R"({"Key":"food-images/x"})"};
    // An empty baseUrl means the fake server's, which is the only base the upload half is run
    // against.
    const QUrl base = baseUrl.isEmpty() ? server.baseUrl() : QUrl(baseUrl);
    auto client = Client::create(base, kKey);
    const StorageBucket bucket = client->storage("food-images");

    // Strips one trailing slash from the base, as the client is expected to do.
    QString expectedBase = base.toString();
    if (expectedBase.endsWith(u'/'))
        expectedBase.chop(1);
    QCOMPARE(bucket.publicUrl(path), expectedBase + "/storage/v1/object/public/food-images/" + encoded);
    // publicUrl only builds a string and sends no request.
    QCOMPARE(server.requests.size(), 0); // made without a request
    // A strict parse rejects unencoded characters, so the public URL must already be fully
    // encoded.
    QVERIFY(QUrl(bucket.publicUrl(path), QUrl::StrictMode).isValid());

    if (baseUrl.isEmpty()) {
        QVERIFY(fake::await(bucket.upload(path, "x", "x.png")).value);
        QCOMPARE(server.requests.size(), 1);
        // The upload path uses the same per-segment encoding, without the public segment.
        QCOMPARE(QString::fromUtf8(server.requests.first().rawPath),
                 "/storage/v1/object/food-images/" + encoded);
    }
}

void TestStorage::errors_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    // Storage answers with HTTP 400 and puts the real status, as a string, in statusCode. The
    // error's status is taken from there.
    QTest::newRow("existing object")
        << 400
        << QByteArray(
               R"({"statusCode":"409","code":"KeyAlreadyExists","error":"Duplicate","message":"The resource already exists"})")
        << 409 << "KeyAlreadyExists"
        << "The resource already exists";
    // Without a code field, the error field supplies the code.
    QTest::newRow("existing object, storage before v1")
        << 400
        << QByteArray(R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})")
        << 409 << "Duplicate"
        << "The resource already exists";
    QTest::newRow("no bucket")
        << 400
        << QByteArray(
               R"({"statusCode":"404","code":"NoSuchBucket","error":"Bucket not found","message":"Bucket not found"})")
        << 404 << "NoSuchBucket"
        << "Bucket not found";
    QTest::newRow("bad key")
        << 400
        << QByteArray(
               R"({"statusCode":"400","code":"InvalidKey","error":"Invalid key: items/é.png","message":"Invalid key: items/é.png"})")
        << 400 << "InvalidKey"
        << "Invalid key: items/é.png";
    QTest::newRow("row-level security")
        << 400
        << QByteArray(
               R"({"statusCode":"403","code":"AccessDenied","error":"Unauthorized","message":"new row violates row-level security policy"})")
        << 403 << "AccessDenied"
        << "new row violates row-level security policy";
    // If the body is not JSON, the HTTP status and the raw body text are used, and the code is
    // left empty.
    QTest::newRow("server error without JSON") << 502 << QByteArray("Bad Gateway") << 502 << ""
                                               << "Bad Gateway";
}

void TestStorage::errors()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, message);
    fake::HttpServer server;
    server.reply = {httpStatus, body};
    auto client = Client::create(server.baseUrl(), kKey);
    auto outcome = fake::await(client->storage("food-images").upload("items/a.png", "x", "a.png"));
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->status(), status);
    QCOMPARE(outcome.error->code(), code);
    QCOMPARE(outcome.error->message(), message);
    // The error text must not reveal the key.
    QVERIFY(!outcome.error->toString().contains(QLatin1String("SECRET")));
}

// A local file that cannot be read fails before any request is sent, with status 0 and code
// "file".
void TestStorage::unreadableFile()
{
    fake::HttpServer server;
    auto client = Client::create(server.baseUrl(), kKey);
    QTemporaryDir dir;
    auto outcome =
        fake::await(client->storage("food-images").uploadFile("items/a.png", dir.filePath("missing.png")));
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->status(), 0);
    QCOMPARE(outcome.error->code(), QStringLiteral("file"));
    QCOMPARE(server.requests.size(), 0);
}

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
