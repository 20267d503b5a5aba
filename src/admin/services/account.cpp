/*
 * Holds the console's sign-in state and keeps a staff session alive on the shared backend client.
 * start decides the state at launch from a service key, a kept refresh token, a project without
 * is_staff, given credentials or the sign-in page; signInNow checks staff membership before adopt
 * takes a session; renew refreshes tokens on the timer or when the client asks; endSession drops
 * everything. Every path that replaces or ends a session bumps m_generation, and each coroutine
 * compares the value it captured before an await so that a late answer from an older attempt
 * changes nothing.
 */
#include "account.h"

#include "app_context.h"
#include "core/async.h"
#include "core/storage.h"
#include "core/supabase_manager.h"
#include "platform/console.h"
#include "platform/keyring.h"
#include "supabase/auth.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"

#include <QDateTime>
#include <QQmlEngine>
#include <qcoro/qcorosignal.h>

namespace tavelo {

namespace {

const QString kEnterBoth = QStringLiteral("أدخل البريد الإلكتروني وكلمة المرور");
const QString kWrongCredentials = QStringLiteral("البريد الإلكتروني أو كلمة المرور غير صحيحة");
const QString kTooManyAttempts = QStringLiteral("محاولات كثيرة لتسجيل الدخول، حاول مرة أخرى بعد بضع دقائق");
const QString kUnreachable = QStringLiteral("تعذر الوصول إلى الخادم، تحقق من الاتصال");
const QString kKeyRefused = QStringLiteral("المفتاح العام مرفوض، راجع إعدادات الاتصال");
const QString kNotStaff = QStringLiteral("هذا الحساب ليس من طاقم المطعم");
const QString kSessionEnded = QStringLiteral("انتهت الجلسة، سجّل الدخول مرة أخرى");
const QString kSignInFailed = QStringLiteral("تعذر تسجيل الدخول");
const QString kKeyringFailed = QStringLiteral("تعذر الوصول إلى مخزن كلمات المرور في النظام");
const QString kStaffCheckFailed = QStringLiteral("تعذر التحقق من الحساب، حاول مرة أخرى");
const QString kNoStaffSetup = QStringLiteral("هذا المشروع بلا حسابات للطاقم: أي شخص يملك المفتاح العام "
                                             "يقرأ بيانات الزبائن. شغّل ملف الإعداد لحمايتها.");
const QString kServiceKeyMode = QStringLiteral("يعمل بمفتاح الخدمة: يتجاوز صلاحيات الطاقم");

// Renewed this long before the access token expires, and tried again this often while the
// server cannot be reached.
constexpr qint64 kRenewAheadSeconds = 60;
// Used by renewOnce when the server cannot be reached: the kept session is retried every 15
// seconds until it is renewed or refused.
constexpr int kRetryMs = 15'000;

// The tests run in order, so one error matching several gets the first: a 429 carrying
// invalid_credentials still reads as too many attempts, and a 401 counts as a refused key only
// when its code is not one of the credential codes.
QString signInProblem(const supabase::BackendError& error)
{
    // A status of 0 is taken as no HTTP answer at all.
    if (error.status() == 0)
        return kUnreachable;
    if (error.status() == 429 || error.code() == QLatin1String("over_request_rate_limit"))
        return kTooManyAttempts;
    if (error.code() == QLatin1String("invalid_credentials") ||
        error.code() == QLatin1String("invalid_grant"))
        return kWrongCredentials;
    if (error.status() == 401)
        return kKeyRefused;
    return kSignInFailed;
}

// A refusal of the token itself, as opposed to a server or network failure.
bool sessionRefused(const supabase::BackendError& error)
{
    // Any 4xx except 429 (rate limit) and 408 (timeout) ends the session; 5xx, 429, 408 and status
    // 0 leave it in place for a retry.
    return error.status() >= 400 && error.status() < 500 && error.status() != 429 && error.status() != 408;
}

} // namespace

Account* Account::create(QQmlEngine* engine, QJSEngine*)
{
    // The QML singleton is the context's own object, so the views and the C++ side share a single
    // account.
    Account* account = &AppContext::required(engine).account();
    // The context owns it, not the engine.
    QQmlEngine::setObjectOwnership(account, QQmlEngine::CppOwnership);
    return account;
}

Account::Account()
{
    // Single shot: each adopt schedules the next renewal, and each network failure restarts it
    // with kRetryMs, so it never fires on its own twice.
    m_renewTimer.setSingleShot(true);
    connect(&m_renewTimer, &QTimer::timeout, this, [this] {
        launch([](Account* self) -> QCoro::Task<void> {
            co_await self->renew();
        }(this));
    });
}

void Account::resetForTesting()
{
    m_renewTimer.stop();
    // Bumping the generation makes any coroutine still awaiting from before the reset drop its
    // answer.
    ++m_generation;
    m_accessToken.clear();
    m_refreshToken.clear();
    m_renewing = false;
    setBusy(false);
    setProblem(QString());
    setState(Starting);
}

QString Account::warning() const
{
    switch (m_state) {
    case ServiceKey:
        return kServiceKeyMode;
    case NoStaffSetup:
        return kNoStaffSetup;
    default:
        return QString();
    }
}

QCoro::Task<bool> Account::lacksStaffSetup(std::shared_ptr<supabase::Client> client)
{
    try {
        co_await client->rpc(QStringLiteral("is_staff")).executeRaw();
    } catch (const supabase::BackendError& e) {
        // Only a missing function says the set-up is absent; other errors count as present, and so
        // does a successful call whatever it answers.
        co_return e.isMissingFunction();
    }
    co_return false;
}

void Account::setState(State state, const QString& email)
{
    // State and email are compared together so that a change of user while staying SignedIn still
    // emits stateChanged.
    if (m_state == state && m_email == email)
        return;
    m_state = state;
    m_email = email;
    emit stateChanged();
}

void Account::setProblem(const QString& problem)
{
    if (m_problem == problem)
        return;
    m_problem = problem;
    emit problemChanged();
}

void Account::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void Account::bindClient()
{
    auto client = SupabaseManager::client();
    if (!client)
        return;
    // Sets the token even when it is empty, which is how endSession and a failed sign-in take the
    // session off the client.
    client->setAccessToken(m_accessToken);
    // The account outlives the client's requests: the context holds both for the process.
    client->setTokenRenewal([this]() -> QCoro::Task<bool> { co_return co_await renew(); });
}

QCoro::Task<void> Account::start(std::optional<Credentials> credentials)
{
    // The generation, timer and tokens are reset before anything is awaited, so a renewal or
    // sign-in already under way drops its answer.
    ++m_generation;
    m_renewTimer.stop();
    m_accessToken.clear();
    m_refreshToken.clear();
    setProblem(QString());
    // A missing client and a service key both settle the state without touching the keyring.
    if (!SupabaseManager::client()) {
        setState(NotConfigured);
        co_return;
    }
    if (SupabaseManager::hasServiceKey()) {
        setState(ServiceKey);
        co_return;
    }
    setState(Starting);
    bindClient();
    QString kept;
    try {
        kept = co_await Storage::loadRefreshToken();
    } catch (const KeyringError& e) {
        Console::writeLine(QStringLiteral("❌ %1: %2").arg(kKeyringFailed, QString::fromUtf8(e.what())));
        // A keyring failure is only reported; start goes on as if no token were kept.
        setProblem(kKeyringFailed);
    }
    if (!kept.isEmpty()) {
        m_refreshToken = kept;
        // renew returns true only after adopt has set SignedIn; a refused token was cleared by
        // endSession, an unreachable server left it in place with the retry timer running.
        if (co_await renew())
            co_return;
    }
    if (m_state == SignedIn)
        co_return;
    // A project set up before staff accounts existed works with its public key, as it always
    // did; the console says plainly what that means.
    const quint64 generation = m_generation;
    // Captured after renew, whose endSession may have bumped the generation itself.
    const bool noStaffSetup = co_await lacksStaffSetup(SupabaseManager::client());
    if (generation != m_generation)
        co_return;
    if (noStaffSetup) {
        Console::writeLine(QStringLiteral("⚠️ ") + kNoStaffSetup);
        setState(NoStaffSetup);
        co_return;
    }
    // Credentials are used only when no refresh token remains, so a kept session that failed for
    // want of the server is retried instead of replaced.
    if (credentials && m_refreshToken.isEmpty()) {
        co_await signInNow(credentials->email, credentials->password);
        co_return;
    }
    setState(SignedOut);
}

QCoro::Task<void> Account::restart()
{
    // The kept session belongs to the project connected before.
    co_await endSession(QString());
    co_await start();
}

QCoro::Task<bool> Account::signInNow(QString email, QString password)
{
    email = email.trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        setProblem(kEnterBoth);
        co_return false;
    }
    auto client = SupabaseManager::client();
    if (!client) {
        setState(NotConfigured);
        co_return false;
    }
    // The generation is captured after the bump, so any earlier start, renewal or sign-in ignores
    // its answer from here on.
    const quint64 generation = ++m_generation;
    m_renewTimer.stop();
    setBusy(true);
    setProblem(QString());
    try {
        const supabase::AuthSession session =
            co_await supabase::Auth::signInWithPassword(client, email, password);
        // A restart, sign-out or newer sign-in during the request wins: this answer is dropped and
        // busy is left to that one.
        if (generation != m_generation)
            co_return false;
        // The new access token goes onto the client before is_staff is called, so the check runs
        // as this user.
        m_accessToken = session.accessToken;
        bindClient();
        // Only staff may work here: anyone else with an account would see empty pages. A
        // check that fails lets nobody in; a project without the staff function works with
        // its public key alone.
        bool staff = false;
        bool noStaffSetup = false;
        QString problem = kNotStaff;
        try {
            const QByteArray answer = co_await client->rpc(QStringLiteral("is_staff")).executeRaw();
            // Only the exact body true, ignoring surrounding whitespace, admits the user; any
            // other answer keeps kNotStaff as the problem.
            staff = answer.trimmed() == "true";
        } catch (const supabase::BackendError& e) {
            noStaffSetup = e.isMissingFunction();
            if (!noStaffSetup) {
                Console::writeLine(QStringLiteral("❌ تعذر التحقق من عضوية الطاقم: %1").arg(e.toString()));
                problem = kStaffCheckFailed;
            }
        }
        if (generation != m_generation)
            co_return false;
        if (!staff) {
            try {
                // The session is ended on the server first; a failure there is ignored since
                // endSession clears it here anyway.
                co_await supabase::Auth::signOut(client, session.accessToken);
            } catch (const supabase::BackendError&) {
            }
            co_await endSession(noStaffSetup ? QString() : problem);
            // endSession bumps the generation once, so generation + 1 equal to it means nothing
            // else began meanwhile and NoStaffSetup may replace the SignedOut that endSession set.
            if (noStaffSetup && generation + 1 == m_generation) {
                Console::writeLine(QStringLiteral("⚠️ ") + kNoStaffSetup);
                setState(NoStaffSetup);
            }
            setBusy(false);
            co_return false;
        }
        co_await adopt(session);
        setBusy(false);
        co_return true;
    } catch (const supabase::BackendError& e) {
        if (generation == m_generation) {
            Console::writeLine(QStringLiteral("❌ تعذر تسجيل الدخول: %1").arg(e.toString()));
            m_accessToken.clear();
            bindClient();
            setProblem(signInProblem(e));
            setState(SignedOut);
        }
    }
    setBusy(false);
    co_return false;
}

