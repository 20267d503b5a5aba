#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace supabase {

// The one error type of the client library: HTTP answers that are not 2xx, Storage's
// 400-with-statusCode bodies, connection failures, timeouts and unreadable answers.
// status is 0 for failures that never got an HTTP answer.
class BackendError : public std::exception {
public:
    BackendError(int status, QString code, QString message, QString details = {}, QString hint = {});

    int status() const { return m_status; }
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QString& details() const { return m_details; }
    const QString& hint() const { return m_hint; }

    // "BackendError(status: 406, code: PGRST116, message: …, details: …, hint: …)".
    // Never carries a key: messages are the server's own texts or fixed texts of the library.
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

    // An rpc/ call of a function the project does not have (PostgREST's 404 PGRST202, or the
    // database's 42883 behind it).
    bool isMissingFunction() const;

    // Kinds of failure without an HTTP answer.
    static BackendError network(const QString& message); // code "network"
    static BackendError timeout(const QString& message); // code "timeout"
    static BackendError notInitialized();                // code "not_initialized"

private:
    int m_status;
    QString m_code, m_message, m_details, m_hint;
    QByteArray m_what;
};

} // namespace supabase
