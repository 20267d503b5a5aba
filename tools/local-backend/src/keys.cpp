/*
 * Loads the project's signing secret and reference from a directory, creating them with fresh
 * random values on first start, and signs and checks HS256 tokens with that secret. loadOrCreate
 * writes the project file before the secret, reads both back and validates them, then builds the
 * two API keys once, so the first call must succeed before sign or verify has a secret. makeToken
 * serves both the API keys and sign, so every token is base64url without padding and is signed
 * over "header.payload". verify runs its checks in a fixed order: shape, algorithm, signature,
 * payload, expiry, then role.
 */
#include "keys.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lb {

namespace {

constexpr auto kB64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
// Ten 365-day years plus three extra days, in seconds, added to the creation time to give the
// keys' exp.
constexpr qint64 kTenYears = 10LL * 365 * 24 * 3600 + 3 * 24 * 3600;

// Written with O_EXCL and mode 0600 from the first byte: no window where the file is readable.
bool writePrivateFile(const QString& path, const QByteArray& data, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the call fail if the path already exists, so an existing file is never
    // overwritten or reused with looser permissions.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    qsizetype done = 0;
    // write may store only part of the buffer, so the loop resumes from the byte count already
    // written until everything is out.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = QStringLiteral("cannot write %1").arg(path);
            ::close(fd);
            return false;
        }
        done += n;
    }
    ::fsync(fd);
    ::close(fd);
    return true;
}

bool readPrivateFile(const QString& path, QByteArray* out, QString* error)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // Any group or other permission bit rejects the file, so 0640 or 0604 fails as well as 0644.
    if ((st.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 is readable by others; expected mode 0600").arg(path);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    *out = f.readAll().trimmed();
    return true;
}

bool constantTimeEqual(QByteArrayView a, QByteArrayView b)
{
    // Only the length can end the comparison early; equal-length inputs always go through every
    // byte, so the time taken does not show where a mismatch is.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray makeToken(const QByteArray& secret, const QByteArray& payloadJson)
{
    // The header is fixed, so every token from this store carries HS256, which matches what verify
    // demands.
    const QByteArray header = QByteArrayLiteral("{\"alg\":\"HS256\",\"typ\":\"JWT\"}").toBase64(kB64Url);
    const QByteArray body = payloadJson.toBase64(kB64Url);
    const QByteArray signingInput = header + '.' + body;
    const QByteArray sig =
        QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256).toBase64(kB64Url);
    return signingInput + '.' + sig;
}

// With fixed key order and fixed iat and exp, the claims text is the same on each start, and the
// HMAC over it is too, so the API keys stay the same across restarts.
QByteArray claimsFor(const QString& ref, const char* role, qint64 iat, qint64 exp)
{
    // Fixed key order, like the keys the hosted service hands out.
    return QStringLiteral("{\"iss\":\"supabase\",\"ref\":\"%1\",\"role\":\"%2\",\"iat\":%3,\"exp\":%4}")
        .arg(ref, QLatin1String(role))
        .arg(iat)
        .arg(exp)
        .toUtf8();
}

} // namespace

