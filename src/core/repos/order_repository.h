#pragma once

#include "core/order_feed.h"
#include "models/order.h"

#include <QCborMap>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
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

// Orders in orders / order_items, finished orders in order_records. No state: every operation
// asks SupabaseManager for a client (service key first, else the shared client).
class OrderRepository {
public:
    // Active orders (status other than "completed"), newest first. Writes the count line and
    // one line per row to the console, then reads the rows. A row the reading rules refuse
    // becomes an unreadable order in its place (with a console line naming it), so one bad row
    // never hides the others; a failed request reaches the caller.
    QCoro::Task<QList<Order>> fetchActiveOrders() const;
    // A feed of complete lists: the whole list at the start, after every reconnect of the
    // change feed and at a 4-second check that finds it out of date; the order that changed on
    // every change to orders or order_items (see OrderWatch).
    LiveActiveOrders liveActiveOrders() const;
    // "completed" archives the order into order_records and removes it with its lines, in one
    // transaction (the project's complete_order function; the request-by-request steps where
    // the project lacks it); any other text is written to status as is. A change that fails, or
    // that touches no row (the order is gone, or row security refuses), is tried once more; a
    // second failure reaches the caller.
    QCoro::Task<void> setStatus(QString orderId, QString status) const;
    // Removes the order with its lines in one transaction (reject_order; lines, then the order
    // where the project lacks it); no record is written. An order that is not removed is an error.
    QCoro::Task<void> deleteOrder(QString orderId) const;
    // Every order_records row as stored, newest first (shared client first), read page by
    // page, so a project's cap on rows per request never cuts the list short.
    QCoro::Task<QList<QCborMap>> fetchRecords() const;
    // Records are read this many at a time by the page; well under the hosted row cap.
    static constexpr int kRecordPageSize = 100;
    // One page of the filtered records, newest first (created_at, then id, descending; no
    // created_at last), the rows after `after`. Rows added meanwhile neither repeat nor
    // vanish (the cursor is the last row's keys, not a count). No client: an empty last page.
    QCoro::Task<RecordPage> fetchRecordsPage(RecordFilter filter, RecordCursor after,
                                             int limit = kRecordPageSize) const;
    // The figures of the filtered records as the database sums them (order_records_summary),
    // buckets cut in the time zone `timeZone` (an IANA name). No client: an empty map.
    QCoro::Task<QCborMap> fetchRecordsSummary(RecordFilter filter, QString timeZone) const;
    // Whether order_records holds any row at all (one id read). No client: false.
    QCoro::Task<bool> hasRecords() const;

    // The read behind fetchActiveOrders and the feed, on a given client.
    static QCoro::Task<QList<Order>> fetchActiveOrdersFrom(std::shared_ptr<supabase::Client> client);
    // A short marker of what that read would give (rpc/active_orders_marker): another marker
    // means another list. Only compared, never read; no console line. nullopt: the project
    // lacks the function. Other failures throw, as the read does.
    static QCoro::Task<std::optional<QByteArray>>
    fetchActiveOrdersMarkerFrom(std::shared_ptr<supabase::Client> client);

private:
    static std::shared_ptr<supabase::Client> _svc();
    static QCoro::Task<void> runChange(std::shared_ptr<supabase::Client> client, QString orderId,
                                       QString status);
    // The archiving steps one request at a time, for a project without complete_order.
    static QCoro::Task<void> archiveStepwise(std::shared_ptr<supabase::Client> client, QString orderId);
    static QCoro::Task<void> deleteStepwise(std::shared_ptr<supabase::Client> client, QString orderId);
};

} // namespace tavelo
