#include "auth.h"

namespace lb {

QByteArray queryParameter(const QByteArray& rawQuery, QByteArrayView name)
{
    for (const QByteArray& pair : rawQuery.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = percentDecode(eq < 0 ? pair : pair.left(eq), true);
        if (key == name)
            return eq < 0 ? QByteArray() : percentDecode(pair.mid(eq + 1), true);
    }
    return {};
}

TokenCheck authenticate(const KeyStore& keys, const HttpRequest& req)
{
    QByteArray apikey = req.header("apikey");
    if (apikey.isEmpty())
        apikey = queryParameter(req.query, "apikey");
    QByteArray bearer;
    const QByteArray authorization = req.header("authorization");
    if (authorization.size() > 7 && authorization.left(7).compare("bearer ", Qt::CaseInsensitive) == 0)
        bearer = authorization.mid(7).trimmed();
    if (apikey.isEmpty() && bearer.isEmpty())
        return TokenCheck{};
    if (!apikey.isEmpty()) {
        TokenCheck key = keys.verify(apikey);
        if (!key.ok() || bearer.isEmpty())
            return key;
    }
    return keys.verify(bearer);
}

} // namespace lb
