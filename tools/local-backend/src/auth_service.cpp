/*
 * Serves a GoTrue-shaped auth API over auth.users, auth.sessions and auth.refresh_tokens: password
 * and refresh-token grants, logout, the current user, health and settings. handle() first requires
 * a verified anon or service_role apikey, then routes by sub-path and method. Database work runs
 * as a job on a PgPool connection, and its answer is queued back to this object's thread. Each
 * handler builds an Outcome, which toResponse turns into a success, an OAuth error, or one of two
 * GoTrue error shapes chosen by the X-Supabase-Api-Version header. Refresh tokens are stored only
 * as SHA-256 hex hashes, and a per-address SignInLimiter caps password attempts.
 */
#include "auth_service.h"

#include "auth.h"
#include "log.h"
#include "pg_pool.h"
#include "raw_json.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUuid>

namespace lb {

namespace {

// Base64url without '=' padding, so a token is safe in JSON and URLs; 24 random bytes give exactly
// 32 characters.
constexpr auto kB64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// GoTrue's timestamps: UTC, microseconds, "Z".
QByteArray ts(const char* column)
{
    // Builds the SQL text, not a value: the column is formatted as UTC with six fractional digits
    // and a trailing Z. A NULL column stays NULL, so it appears as JSON null.
    return QByteArray("to_char(") + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')";
}

// The user object of GoTrue's answers, over auth.users u. The e-mail identity is derived
// from the row (no identities table here).
QByteArray userJsonSql()
{
    // The identity_id is an md5 of the user id plus ':email', cast to uuid, so the same user gets
    // the same identity id on every call. The final ::text makes the column JSON text, which is
    // put into bodies without being parsed again.
    return "json_build_object("
           "'id', u.id, 'aud', coalesce(u.aud, 'authenticated'), "
           "'role', coalesce(nullif(u.role, ''), 'authenticated'), 'email', coalesce(u.email, ''), "
           "'email_confirmed_at', " +
           ts("u.email_confirmed_at") +
           ", 'phone', coalesce(u.phone, ''), "
           "'confirmed_at', " +
           ts("u.confirmed_at") + ", 'last_sign_in_at', " + ts("u.last_sign_in_at") +
           ", "
           "'app_metadata', coalesce(u.raw_app_meta_data, '{}'::jsonb), "
           "'user_metadata', coalesce(u.raw_user_meta_data, '{}'::jsonb), "
           "'identities', json_build_array(json_build_object("
           "  'identity_id', md5(u.id::text || ':email')::uuid, 'id', u.id, 'user_id', u.id, "
           "  'identity_data', json_build_object('email', coalesce(u.email, ''), "
           "    'email_verified', u.email_confirmed_at IS NOT NULL, 'phone_verified', false, 'sub', u.id), "
           "  'provider', 'email', 'last_sign_in_at', " +
           ts("u.last_sign_in_at") +
           ", "
           "  'created_at', " +
           ts("u.created_at") + ", 'updated_at', " + ts("u.updated_at") +
           ", "
           "  'email', lower(u.email))), "
           "'created_at', " +
           ts("u.created_at") + ", 'updated_at', " + ts("u.updated_at") +
           ", "
           "'is_anonymous', u.is_anonymous)::text";
}

// The access token's claims, in GoTrue's order, over auth.users u and auth.sessions s.
// $3 issuer, $4 iat, $5 exp.
QByteArray claimsSql()
{
    // Parameters $1 and $2 are the user and session ids that issueSession passes. aud, role and
    // aal fall back to defaults when they are NULL or empty, and the amr timestamp is the
    // session's creation time in epoch seconds.
    return "json_build_object("
           "'iss', $3::text, 'sub', u.id, 'aud', coalesce(u.aud, 'authenticated'), 'exp', $5::bigint, "
           "'iat', $4::bigint, 'email', coalesce(u.email, ''), 'phone', coalesce(u.phone, ''), "
           "'app_metadata', coalesce(u.raw_app_meta_data, '{}'::jsonb), "
           "'user_metadata', coalesce(u.raw_user_meta_data, '{}'::jsonb), "
           "'role', coalesce(nullif(u.role, ''), 'authenticated'), 'aal', coalesce(s.aal, 'aal1'), "
           "'amr', json_build_array(json_build_object('method', 'password', "
           "  'timestamp', extract(epoch FROM s.created_at)::bigint)), "
           "'session_id', s.id, 'is_anonymous', u.is_anonymous)::text";
}

// The database holds only this hex digest. refreshGrant hashes the presented token the same way to
// find the row, and it also stores the digest as the new token's parent.
QByteArray tokenHash(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

// Bytes come from the system generator, which is seeded by the operating system rather than by a
// fixed seed.
QByteArray randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toBase64(kB64Url);
}

// What the service answers, in the shape the client's API version asks for.
struct Outcome {
    int status = 200;
    QByteArray code; // GoTrue's error code; empty for a success or an OAuth error
    QString message;
    QByteArray oauth; // OAuth error name ("invalid_request"): {"error","error_description"}
    QByteArray body;  // a success's body
    // Set only for wrong credentials; passwordGrant then leaves the attempt counted in the limiter
    // instead of releasing it.
    bool failedSignIn = false;
};

Outcome fail(int status, const char* code, const QString& message)
{
    Outcome o;
    o.status = status;
    o.code = code;
    o.message = message;
    return o;
}

Outcome oauthFail(const char* error, const QString& description)
{
    Outcome o;
    o.status = 400;
    o.oauth = error;
    o.message = description;
    return o;
}

// The PostgreSQL message goes only to the log; the client gets a generic 500 unexpected_failure.
Outcome databaseFailure(const PgError& e)
{
    logLine(QStringLiteral("auth: %1").arg(e.message));
    return fail(500, "unexpected_failure", QStringLiteral("Database error querying schema"));
}

// Versions from 2024-01-01 on get {"code","message"} and the version echoed; older clients,
// and a header that is no date, get the first shape {"code":status,"error_code","msg"}.
HttpResponse toResponse(const Outcome& o, const QByteArray& apiVersion)
{
    // An Outcome with no code and no OAuth name is a success. A 204 is sent with no body and no
    // content type, and any other status sends the prepared body as JSON.
    if (o.code.isEmpty() && o.oauth.isEmpty()) {
        if (o.status == 204)
            return HttpResponse{204, {}, {}};
        return HttpResponse::json(o.status, o.body);
    }
    // OAuth errors ignore the API version. error_description is left out when the message is
    // empty, so an unknown grant answers just {"error":"unsupported_grant_type"}.
    if (!o.oauth.isEmpty()) {
        QByteArray body = "{\"error\":" + jsonString(QString::fromLatin1(o.oauth));
        if (!o.message.isEmpty())
            body += ",\"error_description\":" + jsonString(o.message);
        return HttpResponse::json(o.status, body + '}');
    }
    // A missing or non-date header gives an invalid QDate and therefore the older shape. For
    // example, a 404 without the header becomes {"code":404,"error_code":"not_found","msg":"Not
    // Found"}, while a current version gets {"code":"not_found","message":"Not Found"}.
    const QDate date = QDate::fromString(QString::fromLatin1(apiVersion), QStringLiteral("yyyy-MM-dd"));
    const bool current = date.isValid() && date >= QDate(2024, 1, 1);
    HttpResponse r =
        current
            ? HttpResponse::json(o.status, "{\"code\":" + jsonString(QString::fromLatin1(o.code)) +
                                               ",\"message\":" + jsonString(o.message) + '}')
            : HttpResponse::json(o.status, "{\"code\":" + QByteArray::number(o.status) +
                                               ",\"error_code\":" + jsonString(QString::fromLatin1(o.code)) +
                                               ",\"msg\":" + jsonString(o.message) + '}');
    // The echoed version is this fixed value even when the client asked for a later date.
    if (current)
        r.setHeader("X-Supabase-Api-Version", "2024-01-01");
    return r;
}

// A missing apikey gets the no-apikey body; any other verification problem, including a user token
// offered as apikey, gets the Invalid API key body. Both are 401.
HttpResponse gatewayRefusal(const TokenCheck& key)
{
    if (key.problem == TokenProblem::Missing)
        return noApiKeyResponse();
    return HttpResponse::json(
        401,
        QByteArrayLiteral("{\"message\":\"Invalid API key\",\"hint\":\"Double check your Supabase `anon` "
                          "or `service_role` API key.\"}"));
}

// Signs the claims and wraps them with the refresh token and the user into GoTrue's session.
QByteArray sessionBody(const KeyStore& keys, const QByteArray& claims, qint64 exp, const QByteArray& refresh,
                       const QByteArray& userJson)
{
    // The claims text is signed as it comes from claimsSql, so its key order is kept. expires_in
    // is the constant lifetime, and expires_at is the absolute exp in epoch seconds.
    return "{\"access_token\":\"" + keys.sign(claims) + "\",\"token_type\":\"bearer\",\"expires_in\":" +
           QByteArray::number(AuthService::kAccessTokenSeconds) +
           ",\"expires_at\":" + QByteArray::number(exp) + ",\"refresh_token\":\"" + refresh +
           "\",\"user\":" + userJson + '}';
}

// A set refusal means the route must stop. An empty sessionId means the token names no session,
// either because it has none or because it is the nil UUID.
struct Bearer {
    std::optional<Outcome> refusal;
    QString sub;
    QString sessionId;
};

// GoTrue's checks of the access token a route needs (signature, expiry, sub, session_id).
Bearer checkBearer(const KeyStore& keys, const HttpRequest& req)
{
    Bearer b;
    const QByteArray authorization = req.header("authorization");
    // Unlike authenticate, only the exact prefixes "Bearer " and "bearer " count. The token must
    // also be non-empty and contain no space, so "Bearer a b" gets 401 no_authorization.
    if (!(authorization.startsWith("Bearer ") || authorization.startsWith("bearer ")) ||
        authorization.mid(7).isEmpty() || authorization.mid(7).contains(' ')) {
        b.refusal = fail(401, "no_authorization", QStringLiteral("This endpoint requires a Bearer token"));
        return b;
    }
    const TokenCheck check = keys.verify(authorization.mid(7));
    const QString prefix = QStringLiteral("invalid JWT: unable to parse or verify signature, ");
    // Each known verification problem maps to a 403 bad_jwt with GoTrue's wording. Every other
    // problem falls to the default and is reported as malformed.
    switch (check.problem) {
    case TokenProblem::None:
        break;
    case TokenProblem::Expired:
        b.refusal =
            fail(403, "bad_jwt", prefix + QStringLiteral("token has invalid claims: token is expired"));
        return b;
    case TokenProblem::BadSignature:
        b.refusal =
            fail(403, "bad_jwt", prefix + QStringLiteral("token signature is invalid: signature is invalid"));
        return b;
    case TokenProblem::UnknownRole:
        b.refusal = fail(403, "bad_jwt", prefix + QStringLiteral("token has invalid claims"));
        return b;
    default:
        b.refusal = fail(403, "bad_jwt", prefix + QStringLiteral("token is malformed"));
        return b;
    }
    const QJsonObject claims = QJsonDocument::fromJson(check.claims).object();
    b.sub = claims.value(QStringLiteral("sub")).toString();
    if (b.sub.isEmpty()) {
        b.refusal = fail(403, "bad_jwt", QStringLiteral("invalid claim: missing sub claim"));
        return b;
    }
    // A sub that is present but not a UUID is a 400, not a 403 like the other claim errors.
    if (QUuid::fromString(b.sub).isNull()) {
        b.refusal = fail(400, "bad_jwt", QStringLiteral("invalid claim: sub claim must be a UUID"));
        return b;
    }
    b.sessionId = claims.value(QStringLiteral("session_id")).toString();
    if (!b.sessionId.isEmpty() && QUuid::fromString(b.sessionId).isNull()) {
        b.refusal = fail(403, "bad_jwt", QStringLiteral("invalid claim: session_id claim must be a UUID"));
        return b;
    }
    // The nil UUID is treated like an absent session_id, so loadUser skips the session check and
    // logout falls to its no-session branch.
    if (b.sessionId == QLatin1String("00000000-0000-0000-0000-000000000000"))
        b.sessionId.clear();
    return b;
}

// Loads the token's user and checks its session still exists; the user's JSON on success.
std::optional<Outcome> loadUser(PgConn& conn, const Bearer& b, QByteArray* userJson)
{
    // One round trip returns the user's JSON and a session flag. $2 is SQL NULL when there is no
    // session id, which makes the flag true.
    PgResult r =
        conn.execParams("SELECT " + userJsonSql() +
                            ", $2::uuid IS NULL OR EXISTS (SELECT 1 FROM auth.sessions WHERE id = $2::uuid) "
                            "FROM auth.users u WHERE u.id = $1::uuid",
                        {b.sub.toUtf8(), b.sessionId.isEmpty() ? PgParam() : PgParam(b.sessionId.toUtf8())});
    if (!r.ok())
        return databaseFailure(r.error(conn.raw()));
    // No row means the sub names no user, for example one that was deleted after the token was
    // signed.
    if (r.rows() == 0)
        return fail(403, "user_not_found", QStringLiteral("User from sub claim in JWT does not exist"));
    // PostgreSQL sends booleans as text "t" or "f", so a missing session gives "f".
    if (r.bytes(0, 1) != "t")
        return fail(403, "session_not_found",
                    QStringLiteral("Session from session_id claim in JWT does not exist"));
    *userJson = r.bytes(0, 0);
    return std::nullopt;
}

// An empty or whitespace-only body yields an empty object, so every field reads as an empty
// string. Malformed JSON, or JSON that is not an object such as an array, is refused with 400
// bad_json.
std::optional<QJsonObject> parseBody(const QByteArray& body, Outcome* refusal)
{
    if (body.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        *refusal = fail(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
        return std::nullopt;
    }
    return doc.object();
}

// Runs the statements of one transaction; rolls back and returns the failure if one fails.
struct Tx {
    PgConn& conn;
    bool open = false;
    std::optional<PgError> begin()
    {
        auto e = conn.begin();
        open = !e;
        return e;
    }
    std::optional<PgError> commit()
    {
        open = false;
        return conn.run("COMMIT");
    }
    ~Tx()
    {
        if (open)
            conn.run("ROLLBACK");
    }
};

// The end of a sign-in and of a refresh: the user and the token's claims read back, the
// transaction committed, then the session's body with its new refresh token.
Outcome issueSession(Tx& tx, const KeyStore& keys, const QString& issuer, const QByteArray& userId,
                     const QByteArray& sessionId, qint64 iat, qint64 exp, const QByteArray& refresh)
{
    // The cross join with both ids fixed yields at most one row: column 0 is the user JSON and
    // column 1 the claims text. $3 to $5 are the issuer, iat and exp.
    PgResult out = tx.conn.execParams(
        "SELECT " + userJsonSql() + ", " + claimsSql() +
            " FROM auth.users u, auth.sessions s "
            "WHERE u.id = $1::uuid AND s.id = $2::uuid",
        {userId, sessionId, issuer.toUtf8(), QByteArray::number(iat), QByteArray::number(exp)});
    // A missing row fails as "no session row". Returning here leaves tx open, so its destructor
    // rolls back every insert and update of the grant.
    if (!out.ok() || out.rows() != 1)
        return databaseFailure(out.ok() ? PgError{{}, QStringLiteral("no session row"), {}, {}}
                                        : out.error(tx.conn.raw()));
    // The commit comes before signing, so a token is issued only for a session and refresh token
    // already stored.
    if (auto e = tx.commit())
        return databaseFailure(*e);
    Outcome ok;
    ok.body = sessionBody(keys, out.bytes(0, 1), exp, refresh, out.bytes(0, 0));
    return ok;
}

} // namespace

// Sliding window per address: timestamps at or before nowMs - kWindowMs are dropped, and the
// attempt is refused once kMax remain. A refused attempt is not recorded, so it does not lengthen
// the wait.
bool SignInLimiter::admit(const QString& address, qint64 nowMs)
{
    // Bounded memory: many distinct addresses make a sweep of the stale ones.
    if (m_byAddress.size() > 10'000)
        prune(nowMs);
    // operator[] creates an empty deque for a new address, which is then filled or left for prune
    // to remove.
    std::deque<qint64>& times = m_byAddress[address];
    while (!times.empty() && times.front() <= nowMs - kWindowMs)
        times.pop_front();
    if (int(times.size()) >= kMax)
        return false;
    times.push_back(nowMs);
    return true;
}

// Removes one timestamp equal to admittedMs, the first found. If two attempts were admitted in the
// same millisecond, each release frees one of them. An address whose list becomes empty is
// dropped.
void SignInLimiter::release(const QString& address, qint64 admittedMs)
{
    auto it = m_byAddress.find(address);
    if (it == m_byAddress.end())
        return;
    std::deque<qint64>& times = *it;
    for (auto t = times.begin(); t != times.end(); ++t) {
        if (*t == admittedMs) {
            times.erase(t);
            break;
        }
    }
    if (times.empty())
        m_byAddress.erase(it);
}

// Drops expired timestamps from every address and erases addresses left empty. erase returns the
// next iterator, so the loop stays valid.
void SignInLimiter::prune(qint64 nowMs)
{
    for (auto it = m_byAddress.begin(); it != m_byAddress.end();) {
        while (!it->empty() && it->front() <= nowMs - kWindowMs)
            it->pop_front();
        it = it->empty() ? m_byAddress.erase(it) : std::next(it);
    }
}

// The issuer, used as the iss claim, is baseUrl with "/auth/v1" appended. dummyHash stands in for
// the stored hash of an unknown e-mail.
AuthService::AuthService(const KeyStore& keys, PgPool& pool, QString baseUrl, QByteArray dummyHash,
                         QObject* parent)
    : QObject(parent), m_keys(keys), m_pool(pool), m_issuer(baseUrl + QStringLiteral("/auth/v1")),
      m_dummyHash(std::move(dummyHash))
{
}

// Applies the same apikey rule as the gateway: only anon or service_role pass. A bearer token
// plays no part here; the routes that need one check it with checkBearer.
std::optional<HttpResponse> AuthService::refusal(const HttpRequest& head) const
{
    const QByteArray apikey = apiKeyOf(head);
    const TokenCheck key = apikey.isEmpty() ? TokenCheck{} : verifyApiKey(m_keys, apikey);
    if (!key.ok())
        return gatewayRefusal(key);
    return std::nullopt;
}

// The job runs on a pool connection, so the answer is queued to this object's thread; respond gets
// a copy of the response there.
void AuthService::post(Responder respond, HttpResponse response)
{
    QMetaObject::invokeMethod(
        this, [respond = std::move(respond), response = std::move(response)] { respond(response); },
        Qt::QueuedConnection);
}

// The apikey is checked before anything else, so even health and settings need a valid key, and
// unknown paths 404 only after it.
void AuthService::handle(HttpRequest&& req, const QByteArray& subPath, Responder respond)
{
    if (auto refused = refusal(req))
        return respond(*refused);
    const QByteArray version = req.header("x-supabase-api-version");
    const QByteArray& m = req.method;
    if (subPath == "token" && m == "POST") {
        // grant_type is read from the query string, never from the body, so a token POST without
        // it gets unsupported_grant_type.
        const QByteArray grant = queryParameter(req.query, "grant_type");
        if (grant == "password")
            return passwordGrant(req, std::move(respond));
        if (grant == "refresh_token")
            return refreshGrant(req, std::move(respond));
        return respond(toResponse(oauthFail("unsupported_grant_type", {}), version));
    }
    if (subPath == "logout" && m == "POST")
        return logout(req, std::move(respond));
    if (subPath == "user" && m == "GET")
        return user(req, std::move(respond));
    if (subPath == "health" && (m == "GET" || m == "HEAD"))
        return respond(HttpResponse::json(
            200, QByteArrayLiteral("{\"version\":\"local\",\"name\":\"GoTrue\",\"description\":\"GoTrue is a "
                                   "user registration and authentication API\"}")));
    if (subPath == "settings" && (m == "GET" || m == "HEAD")) {
        // Password sign-in by e-mail, nothing else; accounts are made by the operator.
        QByteArray providers;
        // Every listed external provider is reported disabled. Only email is true, and
        // disable_signup is true.
        for (const char* p :
             {"anonymous_users", "apple",    "azure",         "bitbucket", "discord", "facebook",
              "figma",           "fly",      "github",        "gitlab",    "google",  "keycloak",
              "kakao",           "linkedin", "linkedin_oidc", "notion",    "spotify", "slack",
              "slack_oidc",      "workos",   "twitch",        "twitter"})
            providers += QByteArray("\"") + p + "\":false,";
        return respond(HttpResponse::json(
            200, "{\"external\":{" + providers +
                     "\"email\":true,\"phone\":false,\"zoom\":false},\"disable_signup\":true,"
                     "\"mailer_autoconfirm\":false,\"phone_autoconfirm\":false,\"sms_provider\":\"\","
                     "\"saml_enabled\":false}"));
    }
    respond(toResponse(fail(404, "not_found", QStringLiteral("Not Found")), version));
}

// The checks run in this order: body parse, both e-mail and phone given, phone given, e-mail
// missing, then the rate limit. So malformed requests do not use up the address's attempts.
void AuthService::passwordGrant(const HttpRequest& req, Responder respond)
{
    const QByteArray version = req.header("x-supabase-api-version");
    Outcome refused;
    const auto body = parseBody(req.body, &refused);
    if (!body)
        return respond(toResponse(refused, version));
    const QString email = body->value(QStringLiteral("email")).toString();
    const QString phone = body->value(QStringLiteral("phone")).toString();
    const QString password = body->value(QStringLiteral("password")).toString();
    if (!email.isEmpty() && !phone.isEmpty())
        return respond(toResponse(
            fail(400, "validation_failed",
                 QStringLiteral("Only an email address or phone number should be provided on login.")),
            version));
    if (!phone.isEmpty())
        return respond(toResponse(
            fail(422, "phone_provider_disabled", QStringLiteral("Phone logins are disabled")), version));
    if (email.isEmpty())
        return respond(
            toResponse(fail(400, "validation_failed", QStringLiteral("missing email or phone")), version));

    // Counted as it arrives: attempts sent together are limited before any is checked.
    const QString address = req.peer.toString();
    const qint64 admittedMs = QDateTime::currentMSecsSinceEpoch();
    if (!m_limiter.admit(address, admittedMs))
        return respond(toResponse(
            fail(429, "over_request_rate_limit", QStringLiteral("Request rate limit reached")), version));

    const QByteArray userAgent = req.header("user-agent");
    m_pool.submit([this, email, password, address, admittedMs, userAgent, version,
                   respond = std::move(respond)](PgConn& conn) {
        const Outcome o = [&]() -> Outcome {
            // The lookup ignores case and skips anonymous users. NULL passwords become '' so they
            // fail the "$2" test below.
            PgResult found = conn.execParams(
                "SELECT id, coalesce(encrypted_password, ''), email_confirmed_at IS NOT NULL, "
                "coalesce(banned_until > now(), false) FROM auth.users "
                "WHERE lower(email) = lower($1) AND NOT is_anonymous LIMIT 1",
                {email.toUtf8()});
            if (!found.ok())
                return databaseFailure(found.error(conn.raw()));
            const bool known = found.rows() == 1;
            QByteArray hash = known ? found.bytes(0, 1) : QByteArray();
            // Only a bcrypt hash, which starts with "$2", can match; any other stored value is
            // treated as no password.
            const bool usable = hash.startsWith("$2");
            // An unknown e-mail costs one bcrypt check too.
            PgResult match = conn.execParams("SELECT extensions.crypt($1, $2) = $2",
                                             {password.toUtf8(), usable ? hash : m_dummyHash});
            if (!match.ok())
                return databaseFailure(match.error(conn.raw()));
            // An unknown e-mail, an unusable hash, a wrong password and a banned user all get the
            // same 400 invalid_credentials, so the answer does not tell them apart.
            if (!known || !usable || match.bytes(0, 0) != "t" || found.bytes(0, 3) == "t") {
                Outcome o = fail(400, "invalid_credentials", QStringLiteral("Invalid login credentials"));
                o.failedSignIn = true;
                return o;
            }
            // An unconfirmed e-mail is reported only after the password has matched.
            if (found.bytes(0, 2) != "t")
                return fail(400, "email_not_confirmed", QStringLiteral("Email not confirmed"));

            const QByteArray userId = found.bytes(0, 0);
            const QByteArray refresh = randomToken(24);
            const qint64 iat = QDateTime::currentSecsSinceEpoch();
            const qint64 exp = iat + kAccessTokenSeconds;
            // The transaction starts only after the credential checks, so a refused sign-in writes
            // nothing.
            Tx tx{conn};
            if (auto e = tx.begin())
                return databaseFailure(*e);
            // The peer address is cast to inet, and an empty user agent is stored as NULL.
            PgResult session =
                conn.execParams("INSERT INTO auth.sessions (id, user_id, ip, user_agent) "
                                "VALUES (gen_random_uuid(), $1::uuid, $2::inet, nullif($3, '')) RETURNING id",
                                {userId, address.toUtf8(), userAgent});
            if (!session.ok())
                return databaseFailure(session.error(conn.raw()));
            const QByteArray sessionId = session.bytes(0, 0);
            // Only the hash of the refresh token is stored; the plain token goes to the client
            // alone, in the session body.
            if (auto e = conn.run("INSERT INTO auth.refresh_tokens (token, user_id, revoked, session_id) "
                                  "VALUES ($1, $2, false, $3::uuid)",
                                  {tokenHash(refresh), userId, sessionId}))
                return databaseFailure(*e);
            if (auto e = conn.run("UPDATE auth.users SET last_sign_in_at = now(), updated_at = now() "
                                  "WHERE id = $1::uuid",
                                  {userId}))
                return databaseFailure(*e);
            return issueSession(tx, m_keys, m_issuer, userId, sessionId, iat, exp, refresh);
        }();
        // Uses invokeMethod directly instead of post because the limiter must be updated on the
        // same thread as admit, before respond runs.
        QMetaObject::invokeMethod(
            this,
            [this, o, address, admittedMs, version, respond] {
                // The limiter lives on the event loop; only wrong credentials keep their place.
                if (!o.failedSignIn)
                    m_limiter.release(address, admittedMs);
                respond(toResponse(o, version));
            },
            Qt::QueuedConnection);
    });
}

void AuthService::refreshGrant(const HttpRequest& req, Responder respond)
{
    const QByteArray version = req.header("x-supabase-api-version");
    Outcome refused;
    const auto body = parseBody(req.body, &refused);
    if (!body)
        return respond(toResponse(refused, version));
    // A refresh_token that is missing or not a JSON string reads as empty and gets an OAuth
    // invalid_request.
    const QByteArray presented = body->value(QStringLiteral("refresh_token")).toString().toUtf8();
    if (presented.isEmpty())
        return respond(
            toResponse(oauthFail("invalid_request", QStringLiteral("refresh_token required")), version));
    const QByteArray address = req.peer.toString().toUtf8();
    const QByteArray userAgent = req.header("user-agent");
    m_pool.submit([this, presented, address, userAgent, version, respond = std::move(respond)](PgConn& conn) {
        const Outcome o = [&]() -> Outcome {
            const QByteArray hash = tokenHash(presented);
            Tx tx{conn};
            if (auto e = tx.begin())
                return databaseFailure(*e);
            // Locks the token and its session: concurrent refreshes of one session take turns.
            PgResult found = conn.execParams(
                "SELECT rt.id, rt.revoked, rt.session_id, s.user_id, coalesce(u.banned_until > now(), false) "
                "FROM auth.refresh_tokens rt JOIN auth.sessions s ON s.id = rt.session_id "
                "JOIN auth.users u ON u.id = s.user_id WHERE rt.token = $1 FOR UPDATE OF rt, s",
                {hash});
            if (!found.ok())
                return databaseFailure(found.error(conn.raw()));
            // An unknown hash gets 400 refresh_token_not_found. Returning here rolls back, which
            // only releases the empty transaction.
            if (found.rows() == 0)
                return fail(400, "refresh_token_not_found",
                            QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
            const QByteArray sessionId = found.bytes(0, 2);
            const QByteArray userId = found.bytes(0, 3);
            // The revocation of all the session's tokens is committed before the error is
            // returned; the session row itself is kept.
            if (found.bytes(0, 1) == "t") {
                // A used token again: someone else may hold it. Every token of its session is
                // revoked, so neither holder can go on refreshing.
                if (auto e = conn.run("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() "
                                      "WHERE session_id = $1::uuid AND NOT revoked",
                                      {sessionId}))
                    return databaseFailure(*e);
                if (auto e = tx.commit())
                    return databaseFailure(*e);
                return fail(400, "refresh_token_already_used",
                            QStringLiteral("Invalid Refresh Token: Already Used"));
            }
            // A banned user's token is not rotated. The open transaction rolls back, so the token
            // stays unrevoked and later calls keep getting user_banned.
            if (found.bytes(0, 4) == "t")
                return fail(400, "user_banned", QStringLiteral("Invalid Refresh Token: User Banned"));
            const QByteArray next = randomToken(24);
            const qint64 iat = QDateTime::currentSecsSinceEpoch();
            const qint64 exp = iat + kAccessTokenSeconds;
            // Rotation: the old token is revoked, a new one is stored with the old hash as its
            // parent, and the session's refresh time, address and agent are updated. issueSession
            // then commits all of it.
            if (auto e = conn.run(
                    "UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE id = $1",
                    {found.bytes(0, 0)}))
                return databaseFailure(*e);
            if (auto e =
                    conn.run("INSERT INTO auth.refresh_tokens (token, user_id, revoked, parent, session_id) "
                             "VALUES ($1, $2, false, $3, $4::uuid)",
                             {tokenHash(next), userId, hash, sessionId}))
                return databaseFailure(*e);
            // refreshed_at is written as UTC wall-clock time without a zone.
            if (auto e = conn.run("UPDATE auth.sessions SET refreshed_at = now() AT TIME ZONE 'UTC', "
                                  "updated_at = now(), ip = $2::inet, user_agent = nullif($3, '') "
                                  "WHERE id = $1::uuid",
                                  {sessionId, address, userAgent}))
                return databaseFailure(*e);
            return issueSession(tx, m_keys, m_issuer, userId, sessionId, iat, exp, next);
        }();
        post(respond, toResponse(o, version));
    });
}

void AuthService::logout(const HttpRequest& req, Responder respond)
{
    const QByteArray version = req.header("x-supabase-api-version");
    const Bearer bearer = checkBearer(m_keys, req);
    if (bearer.refusal)
        return respond(toResponse(*bearer.refusal, version));
    const QByteArray scope = queryParameter(req.query, "scope");
    // An empty scope is accepted and takes the final else, which ends every session of the user,
    // the same as "global".
    if (!scope.isEmpty() && scope != "global" && scope != "local" && scope != "others")
        return respond(
            toResponse(fail(400, "validation_failed",
                            QStringLiteral("Unsupported logout scope \"%1\"").arg(QString::fromUtf8(scope))),
                       version));
    m_pool.submit([this, bearer, scope, version, respond = std::move(respond)](PgConn& conn) {
        const Outcome o = [&]() -> Outcome {
            QByteArray userJson;
            if (auto refused = loadUser(conn, bearer, &userJson))
                return *refused;
            const QByteArray uid = bearer.sub.toUtf8();
            const QByteArray sid = bearer.sessionId.toUtf8();
            // Ending a session deletes its refresh tokens with it.
            std::optional<PgError> e;
            // A token without a session can only clear the user's refresh tokens; its sessions
            // remain.
            if (bearer.sessionId.isEmpty())
                e = conn.run("DELETE FROM auth.refresh_tokens WHERE user_id = $1", {uid});
            else if (scope == "local")
                e = conn.run("DELETE FROM auth.sessions WHERE id = $1::uuid", {sid});
            else if (scope == "others")
                e = conn.run("DELETE FROM auth.sessions WHERE user_id = $1::uuid AND id <> $2::uuid",
                             {uid, sid});
            else
                e = conn.run("DELETE FROM auth.sessions WHERE user_id = $1::uuid", {uid});
            if (e)
                return databaseFailure(*e);
            Outcome done;
            // The 204 Outcome has no code, so toResponse sends an empty 204 whatever the API
            // version.
            done.status = 204;
            return done;
        }();
        post(respond, toResponse(o, version));
    });
}

void AuthService::user(const HttpRequest& req, Responder respond)
{
    const QByteArray version = req.header("x-supabase-api-version");
    const Bearer bearer = checkBearer(m_keys, req);
    if (bearer.refusal)
        return respond(toResponse(*bearer.refusal, version));
    m_pool.submit([this, bearer, version, respond = std::move(respond)](PgConn& conn) {
        const Outcome o = [&]() -> Outcome {
            QByteArray userJson;
            // The answer is the user JSON exactly as userJsonSql built it, with the session check
            // applied.
            if (auto refused = loadUser(conn, bearer, &userJson))
                return *refused;
            Outcome ok;
            ok.body = userJson;
            return ok;
        }();
        post(respond, toResponse(o, version));
    });
}

QByteArray makeDummyHash(PgConn& conn, QString* error)
{
    // Hashes 18 random bytes, base64-encoded, with bcrypt at cost 10, so a check against it costs
    // about as much as one against a real password but can never match a password that is sent.
    PgResult r = conn.exec("SELECT extensions.crypt(encode(extensions.gen_random_bytes(18), 'base64'), "
                           "extensions.gen_salt('bf', 10))");
    // On failure the reason is written to error and an empty hash is returned.
    if (!r.ok()) {
        *error = QStringLiteral("auth: %1").arg(r.error(conn.raw()).message);
        return {};
    }
    return r.bytes(0, 0);
}

} // namespace lb
