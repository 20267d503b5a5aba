/*
 * Checks the apikey and bearer token of REST and Storage requests, and builds the gateway's answer
 * when the apikey is missing. authenticate gets the apikey through apiKeyOf, which falls back to
 * the query string via queryParameter. It verifies that key with verifyApiKey, and only after that
 * can a bearer token take over the role.
 */
#include "auth.h"

namespace lb {

QByteArray queryParameter(const QByteArray& rawQuery, QByteArrayView name)
{
    for (const QByteArray& pair : rawQuery.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // Both the name and the value are percent-decoded. A pair without '=' matches with an
        // empty value, and the first pair that matches wins.
        const QByteArray key = percentDecode(eq < 0 ? pair : pair.left(eq), true);
        if (key == name)
            return eq < 0 ? QByteArray() : percentDecode(pair.mid(eq + 1), true);
    }
    return {};
}

TokenCheck verifyApiKey(const KeyStore& keys, QByteArrayView apikey)
{
    TokenCheck key = keys.verify(apikey);
    // The gateway knows the project's two keys only: a user's access token is no API key.
    if (key.ok() && key.role != QLatin1String("anon") && key.role != QLatin1String("service_role")) {
        key.problem = TokenProblem::UnknownRole;
        key.role.clear();
        key.claims.clear();
    }
    return key;
}

QByteArray apiKeyOf(const HttpRequest& req)
{
    QByteArray apikey = req.header("apikey");
    if (apikey.isEmpty())
        apikey = queryParameter(req.query, "apikey");
    return apikey;
}

TokenCheck authenticate(const KeyStore& keys, const HttpRequest& req)
{
    const QByteArray apikey = apiKeyOf(req);
    QByteArray bearer;
    const QByteArray authorization = req.header("authorization");
    if (authorization.size() > 7 && authorization.left(7).compare("bearer ", Qt::CaseInsensitive) == 0)
        bearer = authorization.mid(7).trimmed();
    // The bearer is parsed first but is not looked at when there is no apikey, so a request
    // carrying only a bearer gets the default TokenCheck.
    if (apikey.isEmpty())
        return TokenCheck{};
    TokenCheck key = verifyApiKey(keys, apikey);
    if (!key.ok() || bearer.isEmpty())
        return key;
    // The bearer goes through the plain key store, not verifyApiKey, so a user's access token is
    // accepted here even though it would be refused as an apikey.
    return keys.verify(bearer);
}

HttpResponse noApiKeyResponse()
{
    return HttpResponse::json(
        401, QByteArrayLiteral(
                 "{\"message\":\"No API key found in request\",\"hint\":\"No `apikey` request header or "
                 "url param was found.\"}"));
}

} // namespace lb
