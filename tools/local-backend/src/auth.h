#pragma once

#include "http_server.h"
#include "keys.h"

namespace lb {

// The key of a REST or Storage request: the bearer token decides the role when present,
// otherwise the apikey (header, or the apikey query parameter). Both must verify, and the
// apikey must be there: the gateway in front of a hosted project refuses a request without
// one, bearer or not (Missing).
TokenCheck authenticate(const KeyStore& keys, const HttpRequest& req);

// The gateway's answer to a request without an apikey: 401 {"message","hint"}.
HttpResponse noApiKeyResponse();

// An API key: one of the project's two keys (anon, service_role), verified.
TokenCheck verifyApiKey(const KeyStore& keys, QByteArrayView apikey);
QByteArray apiKeyOf(const HttpRequest& req); // the apikey header, or the apikey query parameter

QByteArray queryParameter(const QByteArray& rawQuery, QByteArrayView name); // decoded, "" when absent

} // namespace lb
