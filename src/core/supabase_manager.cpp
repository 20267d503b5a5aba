#include "supabase_manager.h"

#include "core/storage.h"
#include "platform/console.h"
#include "supabase/supabase.h"
#include "tavelo_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <optional>

namespace tavelo {

namespace {

struct State {
    bool initialised = false;
    quint64 generation = 0;
    bool insecureUrl = false; // the stored address was refused at start
    QString url;
    QString serviceKey;
    std::optional<QString> testDefaultUrl;
    std::optional<QString> testDefaultAnonKey;
};

State& state()
{
    static State s;
    return s;
}

constexpr const char* kKeyFiles[] = {"requirements/supabase_service_key.txt", "supabase_service_key.txt"};

} // namespace

QString SupabaseManager::defaultUrl()
{
    return state().testDefaultUrl.value_or(QStringLiteral(TAVELO_DEFAULT_URL));
}

QString SupabaseManager::defaultAnonKey()
{
    return state().testDefaultAnonKey.value_or(QStringLiteral(TAVELO_DEFAULT_ANON_KEY));
}

QCoro::Task<void> SupabaseManager::init()
{
    State& s = state();
    if (s.initialised)
        co_return;

    const auto config = co_await Storage::loadSupabaseConfig();
    QString url = config.value(QStringLiteral("url"));
    QString anon = config.value(QStringLiteral("anon"));
    // Half a pair is no pair: a URL without its key, or a key without its URL, is discarded.
    if (url.isEmpty() || anon.isEmpty()) {
        url = defaultUrl();
        anon = defaultAnonKey();
    }
    // Plain http to another computer would carry passwords, tokens and keys in clear text:
    // such an address is not used, and the connection settings ask for a secure one.
    const QUrl parsed(url.trimmed());
    s.insecureUrl = !anon.isEmpty() && parsed.scheme().toLower() == QLatin1String("http") &&
                    !supabase::Client::isSecureUrl(parsed);
    if (s.insecureUrl)
        Console::writeLine(QStringLiteral("❌ عنوان المشروع لا يبدأ بـ https:// فلم يُستعمل: %1").arg(url));
    if (!url.isEmpty() && !anon.isEmpty() && !s.insecureUrl) {
        co_await supabase::Supabase::initialize(url, anon);
        // Written only when it changes: rewriting the same pair took a file lock and a rename
        // at every start.
        if (url != config.value(QStringLiteral("url")) || anon != config.value(QStringLiteral("anon")))
            co_await Storage::saveSupabaseConfig(url, anon);
    }
    s.url = url.isEmpty() ? defaultUrl() : url;

    s.serviceKey.clear();
    s.serviceKey = co_await Storage::loadSupabaseServiceKey();

    if (s.serviceKey.isEmpty()) {
        try {
            const QString key = readKeyFiles();
            if (!key.isEmpty()) {
                s.serviceKey = key;
                co_await Storage::saveSupabaseServiceKey(key);
            }
        } catch (...) {
            // A key file that cannot be used is no reason to stop: the console runs without
            // a service key, and a key already taken over stays in use for this run.
        }
    }
    s.initialised = true;
    ++s.generation;
}

QString SupabaseManager::readKeyFiles()
{
    const QString cwd = QDir::currentPath();
    if (cwd.isEmpty())
        throw std::runtime_error("no working directory");
    // The second file is a fallback only: an existing first file, even blank, ends the search.
    // Only a file counts: a folder of that name is no key file and does not end the search.
    QString path;
    for (const char* name : kKeyFiles) {
        const QString candidate = cwd + u'/' + QLatin1String(name);
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty())
        return QString();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("key file unreadable");
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("key file unreadable");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw std::runtime_error("key file is not UTF-8");
    return text.trimmed();
}

bool SupabaseManager::hasServiceKey()
{
    return !state().serviceKey.isEmpty();
}

QCoro::Task<void> SupabaseManager::reconnect(const QString& url, const QString& anonKey)
{
    const QString trimmedUrl = url.trimmed();
    const QString trimmedKey = anonKey.trimmed();
    co_await supabase::Supabase::replace(trimmedUrl, trimmedKey);
    co_await Storage::saveSupabaseConfig(trimmedUrl, trimmedKey);
    state().url = trimmedUrl;
    state().insecureUrl = false;
    ++state().generation;
}

quint64 SupabaseManager::connectionGeneration()
{
    return state().generation;
}

bool SupabaseManager::refusedInsecureUrl()
{
    return state().insecureUrl;
}

std::shared_ptr<supabase::Client> SupabaseManager::client()
{
    try {
        return supabase::Supabase::instance();
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<supabase::Client> SupabaseManager::serviceClient()
{
    const State& s = state();
    const QString url = s.url.isEmpty() ? defaultUrl() : s.url;
    if (url.isEmpty() || s.serviceKey.isEmpty())
        return nullptr;
    try {
        return supabase::Client::create(QUrl(url), s.serviceKey);
    } catch (...) {
        return nullptr;
    }
}

void SupabaseManager::setInstallationDefaultsForTesting(const QString& url, const QString& anonKey)
{
    state().testDefaultUrl = url;
    state().testDefaultAnonKey = anonKey;
}

void SupabaseManager::resetForTesting()
{
    State& s = state();
    s.initialised = false;
    ++s.generation;
    s.insecureUrl = false;
    s.url.clear();
    s.serviceKey.clear();
    supabase::Supabase::resetForTesting();
}

} // namespace tavelo