QCoro::Task<void> Account::adopt(const supabase::AuthSession& session)
{
    m_accessToken = session.accessToken;
    m_refreshToken = session.refreshToken;
    bindClient();
    scheduleRenewal(session.expiresAt);
    setProblem(QString());
    setState(SignedIn, session.user.email);
    try {
        co_await Storage::saveRefreshToken(session.refreshToken);
    } catch (const KeyringError& e) {
        // The session works for this run; the next start asks to sign in again.
        Console::writeLine(QStringLiteral("⚠️ %1: %2").arg(kKeyringFailed, QString::fromUtf8(e.what())));
    }
}

// Example: expiresAt one hour from now gives 3600 - 60 = 3540 seconds; with no expiry (0) the same
// 3540 is used; an expiry already past clamps to 5 seconds, and the 24 hour cap keeps the
// milliseconds within int.
void Account::scheduleRenewal(qint64 expiresAt)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // expiresAt is in seconds since the epoch, compared with the current seconds.
    const qint64 in = expiresAt > 0 ? expiresAt - kRenewAheadSeconds - now : 3600 - kRenewAheadSeconds;
    m_renewTimer.start(int(std::clamp<qint64>(in, 5, 24 * 3600) * 1000));
}

QCoro::Task<void> Account::endSession(const QString& problem)
{
    ++m_generation;
    m_renewTimer.stop();
    m_accessToken.clear();
    m_refreshToken.clear();
    bindClient();
    setProblem(problem);
    // Without a client there is nothing to sign in to, so the state goes to NotConfigured rather
    // than the sign-in page.
    setState(SupabaseManager::client() ? SignedOut : NotConfigured);
    try {
        // Saving an empty token is what forgets the kept session for the next start.
        co_await Storage::saveRefreshToken(QString());
    } catch (const KeyringError& e) {
        Console::writeLine(QStringLiteral("⚠️ %1: %2").arg(kKeyringFailed, QString::fromUtf8(e.what())));
    }
}

