#include "offers_repository.h"

#include "core/console_text.h"
#include "core/supabase_client.h"
#include "platform/platform.h"
#include "supabase/postgrest_query.h"

namespace tavelo {

namespace {

const QString kOffers = QStringLiteral("offers");
const QString kSettings = QStringLiteral("app_settings");
const QString kId = QStringLiteral("id");
const QString kCurrent = QStringLiteral("current");
const QString kSettingsRow = QStringLiteral("offers");
const QString kUrl = QStringLiteral("url");
const QString kSettingsUrl = QStringLiteral("offer_image_url");
const QString kUpdatedAt = QStringLiteral("updated_at");

std::shared_ptr<supabase::Client> sharedFirst()
{
    if (auto shared = SupabaseManager::client())
        return shared;
    return SupabaseManager::serviceClient();
}

std::optional<QString> linkOf(const std::optional<QCborMap>& row, const QString& column)
{
    if (!row)
        return std::nullopt;
    const QCborValue value = row->value(column);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isString())
        return value.toString();
    return consoleText(value);
}

// Rows are built outside the coroutines: GCC 12 cannot lower an initializer list there.
QCborMap row(const QString& id, const QString& column, const QCborValue& link, const QString& updatedAt = {})
{
    QCborMap out;
    out.insert(kId, id);
    out.insert(column, link);
    if (!updatedAt.isNull())
        out.insert(kUpdatedAt, updatedAt);
    return out;
}

QCborMap nullLink()
{
    QCborMap out;
    out.insert(kSettingsUrl, QCborValue(QCborValue::Null));
    return out;
}

} // namespace

QString OffersRepository::timeOfSave()
{
    const Clock& clock = Platform::clock();
    const QDateTime now = clock.nowLocal();
    const QDate d = now.date();
    const QTime t = now.time();
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(),
                                     t.minute(), t.second(), t.msec());
    const int micros = int(((clock.nowUs() % 1000) + 1000) % 1000);
    if (micros != 0)
        text += QString::asprintf("%03d", micros);
    return text;
}

// A co_await may not stand in a catch block: each fallback follows its empty handler.

QCoro::Task<std::optional<QString>> OffersRepository::getLink() const
{
    const auto client = sharedFirst();
    if (!client)
        co_return std::nullopt;
    try {
        const auto row = co_await client->from(kOffers).select(QStringLiteral("*")).eq(kId, kCurrent).maybeSingle();
        co_return linkOf(row, kUrl);
    } catch (...) {
    }
    try {
        // Without an id filter: a row only while the table holds at most one.
        const auto row = co_await client->from(kSettings).select(QStringLiteral("*")).maybeSingle();
        co_return linkOf(row, kSettingsUrl);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> OffersRepository::setLink(QString link) const
{
    const auto client = SupabaseManager::preferredClient();
    if (!client)
        co_return;
    try {
        co_await client->from(kOffers)
            .upsert(row(kCurrent, kUrl, link, timeOfSave()))
            .execute();
        co_return;
    } catch (...) {
    }
    try {
        co_await client->from(kSettings)
            .upsert(row(kSettingsRow, kSettingsUrl, link, timeOfSave()))
            .execute();
    } catch (...) {
    }
}

QCoro::Task<void> OffersRepository::deleteLink() const
{
    const auto client = SupabaseManager::preferredClient();
    if (!client)
        co_return;
    try {
        co_await client->from(kOffers).remove().eq(kId, kCurrent).execute();
        co_return;
    } catch (...) {
    }
    try {
        co_await client->from(kSettings)
            .update(nullLink())
            .eq(kId, kSettingsRow)
            .execute();
    } catch (...) {
    }
}

} // namespace tavelo
