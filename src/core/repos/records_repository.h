#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace supabase {
class Client;
}

namespace tavelo {

// Which order records a read takes; an empty member filters nothing.
struct RecordFilter {
    QDateTime from; // inclusive
    QDateTime to;   // exclusive
    QString kind;   // "delivery", "takeaway", "dinein" or "unknown"
    QString status; // "completed" (anything but exactly "cancelled") or "cancelled"
    QString search; // customer name or phone containing it, or an id starting with it
    bool operator==(const RecordFilter&) const = default;
};

// Where the next page of records starts: after the last row read so far.
struct RecordCursor {
    bool started = false; // false: the first page
    QCborValue createdAt; // the last row's created_at as stored; null in the tail without one
    QString id;           // the last row's id
    qint64 offset = 0;    // rows read so far, for a project without the page function
};

struct RecordPage {
    QList<QCborMap> rows;
    RecordCursor next;
    bool more = false; // a full page came: there may be more
};

// The history of finished orders (order_records): pages of it, its figures, whether it holds
// anything. Holds the client it reads with (the shared client first); without one, every read
// gives nothing. Virtual, so that a page can be fed canned records in a test.
class RecordsRepository {
public:
    explicit RecordsRepository(std::shared_ptr<supabase::Client> client = nullptr);
    virtual ~RecordsRepository();

    // Records are read this many at a time by the page; well under the hosted row cap.
    static constexpr int kRecordPageSize = 100;
    // One page of the filtered records, newest first (created_at, then id, descending; no
    // created_at last), the rows after `after`. Rows added meanwhile neither repeat nor
    // vanish (the cursor is the last row's keys, not a count). No client: an empty last page.
    virtual QCoro::Task<RecordPage> fetchRecordsPage(RecordFilter filter, RecordCursor after,
                                                     int limit = kRecordPageSize) const;
    // The figures of the filtered records as the database sums them (order_records_summary),
    // buckets cut in the time zone `timeZone` (an IANA name). No client: an empty map.
    virtual QCoro::Task<QCborMap> fetchRecordsSummary(RecordFilter filter, QString timeZone) const;
    // Whether order_records holds any row at all (one id read). No client: false.
    virtual QCoro::Task<bool> hasRecords() const;

private:
    std::shared_ptr<supabase::Client> m_client;
};

} // namespace tavelo
