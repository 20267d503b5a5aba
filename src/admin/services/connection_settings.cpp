/*
 * Backs the connection settings page: shows the stored address and key, tests a candidate
 * connection, and saves one by reconnecting the backend and restarting the account. testNow and
 * saveNow bump m_generation and report only while theirs is still the latest request, so a later
 * test, save or clearResult makes an earlier answer leave the page alone. Results carry an outcome
 * and a text built from the check's kind.
 */
#include "connection_settings.h"

#include "account.h"
#include "app_context.h"
#include "core/async.h"
#include "core/connection_check.h"
#include "core/storage.h"
#include "core/supabase_manager.h"
#include "platform/console.h"
#include "supabase/backend_error.h"

#include <QQmlEngine>
#include <QSettings>

namespace tavelo {

namespace {

const QString kInsecure = QStringLiteral("العنوان يجب أن يبدأ بـ https://");

QString checkText(const ConnectionCheck& check)
{
    switch (check.kind) {
    case ConnectionCheck::Ok:
        return QStringLiteral("الاتصال ناجح: المشروع جاهز");
    case ConnectionCheck::InvalidAddress:
        return QStringLiteral("أدخل عنوان مشروع يبدأ بـ https:// والمفتاح العام");
    case ConnectionCheck::InsecureAddress:
        return kInsecure;
    case ConnectionCheck::Unreachable:
        return QStringLiteral("تعذر الوصول إلى العنوان، تحقق من العنوان ومن الاتصال");
    case ConnectionCheck::NotSupabase:
        return QStringLiteral("هذا العنوان ليس مشروع Supabase");
    case ConnectionCheck::KeyRefused:
        return QStringLiteral("المفتاح العام مرفوض من المشروع");
    case ConnectionCheck::Incomplete:
        // The missing parts named by the check are listed in the text, joined with a separator.
        return QStringLiteral("المشروع غير مهيأ، ينقصه: %1").arg(check.missing.join(QStringLiteral("، ")));
    case ConnectionCheck::Failed:
        break;
    }
    // Failed, and any kind not handled above, gets the generic failure text.
    return QStringLiteral("تعذر اختبار الاتصال");
}

} // namespace

ConnectionSettings::ConnectionSettings(Account& account) : m_account(account) {}

ConnectionSettings* ConnectionSettings::create(QQmlEngine* engine, QJSEngine*)
{
    // The singleton the views see is the context's, tied to the account passed at construction.
    ConnectionSettings* settings = &AppContext::required(engine).connectionSettings();
    // The context owns it, not the engine.
    QQmlEngine::setObjectOwnership(settings, QQmlEngine::CppOwnership);
    return settings;
}

// Read straight from the settings store: the page shows what the next start would use.
QString ConnectionSettings::url() const
{
    return QSettings().value(QLatin1String(Storage::kUrlKey)).toString();
}

QString ConnectionSettings::anonKey() const
{
    return QSettings().value(QLatin1String(Storage::kAnonKey)).toString();
}

void ConnectionSettings::setWorking(bool working)
{
    if (m_working != working) {
        m_working = working;
        emit workingChanged();
    }
}

// Always emits, even with the same result, so the page refreshes after each attempt.
void ConnectionSettings::setResult(Outcome outcome, const QString& text)
{
    m_outcome = outcome;
    m_resultText = text;
    emit resultChanged();
}

void ConnectionSettings::clearResult()
{
    // The bump makes a test or save still running leave the result and the working flag alone.
    ++m_generation;
    setWorking(false);
    // Until a secure address is saved, the page says why the stored one was not used.
    if (SupabaseManager::refusedInsecureUrl())
        setResult(Problem, kInsecure);
    else
        setResult(NoResult, QString());
}

QCoro::Task<bool> ConnectionSettings::testNow(QString url, QString anonKey)
{
    // The old result is cleared before the check so the page never shows it against the new
    // address.
    const quint64 generation = ++m_generation;
    setWorking(true);
    setResult(NoResult, QString());
    const ConnectionCheck check = co_await ConnectionCheck::run(url, anonKey);
    // A newer request or clearResult took over: its result stays and false is returned.
    if (generation != m_generation)
        co_return false;
    if (check.kind != ConnectionCheck::Ok)
        Console::writeLine(QStringLiteral("⚠️ اختبار الاتصال: %1 (%2)")
                               .arg(checkText(check), check.detail));
    setResult(check.kind == ConnectionCheck::Ok ? Passed : Problem, checkText(check));
    setWorking(false);
    co_return check.kind == ConnectionCheck::Ok;
}

QCoro::Task<bool> ConnectionSettings::saveNow(QString url, QString anonKey)
{
    const quint64 generation = ++m_generation;
    setWorking(true);
    setResult(NoResult, QString());
    try {
        // Any failure here leaves the account untouched; only a successful reconnection goes on to
        // restart it.
        co_await SupabaseManager::reconnect(url, anonKey);
    } catch (const supabase::BackendError& e) {
        if (generation == m_generation) {
            // The error code insecure_url gets the https text; every other backend error gets the
            // enter-address text.
            setResult(Problem, e.code() == QLatin1String("insecure_url")
                                   ? kInsecure
                                   : QStringLiteral("أدخل عنوان مشروع يبدأ بـ https:// والمفتاح العام"));
            setWorking(false);
        }
        co_return false;
    } catch (const SettingsStoreError& e) {
        Console::writeLine(QStringLiteral("❌ تعذر حفظ إعدادات الاتصال: %1").arg(QString::fromUtf8(e.what())));
        if (generation == m_generation) {
            setResult(Problem, QStringLiteral("تعذر حفظ إعدادات الاتصال"));
            setWorking(false);
        }
        co_return false;
    }
    // Emitted before the restart so the page re-reads url() and anonKey() from the settings store.
    emit storedChanged();
    // Ends the old project's session and decides the state on the new connection.
    co_await m_account.restart();
    if (generation == m_generation)
        setWorking(false);
    // saved and true follow a successful reconnection even when a newer request took over the
    // working flag.
    emit saved();
    co_return true;
}

void ConnectionSettings::test(const QString& url, const QString& anonKey)
{
    launch([](ConnectionSettings* self, QString u, QString k) -> QCoro::Task<void> {
        co_await self->testNow(std::move(u), std::move(k));
    }(this, url, anonKey));
}

void ConnectionSettings::save(const QString& url, const QString& anonKey)
{
    launch([](ConnectionSettings* self, QString u, QString k) -> QCoro::Task<void> {
        co_await self->saveNow(std::move(u), std::move(k));
    }(this, url, anonKey));
}

} // namespace tavelo
