#pragma once

#include "http_server.h"
#include "keys.h"

namespace lb {

// The key of a REST or Storage request: the bearer token decides the role when present,
// otherwise the apikey (header, or the apikey query parameter). Both must verify.
TokenCheck authenticate(const KeyStore& keys, const HttpRequest& req);

QByteArray queryParameter(const QByteArray& rawQuery, QByteArrayView name); // decoded, "" when absent

} // namespace lb
