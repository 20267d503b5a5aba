#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace supabase {
struct AuthSession;
class Client;
} // namespace supabase

namespace tavelo {

// Who the console works as: a staff member signed in with their own account (the safe way),
// the service key of an installation that configured one, or nobody yet. Keeps the signed-in
// session alive: the refresh token lives in the keyring only, the access token is renewed a
// minute before it expires and whenever the backend refuses it, and the shared client always
// carries the current one. The window shows the pages only while someone is signed in.
class Account : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // What staff must know about how this console reaches customer data, shown where they
    // look (the side menu, the connection settings); "" when it works as it should.
    Q_PROPERTY(QString warning READ warning NOTIFY stateChanged)
    Q_PROPERTY(bool working READ working NOTIFY stateChanged)
public:
    enum State {
        Starting,      // reading the keyring, renewing a kept session
        NotConfigured, // no project address and key: the connection settings come first
        SignedOut,     // the sign-in page
        SignedIn,      // a staff member's session
        ServiceKey,    // an installation with a service key: no sign-in
        NoStaffSetup   // a project without staff accounts (no is_staff): the public key alone
    };
    Q_ENUM(State)

    struct Credentials {
        QString email;
        QString password;
    };

    // The views' account: their engine's context's.
    static Account* create(QQmlEngine* engine, QJSEngine*);

    State state() const { return m_state; }
    QString email() const { return m_email; }
    QString problem() const { return m_problem; }
    bool busy() const { return m_busy; }
    QString warning() const;
    // The pages may be shown: someone may work.
    bool working() const { return m_state == SignedIn || m_state == ServiceKey || m_state == NoStaffSetup; }

    // After the connection is made: decides the state, renewing a session the keyring kept.
    // Without one, signs in with the credentials given (read by the start-up from standard
    // input, never from the command line).
    QCoro::Task<void> start(std::optional<Credentials> credentials = std::nullopt);
    // After new connection settings: the old project's session ends here.
    QCoro::Task<void> restart();

    QCoro::Task<bool> signInNow(QString email, QString password);
    QCoro::Task<void> signOutNow();
    // A new access token now; false when the session could not be renewed. Concurrent calls
    // share one renewal.
    QCoro::Task<bool> renew();

    Q_INVOKABLE void signIn(const QString& email, const QString& password);
    Q_INVOKABLE void signOut();

    // Tests only: back to the state of a new process.
    void resetForTesting();

signals:
    void stateChanged();
    void problemChanged();
    void busyChanged();
    void renewalSettled(bool renewed);

private:
    // Made by the context only: a QML singleton that can be made with no arguments would be
    // made by the engine itself, and the views would see another account.
    friend class AppContext;
    Account();
    QCoro::Task<void> adopt(const supabase::AuthSession& session);
    QCoro::Task<void> endSession(const QString& problem);
    QCoro::Task<bool> renewOnce();
    void setState(State state, const QString& email = {});
    void setProblem(const QString& problem);
    void setBusy(bool busy);
    void scheduleRenewal(qint64 expiresAt);
    void bindClient();
    // Whether the project lacks the staff set-up: rpc/is_staff answers that no such function
    // exists. Any other answer or failure says nothing of the kind.
    static QCoro::Task<bool> lacksStaffSetup(std::shared_ptr<supabase::Client> client);

    State m_state = Starting;
    QString m_email;
    QString m_problem;
    bool m_busy = false;
    bool m_renewing = false;
    QString m_accessToken;
    QString m_refreshToken;
    QTimer m_renewTimer;
    quint64 m_generation = 0; // a session ended or replaced meanwhile ignores late answers
};

} // namespace tavelo
