/*
 * Runs the order records page: a filter of period, kind, status and search; a summary read; paged
 * reads into the records model; and a CSV export. Every filter change goes through restart, which
 * recomputes the date range, bumps a generation counter, and launches a summary read and a
 * first-page read. Each coroutine copies the generation, filter and repository at its start, and
 * drops its answer if the generation has moved or the page is gone. A single-shot timer follows
 * local midnight so that relative periods roll over.
 */
#include "admin_records_screen.h"

#include "admin/screens/records/records_csv.h"
#include "admin/services/app_context.h"
#include "core/async.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_picker.h"

#include <QQmlEngine>

#include <QPointer>
#include <QSaveFile>
#include <QTimeZone>

namespace tavelo {

// Both models are parented to this state; there is no context yet, so nothing is read until setUp.
AdminRecordsScreenState::AdminRecordsScreenState(QObject* parent)
    : QObject(parent), m_records(this), m_summary(this)
{
}

AdminRecordsScreenState::AdminRecordsScreenState(AppContext& context, QObject* parent)
    : AdminRecordsScreenState(parent)
{
    setUp(context);
}

void AdminRecordsScreenState::classBegin()
{
    // A state built with a context is already set up; taking the engine's context as well would
    // set it up twice.
    if (m_context)
        return;
    if (AppContext* context = AppContext::of(qmlEngine(this)))
        setUp(*context);
    else
        Console::writeLine(
            QStringLiteral("❌ The records page has no context: its engine was never attached"));
}

// Must run only once: it creates the midnight timer and starts the first reads with the default
// period's range.
void AdminRecordsScreenState::setUp(AppContext& context)
{
    m_context = &context;
    m_repository = context.recordsRepository();
    m_today = today();
    const auto range = periodRange(m_period, m_today);
    m_filter.from = range.first;
    m_filter.to = range.second;
    m_clockTimer = new QTimer(this);
    m_clockTimer->setSingleShot(true);
    connect(m_clockTimer, &QTimer::timeout, this, &AdminRecordsScreenState::_followClock);
    armClock();
    launch(readSummary());
    launch(_load());
}

QDate AdminRecordsScreenState::today() const
{
    return m_context->clock().nowLocal().date();
}

// Just after the next local midnight, and at least once a minute: a clock set anew, or a
// machine that slept, is caught up within a minute.
void AdminRecordsScreenState::armClock()
{
    const QDateTime now = m_context->clock().nowLocal();
    // Aims 500 ms past the next local midnight, clamped to 0.5–60 s: at 23:59:30 the timer fires
    // in 30.5 s, and at noon in 60 s.
    const qint64 toMidnight = now.msecsTo(now.date().addDays(1).startOfDay()) + 500;
    m_clockTimer->start(int(std::clamp<qint64>(toMidnight, 500, 60'000)));
}

void AdminRecordsScreenState::_followClock()
{
    const QDate now = today();
    const bool moved = now != m_today;
    m_today = now;
    // Only relative periods move with the date; a custom range or all time keeps its rows.
    if (moved && m_period != CustomRange && m_period != AllTime)
        restart();
    armClock();
}

bool AdminRecordsScreenState::filtered() const
{
    // All time with no kind, status or search is the only unfiltered case.
    return m_period != AllTime || !m_filter.kind.isEmpty() || !m_filter.status.isEmpty() ||
           !m_filter.search.isEmpty();
}

QString AdminRecordsScreenState::emptyText() const
{
    // The general empty text is used when nothing filters or the whole history is known to be
    // empty; the period text is used only when a filter may be hiding rows.
    if (!filtered() || m_historyEmpty)
        return QStringLiteral("لا توجد سجلات سابقة");
    return QStringLiteral("لا توجد سجلات في هذه الفترة");
}

QPair<QDateTime, QDateTime> AdminRecordsScreenState::periodRange(Period period, QDate today, QDate customFrom,
                                                                 QDate customTo)
{
    // Local midnights: a day of a clock change is 23 or 25 hours long.
    auto day = [](QDate first, QDate end) {
        // The second value is the midnight after the last included day.
        return qMakePair(first.startOfDay(), end.startOfDay());
    };
    switch (period) {
    case Today:
        return day(today, today.addDays(1));
    case Yesterday:
        return day(today.addDays(-1), today);
    case ThisWeek: {
        // Weeks start on Saturday. dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Monday
        // steps back (1 − 6 + 7) % 7 = 2 days, a Sunday 1 day, and a Saturday 0.
        const QDate saturday = today.addDays(-((today.dayOfWeek() - Qt::Saturday + 7) % 7));
        return day(saturday, saturday.addDays(7));
    }
    case ThisMonth: {
        const QDate first(today.year(), today.month(), 1);
        return day(first, first.addMonths(1));
    }
    case CustomRange:
        if (customFrom.isValid() && customTo.isValid())
            return day(qMin(customFrom, customTo), qMax(customFrom, customTo).addDays(1));
        return day(today, today.addDays(1));
    case AllTime:
        break;
    }
    // All time gives a pair of null date-times, meaning no bounds.
    return {};
}

void AdminRecordsScreenState::setPeriod(Period period)
{
    if (period == m_period)
        return;
    m_period = period;
    // Switching to a custom range without dates starts it on today alone.
    if (period == CustomRange && (!m_customFrom.isValid() || !m_customTo.isValid()))
        m_customFrom = m_customTo = today();
    restart();
}

void AdminRecordsScreenState::setCustomRange(QDate from, QDate to)
{
    // An invalid date leaves both the range and the period unchanged.
    if (!from.isValid() || !to.isValid())
        return;
    m_customFrom = qMin(from, to);
    m_customTo = qMax(from, to);
    m_period = CustomRange;
    restart();
}

void AdminRecordsScreenState::setKind(const QString& kind)
{
    if (kind == m_filter.kind)
        return;
    m_filter.kind = kind;
    restart();
}

void AdminRecordsScreenState::setStatus(const QString& status)
{
    if (status == m_filter.status)
        return;
    m_filter.status = status;
    restart();
}

void AdminRecordsScreenState::setSearch(const QString& search)
{
    // The search is trimmed before comparing, so adding spaces alone does not reload.
    const QString text = search.trimmed();
    if (text == m_filter.search)
        return;
    m_filter.search = text;
    restart();
}

void AdminRecordsScreenState::restart()
{
    m_today = today();
    const auto range = periodRange(m_period, m_today, m_customFrom, m_customTo);
    m_filter.from = range.first;
    m_filter.to = range.second;
    // Bumping the generation makes every read still in flight drop its answer, failures included.
    ++m_generation;
    m_loading = true;
    m_failed = false;
    m_pageLoading = false;
    m_pageFailed = false;
    m_more = false;
    // A new filter restarts paging from the beginning.
    m_cursor = {};
    emit filterChanged();
    emit loadingChanged();
    launch(readSummary());
    launch(_load());
}

QCoro::Task<void> AdminRecordsScreenState::readSummary()
{
    QPointer<AdminRecordsScreenState> self(this);
    // Held by this call: the page may go while it reads.
    const std::shared_ptr<RecordsRepository> repository = m_repository;
    const quint64 generation = m_generation;
    const RecordFilter filter = m_filter;
    m_summary.start();
    QCborMap answer;
    QString reason;
    try {
        // Arguments as named values: GCC 12 destroys a temporary argument of a coroutine twice.
        QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        if (zone.isEmpty())
            zone = QStringLiteral("UTC");
        answer = co_await repository->fetchRecordsSummary(filter, zone);
    } catch (...) {
        reason = errorText(std::current_exception());
    }
    // A failure is logged only when its filter is still current; with self gone, superseded is
    // false, so a failure is still logged.
    const bool superseded = self && generation != m_generation;
    if (!reason.isEmpty() && !superseded)
        Console::writeLine(QStringLiteral("❌ تعذر حساب ملخص السجلات: ") + reason);
    if (!self || superseded)
        co_return;
    if (reason.isEmpty())
        m_summary.show(summaryTexts(answer, filter.from, filter.to));
    else
        m_summary.fail(reason);
}

QCoro::Task<void> AdminRecordsScreenState::_load()
{
    return readPage(true);
}

QCoro::Task<void> AdminRecordsScreenState::readPage(bool first)
{
    QPointer<AdminRecordsScreenState> self(this);
    // Held by this call: the page may go while it reads.
    const std::shared_ptr<RecordsRepository> repository = m_repository;
    const quint64 generation = m_generation;
    const RecordFilter filter = m_filter;
    // A first read starts without a cursor; each further page continues from the last cursor
    // stored.
    const RecordCursor after = first ? RecordCursor{} : m_cursor;
    RecordPage page;
    std::exception_ptr error;
    try {
        page = co_await repository->fetchRecordsPage(filter, after);
    } catch (...) {
        error = std::current_exception();
    }
    // An answer to a filter since changed is dropped, failure and all.
    const bool superseded = self && generation != m_generation;
    if (error && !superseded)
        Console::writeLine(QStringLiteral("❌ تعذر تحميل سجل الطلبات: ") + errorText(error));
    if (!self || superseded)
        co_return;
    if (first) {
        if (!error)
            m_records.replace(page.rows);
        // A failed first read keeps the rows already shown and sets the failed flag instead.
        m_failed = bool(error);
        m_loading = false;
        // An empty filtered result triggers a check for whether any records exist at all, which
        // chooses the empty text; any rows prove the history is not empty.
        if (!error && page.rows.isEmpty() && filtered())
            launch(readWhetherHistoryEmpty());
        else if (!error && !page.rows.isEmpty())
            m_historyEmpty = false;
    } else {
        if (!error)
            m_records.append(page.rows);
        m_pageFailed = bool(error);
        m_pageLoading = false;
    }
    // The cursor and the more flag advance only on success, so a retry reads the same page again.
    if (!error) {
        m_cursor = page.next;
        m_more = page.more;
    }
    emit loadingChanged();
}

QCoro::Task<void> AdminRecordsScreenState::readWhetherHistoryEmpty()
{
    QPointer<AdminRecordsScreenState> self(this);
    // Held by this call: the page may go while it reads.
    const std::shared_ptr<RecordsRepository> repository = m_repository;
    // Starts true, so a failed check counts as having records.
    bool any = true;
    try {
        any = co_await repository->hasRecords();
    } catch (...) {
        // Unknown: the filter's own text, which is true either way.
    }
    // Signals only when the answer changes the stored value.
    if (!self || any == !m_historyEmpty)
        co_return;
    m_historyEmpty = !any;
    emit loadingChanged();
}

void AdminRecordsScreenState::loadMore()
{
    // No further page is read while the first read is loading or has failed, while another page is
    // in flight, or after the last page failed.
    if (!m_more || m_loading || m_failed || m_pageLoading || m_pageFailed)
        return;
    m_pageLoading = true;
    emit loadingChanged();
    launch(readPage(false));
}

void AdminRecordsScreenState::retry()
{
    // A failed further page is retried before a failed first read is considered.
    if (m_pageFailed) {
        m_pageFailed = false;
        loadMore();
        return;
    }
    // There is nothing to retry when the first read succeeded or is still running.
    if (m_loading || !m_failed)
        return;
    m_loading = true;
    m_failed = false;
    emit loadingChanged();
    launch(_load());
}

void AdminRecordsScreenState::exportRecords()
{
    if (!m_exporting)
        launch(_export());
}

void AdminRecordsScreenState::cancelExport()
{
    if (m_exporting)
        m_exportCancelled = true;
}

QCoro::Task<void> AdminRecordsScreenState::_export()
{
    QPointer<AdminRecordsScreenState> self(this);
    // Held by this call: the page may go while it reads.
    const std::shared_ptr<RecordsRepository> repository = m_repository;
    const QString label = QStringLiteral("ملف CSV");
    const QStringList patterns{QStringLiteral("*.csv")};
    const QString suggested = QStringLiteral("سجل-الطلبات.csv");
    const QString path = co_await m_context->filePicker().pickSaveFile(label, patterns, suggested);
    // Rechecked after the picker returns: an export started meanwhile, a closed page or an empty
    // path ends the call here.
    if (!self || path.isEmpty() || m_exporting)
        co_return;
    const RecordFilter filter = m_filter;
    m_exporting = true;
    m_exportCancelled = false;
    m_exportedCount = 0;
    const bool counted = !m_summary.loading() && !m_summary.failed();
    // The expected total is the summary's completed count plus its cancelled count, or -1 when the
    // summary is still loading or has failed.
    m_exportTotal = counted ? m_summary.completedText().toInt() + m_summary.cancelledText().toInt() : -1;
    m_exportMessage.clear();
    emit exportChanged();

    // Never committed unless every page was written: dropped with the frame otherwise.
    QSaveFile file(path);
    QString failure;
    if (!file.open(QIODevice::WriteOnly)) {
        failure = file.errorString();
    } else {
        file.write(recordsCsvHeader());
        RecordCursor cursor;
        try {
            for (;;) {
                // Pages of 1000 rows are written as they arrive; the file stays uncommitted until
                // the loop ends.
                RecordPage page = co_await repository->fetchRecordsPage(filter, cursor, 1000);
                if (!self)
                    co_return;
                // Cancellation is seen only between pages, so the page just fetched is not
                // written.
                if (m_exportCancelled)
                    break;
                QByteArray chunk;
                for (const QCborMap& row : std::as_const(page.rows))
                    chunk += recordsCsvLine(row);
                // A short write stops the export with the file's error.
                if (file.write(chunk) != chunk.size()) {
                    failure = file.errorString();
                    break;
                }
                m_exportedCount += int(page.rows.size());
                emit exportChanged();
                if (!page.more)
                    break;
                cursor = page.next;
            }
        } catch (...) {
            failure = errorText(std::current_exception());
        }
    }
    if (!self)
        co_return;
    // Cancel wins over failure; otherwise a write or fetch failure, or a failed commit, discards
    // the file and reports the reason.
    if (m_exportCancelled) {
        file.cancelWriting();
        m_exportMessage = QStringLiteral("أُلغي التصدير");
    } else if (!failure.isEmpty() || !file.commit()) {
        if (failure.isEmpty())
            failure = file.errorString();
        file.cancelWriting();
        m_exportMessage = QStringLiteral("تعذر التصدير: ") + failure;
        Console::writeLine(QStringLiteral("❌ ") + m_exportMessage);
    } else {
        // Success reports the number of rows written.
        m_exportMessage = QStringLiteral("تم تصدير %1 سجل").arg(m_exportedCount);
    }
    m_exporting = false;
    emit exportChanged();
}

} // namespace tavelo