QCoro::Task<bool> Account::renew()
{
    // A renewal already running is shared: this caller waits for renewalSettled and gets the same
    // result as the first.
    if (m_renewing)
        co_return co_await qCoro(this, &Account::renewalSettled);
    m_renewing = true;
    bool renewed = false;
    try {
        renewed = co_await renewOnce();
    } catch (...) {
        // Any exception is caught so that m_renewing is always reset and waiters always receive
        // renewalSettled; otherwise they would wait forever.
        reportUncaught(std::current_exception());
    }
    m_renewing = false;
    emit renewalSettled(renewed);
    co_return renewed;
}

QCoro::Task<bool> Account::renewOnce()
{
    auto client = SupabaseManager::client();
    if (!client || m_refreshToken.isEmpty())
        co_return false;
    // No bump here: only a sign-in, start, reset or end replaces the session, and any of them
    // makes this renewal's answer stale.
    const quint64 generation = m_generation;
    std::optional<supabase::BackendError> failure;
    try {
        const supabase::AuthSession session = co_await supabase::Auth::refreshSession(client, m_refreshToken);
        if (generation != m_generation)
            co_return false;
        co_await adopt(session);
        co_return true;
    } catch (const supabase::BackendError& e) {
        failure = e;
    }
    if (generation != m_generation)
        co_return false;
    // failure is always set here, since the success path returned from inside the try.
    if (sessionRefused(*failure)) {
        // Revoked, spent, or the account is gone: back to the sign-in page; the pages and the
        // live feed go with the shell.
        Console::writeLine(QStringLiteral("❌ انتهت الجلسة: %1").arg(failure->toString()));
        // The session-ended message is shown only when a signed-in user loses the session; a token
        // kept from before that fails at start just leads to the sign-in page.
        co_await endSession(m_state == SignedIn ? kSessionEnded : QString());
        co_return false;
    }
    // The server cannot be reached: keep the session and try again.
    Console::writeLine(
        QStringLiteral("⚠️ تعذر تجديد الجلسة: %1").arg(failure->toString()));
    // At start the kept session is not yet usable, so the sign-in page shows with the unreachable
    // problem while the timer keeps retrying the token.
    if (m_state != SignedIn) {
        setProblem(kUnreachable);
        setState(SignedOut);
    }
    m_renewTimer.start(kRetryMs);
    co_return false;
}

QCoro::Task<void> Account::signOutNow()
{
    auto client = SupabaseManager::client();
    // The token is copied first because the await below can let another call change m_accessToken.
    const QString token = m_accessToken;
    if (client && !token.isEmpty()) {
        try {
            co_await supabase::Auth::signOut(client, token);
        } catch (const supabase::BackendError& e) {
            // Signed out here all the same; the server forgets the session when it expires.
            Console::writeLine(
                QStringLiteral("⚠️ تعذر إنهاء الجلسة على الخادم: %1")
                    .arg(e.toString()));
        }
    }
    co_await endSession(QString());
}

void Account::signIn(const QString& email, const QString& password)
{
    // The strings are copied into the coroutine's parameters so they outlive the caller's
    // references.
    launch([](Account* self, QString e, QString p) -> QCoro::Task<void> {
        co_await self->signInNow(std::move(e), std::move(p));
    }(this, email, password));
}

void Account::signOut()
{
    launch([](Account* self) -> QCoro::Task<void> {
        co_await self->signOutNow();
    }(this));
}

} // namespace tavelo
