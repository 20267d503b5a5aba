#pragma once

#include "http_server.h"
#include "keys.h"

namespace lb {

// The key of a REST or Storage request: the bearer token decides the role when present,
// otherwise the apikey (header, or the apikey query parameter). Both must verify.
TokenCheck authenticate(const KeyStore& keys, const HttpRequest& req);

// An API key: one of the project's two keys (anon, service_role), verified.
TokenCheck verifyApiKey(const KeyStore& keys, QByteArrayView apikey);
QByteArray apiKeyOf(const HttpRequest& req); // the apikey header, or the apikey query parameter

QByteArray queryParameter(const QByteArray& rawQuery, QByteArrayView name); // decoded, "" when absent

} // namespace lb
