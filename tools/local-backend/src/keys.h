#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace lb {

enum class TokenProblem { None, Missing, Malformed, BadSignature, Expired, UnknownRole };

struct TokenCheck {
    TokenProblem problem = TokenProblem::Missing;
    QString role;      // "anon", "service_role" or "authenticated" when valid
    QByteArray claims; // the payload JSON as sent, for request.jwt.claims
    bool ok() const { return problem == TokenProblem::None; }
};

// The project's signing secret and its two API keys. The secret lives in DIR (mode 0600) so
// the keys stay the same across restarts; neither the secret nor a key is ever logged.
class KeyStore {
public:
    static std::optional<KeyStore> loadOrCreate(const QString& dir, QString* error);

    const QByteArray& anonKey() const { return m_anonKey; }
    const QByteArray& serviceKey() const { return m_serviceKey; }
    const QString& projectRef() const { return m_ref; }

    TokenCheck verify(QByteArrayView token) const;

    // A token with the given payload, signed with our secret: the auth service's access
    // tokens, and tests of expiry and signatures.
    QByteArray sign(const QByteArray& payloadJson) const;

private:
    QByteArray m_secret;
    QString m_ref;
    QByteArray m_anonKey;
    QByteArray m_serviceKey;
};

} // namespace lb
