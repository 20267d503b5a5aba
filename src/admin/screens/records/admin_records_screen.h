#pragma once

#include "admin/screens/records/record_list_model.h"
#include "admin/screens/records/records_summary.h"
#include "core/repos/records_repository.h"

#include <QDate>
#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace tavelo {

class AppContext;

// State of the order records page: the filter (period, type, status, search), the summary of
// the filtered records, and the records themselves, read a page at a time as the views scroll
// near the end. A failed first read says so (never an endless spinner); a failed later page
// keeps the rows read so far and offers to read that page again. A new filter reads anew from
// the first page; answers to an older filter are dropped.
class AdminRecordsScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(Period period READ period WRITE setPeriod NOTIFY filterChanged)
    // The custom range's days, as local midnights (what a QML date holds).
    Q_PROPERTY(QDateTime customFromDate READ customFromDate NOTIFY filterChanged)
    Q_PROPERTY(QDateTime customToDate READ customToDate NOTIFY filterChanged)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY filterChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY filterChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY filterChanged)
    Q_PROPERTY(tavelo::RecordsSummary* summary READ summary CONSTANT)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportChanged)
    Q_PROPERTY(int exportedCount READ exportedCount NOTIFY exportChanged)
    Q_PROPERTY(int exportTotal READ exportTotal NOTIFY exportChanged)
    Q_PROPERTY(QString exportMessage READ exportMessage NOTIFY exportChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int count READ count NOTIFY loadingChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY loadingChanged)
    Q_PROPERTY(bool pageLoading READ pageLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool pageFailed READ pageFailed NOTIFY loadingChanged)
    Q_PROPERTY(bool complete READ complete NOTIFY loadingChanged)
    // What the empty list says: an empty history, or nothing within the filter chosen.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY loadingChanged)
    Q_PROPERTY(tavelo::RecordListModel* records READ records CONSTANT)
public:
    enum Period { Today, Yesterday, ThisWeek, ThisMonth, CustomRange, AllTime };
    Q_ENUM(Period)

    // Made by the view: it takes its engine's context when it is set up (classBegin).
    explicit AdminRecordsScreenState(QObject* parent = nullptr);
    // Starts the reads of the summary and first page of the whole history.
    explicit AdminRecordsScreenState(AppContext& context, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    // [from, to) of a period on this computer's clock, `today` being the local date. Weeks
    // start on Saturday. A custom range takes whole days, both ends included. All time: both
    // invalid.
    static QPair<QDateTime, QDateTime> periodRange(Period period, QDate today, QDate customFrom = {},
                                                   QDate customTo = {});

    Period period() const { return m_period; }
    void setPeriod(Period period);
    QDate customFrom() const { return m_customFrom; }
    QDate customTo() const { return m_customTo; }
    QDateTime customFromDate() const { return m_customFrom.startOfDay(); }
    QDateTime customToDate() const { return m_customTo.startOfDay(); }
    // Chooses the custom range (ends in either order) and reads it.
    Q_INVOKABLE void setCustomRange(QDate from, QDate to);
    QString kind() const { return m_filter.kind; }
    void setKind(const QString& kind);
    QString status() const { return m_filter.status; }
    void setStatus(const QString& status);
    QString search() const { return m_filter.search; }
    void setSearch(const QString& search);
    // The filter the reads take now.
    const RecordFilter& filter() const { return m_filter; }
    RecordsSummary* summary() { return &m_summary; }

    // Export: the filtered records into a CSV file named in the save dialog, read page by page
    // and written through a QSaveFile, so a failed or cancelled export leaves no file behind.
    bool exporting() const { return m_exporting; }
    int exportedCount() const { return m_exportedCount; }
    // How many records the export will write, from the summary; -1 when not known.
    int exportTotal() const { return m_exportTotal; }
    // What came of the last export ("" before the first).
    QString exportMessage() const { return m_exportMessage; }
    Q_INVOKABLE void exportRecords();
    Q_INVOKABLE void cancelExport();
    QCoro::Task<void> _export();

    // The first page is under way.
    bool loading() const { return m_loading; }
    // The first page failed: there are no rows to show.
    bool failed() const { return m_failed; }
    // A later page is under way / failed (the rows read before it stay).
    bool pageLoading() const { return m_pageLoading; }
    bool pageFailed() const { return m_pageFailed; }
    // Every record of the filter is in the list.
    bool complete() const { return !m_loading && !m_failed && !m_more; }
    int count() const { return m_records.rowCount(); }
    RecordListModel* records() { return &m_records; }
    QString emptyText() const;

    // Reads again what failed: the first page, or the page after the rows there are.
    Q_INVOKABLE void retry();
    // Reads the next page unless one is under way, a page failed or there is no more.
    Q_INVOKABLE void loadMore();

    // Reads the first page anew.
    QCoro::Task<void> _load();
    // The clock's date: a relative period (today, yesterday, this week, this month) left open
    // past midnight moves to the new day and reads anew. Run by a timer; tests call it.
    void _followClock();

signals:
    void loadingChanged();
    void filterChanged();
    void exportChanged();

private:
    QCoro::Task<void> readPage(bool first);
    QCoro::Task<void> readSummary();
    // The filter changed: the summary and the list anew.
    void restart();
    // No record at all, or none within the filter: asked only when the filtered list is empty.
    QCoro::Task<void> readWhetherHistoryEmpty();
    bool filtered() const;
    QDate today() const;
    void setUp(AppContext& context);
    void armClock();

    bool m_loading = true;
    bool m_failed = false;
    bool m_pageLoading = false;
    bool m_pageFailed = false;
    bool m_more = false;
    // Answers to reads of an older filter or visit are dropped.
    quint64 m_generation = 0;
    AppContext* m_context = nullptr;
    std::shared_ptr<RecordsRepository> m_repository;
    Period m_period = AllTime;
    QDate m_today;               // the date the relative periods were cut on
    bool m_historyEmpty = false; // order_records holds no row at all
    QTimer* m_clockTimer = nullptr;
    QDate m_customFrom;
    QDate m_customTo;
    RecordFilter m_filter;
    RecordCursor m_cursor;
    RecordListModel m_records;
    RecordsSummary m_summary;
    bool m_exporting = false;
    bool m_exportCancelled = false;
    int m_exportedCount = 0;
    int m_exportTotal = -1;
    QString m_exportMessage;
};

} // namespace tavelo