std::optional<KeyStore> KeyStore::loadOrCreate(const QString& dir, QString* error)
{
    const QString secretPath = dir + QStringLiteral("/jwt_secret");
    const QString projectPath = dir + QStringLiteral("/project.json");
    KeyStore ks;
    QByteArray projectJson;
    // Only the secret's absence triggers creation; a project.json with no secret beside it is
    // treated as left over from an interrupted start.
    if (!QFile::exists(secretPath)) {
        // First start: a 48-byte secret, a 20-letter project reference, keys valid for ten years.
        QByteArray secret(48, Qt::Uninitialized);
        QRandomGenerator::system()->generate(secret.begin(), secret.end());
        QString ref;
        for (int i = 0; i < 20; ++i)
            ref += QChar('a' + QRandomGenerator::system()->bounded(26));
        const qint64 iat = QDateTime::currentSecsSinceEpoch();
        QJsonObject project{{QStringLiteral("ref"), ref},
                            {QStringLiteral("iat"), iat},
                            {QStringLiteral("exp"), iat + kTenYears}};
        // The secret is written last: its presence means both files are complete.
        QFile::remove(projectPath);
        if (!writePrivateFile(projectPath, QJsonDocument(project).toJson(QJsonDocument::Compact), error) ||
            !writePrivateFile(secretPath, secret.toBase64(), error))
            return std::nullopt;
    }
    QByteArray secretB64;
    if (!readPrivateFile(secretPath, &secretB64, error) || !readPrivateFile(projectPath, &projectJson, error))
        return std::nullopt;
    ks.m_secret = QByteArray::fromBase64(secretB64);
    const QJsonObject project = QJsonDocument::fromJson(projectJson).object();
    ks.m_ref = project.value(QStringLiteral("ref")).toString();
    // JSON numbers come back as doubles and are truncated to whole seconds.
    const qint64 iat = qint64(project.value(QStringLiteral("iat")).toDouble());
    const qint64 exp = qint64(project.value(QStringLiteral("exp")).toDouble());
    // A missing or non-numeric field reads as 0 or an empty string, so a file that is damaged or
    // has no content fails here instead of yielding keys.
    if (ks.m_secret.size() < 32 || ks.m_ref.size() != 20 || iat <= 0 || exp <= iat) {
        *error = QStringLiteral("the key files in %1 are damaged").arg(dir);
        return std::nullopt;
    }
    ks.m_anonKey = makeToken(ks.m_secret, claimsFor(ks.m_ref, "anon", iat, exp));
    ks.m_serviceKey = makeToken(ks.m_secret, claimsFor(ks.m_ref, "service_role", iat, exp));
    return ks;
}

QByteArray KeyStore::sign(const QByteArray& payloadJson) const
{
    return makeToken(m_secret, payloadJson);
}

TokenCheck KeyStore::verify(QByteArrayView token) const
{
    TokenCheck check;
    if (token.isEmpty())
        return check;
    const QList<QByteArrayView> parts = [&] {
        QList<QByteArrayView> out;
        qsizetype start = 0;
        // Running i up to token.size() closes the last part. Empty parts are kept, so "a..c" gives
        // three parts and "a.b.c.d" gives four, which is Malformed.
        for (qsizetype i = 0; i <= token.size(); ++i) {
            if (i == token.size() || token[i] == '.') {
                out.append(token.sliced(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }();
    // From here on, any early return without its own problem reports Malformed, including a
    // correctly signed payload that is not a JSON object.
    check.problem = TokenProblem::Malformed;
    if (parts.size() != 3)
        return check;
    const auto header = QJsonDocument::fromJson(
        QByteArray::fromBase64(parts[0].toByteArray(), QByteArray::Base64UrlEncoding));
    // Only HS256: "none" and every other algorithm are refused outright.
    if (!header.isObject() ||
        header.object().value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return check;
    // The signed input is the token's own bytes up to the second dot, taken as sent instead of
    // re-encoded, matching how makeToken signed it.
    const QByteArray signingInput = token.first(parts[0].size() + 1 + parts[1].size()).toByteArray();
    const QByteArray expected =
        QMessageAuthenticationCode::hash(signingInput, m_secret, QCryptographicHash::Sha256)
            .toBase64(kB64Url);
    QByteArray given = parts[2].toByteArray();
    // Our expected signature has no '=' padding, so padding on the given one is stripped to allow
    // a padded encoding of the same bytes.
    while (given.endsWith('='))
        given.chop(1);
    if (!constantTimeEqual(expected, given)) {
        check.problem = TokenProblem::BadSignature;
        return check;
    }
    const QByteArray payload = QByteArray::fromBase64(parts[1].toByteArray(), QByteArray::Base64UrlEncoding);
    const auto doc = QJsonDocument::fromJson(payload);
    if (!doc.isObject())
        return check;
    const QJsonObject claims = doc.object();
    const QJsonValue exp = claims.value(QStringLiteral("exp"));
    // A token without exp never expires; an exp that is present but not a number counts as
    // Expired, and so does an exp equal to the current second.
    if (!exp.isUndefined() &&
        (!exp.isDouble() || exp.toDouble() <= double(QDateTime::currentSecsSinceEpoch()))) {
        check.problem = TokenProblem::Expired;
        return check;
    }
    const QString role = claims.value(QStringLiteral("role")).toString();
    // The two API keys, and the access tokens the auth service hands to signed-in users.
    if (role != QLatin1String("anon") && role != QLatin1String("service_role") &&
        role != QLatin1String("authenticated")) {
        check.problem = TokenProblem::UnknownRole;
        return check;
    }
    check.problem = TokenProblem::None;
    check.role = role;
    check.claims = payload;
    return check;
}

} // namespace lb
