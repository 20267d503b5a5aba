#include "records_repository.h"

#include "core/off_thread.h"
#include "models/row_reading.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "supabase/postgrest_query.h"

namespace tavelo {

namespace {

const QString kRecords = QStringLiteral("order_records");

// A moment as the database reads it: local time with its offset, to the millisecond.
QString timestampText(const QDateTime& at)
{
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The filter arguments shared by the records functions; a filter not set is left out.
QCborMap recordFilterArguments(const RecordFilter& filter)
{
    QCborMap arguments;
    if (filter.from.isValid())
        arguments.insert(QStringLiteral("p_from"), timestampText(filter.from));
    if (filter.to.isValid())
        arguments.insert(QStringLiteral("p_to"), timestampText(filter.to));
    if (!filter.kind.isEmpty())
        arguments.insert(QStringLiteral("p_kind"), filter.kind);
    if (!filter.status.isEmpty())
        arguments.insert(QStringLiteral("p_status"), filter.status);
    if (!filter.search.isEmpty())
        arguments.insert(QStringLiteral("p_search"), filter.search);
    return arguments;
}

} // namespace

RecordsRepository::RecordsRepository(std::shared_ptr<supabase::Client> client) : m_client(std::move(client))
{
}

RecordsRepository::~RecordsRepository() = default;

QCoro::Task<bool> RecordsRepository::hasRecords() const
{
    const auto client = m_client;
    if (!client)
        co_return false;
    const QCborArray rows = co_await client->from(QStringLiteral("order_records"))
                                .select(QStringLiteral("id"))
                                .param(QStringLiteral("limit"), QStringLiteral("1"))
                                .execute();
    co_return !rows.isEmpty();
}

QCoro::Task<RecordPage> RecordsRepository::fetchRecordsPage(RecordFilter filter, RecordCursor after,
                                                            int limit) const
{
    const auto client = m_client;
    if (!client)
        co_return {};
    QCborMap arguments = recordFilterArguments(filter);
    arguments.insert(QStringLiteral("p_limit"), limit);
    if (after.started) {
        arguments.insert(QStringLiteral("p_before_created_at"),
                         rows::isAbsent(after.createdAt) ? QCborValue(QCborValue::Null) : after.createdAt);
        arguments.insert(QStringLiteral("p_before_id"), after.id);
    }
    QByteArray body;
    bool tableRead = false;
    try {
        body = co_await client->rpc(QStringLiteral("order_records_page"), arguments).executeRaw();
    } catch (const supabase::BackendError& error) {
        // A project set up before the page function: the table read with limit and offset
        // (rows added meanwhile shift it by as many). Only the period and status filters can
        // be said that way; type and search need the function, and say so by failing.
        if (!error.isMissingFunction() || !filter.kind.isEmpty() || !filter.search.isEmpty())
            throw;
        tableRead = true;
    }
    if (tableRead) {
        auto query = client->from(kRecords).select(QStringLiteral("*"));
        if (filter.from.isValid())
            query.param(QStringLiteral("created_at"), QStringLiteral("gte.") + timestampText(filter.from));
        if (filter.to.isValid())
            query.param(QStringLiteral("created_at"), QStringLiteral("lt.") + timestampText(filter.to));
        if (filter.status == QLatin1String("cancelled"))
            query.eq(QStringLiteral("status"), QStringLiteral("cancelled"));
        else if (filter.status == QLatin1String("completed"))
            query.param(QStringLiteral("or"), QStringLiteral("(status.is.null,status.neq.cancelled)"));
        body = co_await query.order(QStringLiteral("created_at"))
                   .order(QStringLiteral("id"))
                   .param(QStringLiteral("limit"), QString::number(limit))
                   .param(QStringLiteral("offset"), QString::number(after.offset))
                   .executeRaw();
    }
    // Parsed on a worker: a page of the export is a thousand rows.
    auto work = [body = std::move(body)]() {
        const QCborArray rows = supabase::parseRows(body);
        QList<QCborMap> records;
        records.reserve(rows.size());
        for (const QCborValue& row : rows)
            records.append(row.toMap());
        return records;
    };
    RecordPage page;
    page.rows = co_await offThread(std::move(work));
    // A short page need not be the last: a project may cap rows per request below `limit`.
    // Only an empty page ends the list.
    page.more = !page.rows.isEmpty();
    page.next.started = true;
    page.next.offset = after.offset + page.rows.size();
    if (page.rows.isEmpty()) {
        page.next = after;
    } else {
        const QCborMap& last = page.rows.constLast();
        page.next.createdAt = last.value(QLatin1String("created_at"));
        page.next.id = rows::valueText(last.value(QLatin1String("id")));
    }
    co_return page;
}

QCoro::Task<QCborMap> RecordsRepository::fetchRecordsSummary(RecordFilter filter, QString timeZone) const
{
    const auto client = m_client;
    if (!client)
        co_return {};
    QCborMap arguments = recordFilterArguments(filter);
    arguments.insert(QStringLiteral("p_tz"), timeZone);
    // The period is the function's first two arguments: null where the filter has none.
    if (!arguments.contains(QStringLiteral("p_from")))
        arguments.insert(QStringLiteral("p_from"), QCborValue(QCborValue::Null));
    if (!arguments.contains(QStringLiteral("p_to")))
        arguments.insert(QStringLiteral("p_to"), QCborValue(QCborValue::Null));
    const QCborArray answer =
        co_await client->rpc(QStringLiteral("order_records_summary"), arguments).execute();
    if (answer.size() != 1 || !answer.first().isMap())
        throw supabase::BackendError(0, QStringLiteral("parse"),
                                     QStringLiteral("order_records_summary: expected one object"));
    co_return answer.first().toMap();
}

} // namespace tavelo
