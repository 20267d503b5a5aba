#include "offers_repository.h"

#include "core/async.h"
#include "models/row_reading.h"
#include "platform/platform.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "supabase/postgrest_query.h"

#include <QCborArray>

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

std::optional<QString> linkOf(const std::optional<QCborMap>& row, const QString& column)
{
    if (!row)
        return std::nullopt;
    return rows::textOrAbsent(row->value(column));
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

// The client library's error texts carry no key, so they may go to the console.
[[noreturn]] void raiseBoth(const std::exception_ptr& offers, const std::exception_ptr& settings)
{
    const QString text =
        QStringLiteral("offers: %1; app_settings: %2").arg(errorText(offers), errorText(settings));
    throw OffersWriteError(text.toStdString());
}

[[noreturn]] void raiseNoClient()
{
    throw OffersWriteError("no backend client");
}

QCborMap nullLink()
{
    QCborMap out;
    out.insert(kSettingsUrl, QCborValue(QCborValue::Null));
    return out;
}

} // namespace

OffersRepository::OffersRepository(std::shared_ptr<supabase::Client> reads,
                                   std::shared_ptr<supabase::Client> writes)
    : m_reads(std::move(reads)), m_writes(std::move(writes))
{
}

OffersRepository::~OffersRepository() = default;

QString OffersRepository::timeOfSave()
{
    // One reading of the clock gives the milliseconds and the microseconds alike.
    const qint64 us = Platform::clock().nowUs();
    const qint64 micros = ((us % 1000) + 1000) % 1000;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch((us - micros) / 1000, Qt::UTC);
    const QDate d = now.date();
    const QTime t = now.time();
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(),
                                     t.hour(), t.minute(), t.second(), t.msec());
    if (micros != 0)
        text += QString::asprintf("%03d", int(micros));
    return text + u'Z';
}

// A co_await may not stand in a catch block: each fallback follows the handler that noted the
// failure.

QCoro::Task<std::optional<QString>> OffersRepository::getLink() const
{
    const auto client = m_reads;
    if (!client)
        co_return std::nullopt;
    try {
        const auto row =
            co_await client->from(kOffers).select(QStringLiteral("*")).eq(kId, kCurrent).maybeSingle();
        co_return linkOf(row, kUrl);
    } catch (...) {
    }
    // The row the writes address first; a project whose one settings row has another id
    // still shows its link (the read of a single row, which holds while the table has one).
    std::optional<QCborMap> settings;
    try {
        settings =
            co_await client->from(kSettings).select(QStringLiteral("*")).eq(kId, kSettingsRow).maybeSingle();
    } catch (...) {
    }
    if (settings)
        co_return linkOf(settings, kSettingsUrl);
    try {
        const auto row = co_await client->from(kSettings).select(QStringLiteral("*")).maybeSingle();
        co_return linkOf(row, kSettingsUrl);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> OffersRepository::setLink(QString link) const
{
    const auto client = m_writes;
    if (!client)
        raiseNoClient();
    std::exception_ptr offersError;
    try {
        co_await client->from(kOffers).upsert(row(kCurrent, kUrl, link, timeOfSave())).execute();
        co_return;
    } catch (...) {
        offersError = std::current_exception();
    }
    std::exception_ptr settingsError;
    try {
        co_await client->from(kSettings)
            .upsert(row(kSettingsRow, kSettingsUrl, link, timeOfSave()))
            .execute();
        co_return;
    } catch (...) {
        settingsError = std::current_exception();
    }
    raiseBoth(offersError, settingsError);
}

QCoro::Task<void> OffersRepository::deleteLink() const
{
    const auto client = m_writes;
    if (!client)
        raiseNoClient();
    std::exception_ptr offersError;
    bool removedNothing = false;
    try {
        const QCborArray removed =
            co_await client->from(kOffers).remove().eq(kId, kCurrent).select().execute();
        if (!removed.isEmpty())
            co_return;
        removedNothing = true;
    } catch (...) {
        offersError = std::current_exception();
    }
    if (removedNothing) {
        // No row removed: either none was stored (no error), or row security kept this key
        // from deleting it and the link is still there.
        std::optional<QCborMap> left;
        try {
            left = co_await client->from(kOffers).select(kId).eq(kId, kCurrent).maybeSingle();
        } catch (...) {
            co_return; // the delete itself was answered as done
        }
        if (left)
            throw OffersWriteError("offers: the row \"current\" was not removed (refused by row security)");
        co_return;
    }
    std::exception_ptr settingsError;
    try {
        co_await client->from(kSettings).update(nullLink()).eq(kId, kSettingsRow).execute();
        co_return;
    } catch (...) {
        settingsError = std::current_exception();
    }
    raiseBoth(offersError, settingsError);
}

} // namespace tavelo
