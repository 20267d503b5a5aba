#pragma once

#include "backend_error.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace supabase {

class Client;

struct AuthUser {
    QString id;
    QString email;
};

struct AuthSession {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // seconds since the epoch, as the service gives it
    AuthUser user;
};

// Supabase Auth's password sign-in, as the official clients call it. Every request carries the
// client's key as apikey. Failures throw BackendError: status 0 for no answer (code "network"
// or "timeout"); otherwise the HTTP status with the service's error code ("invalid_credentials",
// "over_request_rate_limit", "refresh_token_not_found", "refresh_token_already_used",
// "session_not_found", "bad_jwt", …) and its message. Neither passwords nor tokens are ever
// part of an error or a log line.
class Auth {
public:
    static QCoro::Task<AuthSession> signInWithPassword(std::shared_ptr<Client> client, QString email,
                                                       QString password);
    // Rotates: the refresh token given is spent, the session returned carries a new one.
    static QCoro::Task<AuthSession> refreshSession(std::shared_ptr<Client> client, QString refreshToken);
    static QCoro::Task<AuthUser> user(std::shared_ptr<Client> client, QString accessToken);
    // Ends the session on the server (its refresh tokens stop working). A 401, 403 or 404, or
    // code "session_not_found", means it had already ended; the official clients take those
    // as signed out.
    static QCoro::Task<void> signOut(std::shared_ptr<Client> client, QString accessToken);
};

} // namespace supabase
