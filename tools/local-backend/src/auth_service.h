#pragma once

#include "http_server.h"
#include "keys.h"
#include "pg.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <deque>

namespace lb {

class PgPool;

// Failed sign-ins counted in memory, per client address and per account (lower-cased
// e-mail, known or not, so the answer reveals nothing). Used from the event loop only.
class SignInLimiter {
public:
    struct Rule {
        int max;
        qint64 windowMs;
    };
    static constexpr Rule kPerAddress{30, 5 * 60 * 1000};
    static constexpr Rule kPerAccount{10, 15 * 60 * 1000};

    bool blocked(const QString& address, const QString& account, qint64 nowMs);
    void recordFailure(const QString& address, const QString& account, qint64 nowMs);

private:
    using Log = QHash<QString, std::deque<qint64>>;
    static int recent(Log& log, const QString& key, const Rule& rule, qint64 nowMs);
    static void prune(Log& log, const Rule& rule, qint64 nowMs);

    Log m_byAddress;
    Log m_byAccount;
};

// Supabase Auth's password sign-in under /auth/v1: token (password, refresh_token), logout,
// user, settings, health. SQL runs on a pool of its own (login supabase_auth_admin), so
// bcrypt checks never hold up the event loop or the REST workers.
class AuthService : public QObject {
    Q_OBJECT
public:
    AuthService(const KeyStore& keys, PgPool& pool, QString baseUrl, QByteArray dummyHash,
                QObject* parent = nullptr);

    // The gateway's key check, from the head alone.
    std::optional<HttpResponse> refusal(const HttpRequest& head) const;
    void handle(HttpRequest&& req, const QByteArray& subPath, Responder respond);

    static constexpr int kAccessTokenSeconds = 3600;

private:
    void passwordGrant(const HttpRequest& req, Responder respond);
    void refreshGrant(const HttpRequest& req, Responder respond);
    void logout(const HttpRequest& req, Responder respond);
    void user(const HttpRequest& req, Responder respond);
    void post(Responder respond, HttpResponse response);

    const KeyStore& m_keys;
    PgPool& m_pool;
    QString m_issuer;
    QByteArray m_dummyHash;
    SignInLimiter m_limiter;
};

// The staff account every data folder has: made on the first start (random password, kept
// in DIR/staff.json, mode 0600), with its row in public.staff_members once that table exists.
struct StaffAccount {
    QString email;
    QString password;
};
std::optional<StaffAccount> ensureStaffAccount(PgConn& superuser, const QString& dataDir, QString* error);

// Creates the account (or sets the password of an existing one) and makes it staff.
// False with a reason when public.staff_members does not exist or SQL fails.
bool addStaffAccount(PgConn& superuser, const QString& email, const QString& password, bool* created,
                     QString* error);

// A bcrypt hash (cost 10) of a random password, checked against when the e-mail is unknown so
// both failures cost the same.
QByteArray makeDummyHash(PgConn& conn, QString* error);

} // namespace lb
