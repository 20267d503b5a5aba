#pragma once

#include "models/order.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

namespace supabase {
class Client;
}

namespace tavelo {

class ActiveOrdersReader;
class OrdersChannel;
struct ActiveOrdersRead;
struct OrderChange;

// The end of one read of the active orders, for whoever waits on it. Finished exactly once,
// by the read itself, so a waiter always resumes, also when the watch is gone meanwhile.
class ReadGate : public QObject {
    Q_OBJECT
public:
    bool isFinished() const { return m_finished; }
    std::exception_ptr error() const { return m_error; }
    void finish(std::exception_ptr error);

signals:
    void finished();

private:
    bool m_finished = false;
    std::exception_ptr m_error;
};

// What a page needs of a feed of active orders: complete lists, failures, health and a read on
// demand. OrderWatch is the feed of the backend; tests feed a page canned lists through it.
class OrderFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the page can trust the feed.
    virtual bool isHealthy() const = 0;
    // A read of the whole list; completes once its list was delivered (ordersDelivered is
    // emitted before) and throws the error of a read that failed.
    virtual QCoro::Task<void> readNow() = 0;
    // A read of these orders only (after an action on them); completes once the list holding
    // what they are now was delivered, and throws the error of a read that failed.
    virtual QCoro::Task<void> readOrders(QStringList ids) = 0;

signals:
    // The complete list of active orders, newest first.
    void ordersDelivered(const QList<tavelo::Order>& orders);
    // A read failed; the list shown stays as it was. refused: the backend turned the key or the
    // session away (HTTP 401 or 403), which waiting will not mend.
    void readFailed(bool refused);
    // The feed has no client: emitted once, soon after listening starts; nothing follows.
    void ended();
    // The change feed is joined (again, after a reconnect): changes from now on arrive at once.
    void channelJoined();
    // isHealthy() changed. Health comes back with a delivered list or with a rejoin of the
    // change feed, which reads the list again itself: either way the list is read at once.
    void healthChanged(bool healthy);
};

// One listener's run of the live order feed. Destroying it is cancelling: the channel
// subscription is released, the timer stops, and no signal follows, also for reads still
// under way.
//
// The list it delivers is kept whole: the first read, a rejoin of the change feed, a check
// that finds the list out of date and readNow() read all active orders; a change to an order
// or one of its lines reads that order alone and puts it in its place (or takes it out). Each
// order comes with a version, and the marker of the list delivered is worked out from the
// versions of exactly the orders in it, so the 4-second check (the database's marker, a few
// hundred bytes) compares the list shown with the database's whatever reads made it: a change
// whose event never came is found at the next check.
//
// Reads never pile up: at most one is in flight and one waits behind it, holding everything
// asked for meanwhile (the whole list, or the union of the orders named). A burst of changes
// costs two reads, not one per change. What a failed read was to read is read by the next one. Every read is
// numbered when it starts; a list, or an order, read before the state already delivered is dropped, so the
// page never goes back to an older state. A project set up before versions read the whole list on every
// change, and each check reads the list again unless the marker read before it still holds.
class OrderWatch : public OrderFeed {
    Q_OBJECT
public:
    static constexpr int kStaleAfterMs = 10000;
    static constexpr int kCheckPeriodMs = 4000;
    // A read that runs longer than one period no longer holds the next one back (its list, if
    // it comes, is older and dropped). With the read's own time-out this bounds the reads in
    // flight at three even when the server hangs.
    static constexpr int kPatienceMs = 4000;

    // Starts a run on the reader's client (none: the watch ends at once).
    static std::unique_ptr<OrderWatch> listen(std::shared_ptr<ActiveOrdersReader> reader);
    static std::unique_ptr<OrderWatch> listen(std::shared_ptr<supabase::Client> client);
    ~OrderWatch() override;

    // Whether the page can trust the feed: the change feed is joined (or still on its first
    // join), the last read succeeded, and a read succeeded within the last 10 seconds.
    bool isHealthy() const override { return m_healthy; }
    // Whether the feed has a client at all (otherwise it ended at once).
    bool hasClient() const;

    QCoro::Task<void> readNow() override;
    QCoro::Task<void> readOrders(QStringList ids) override;
    // A read of the whole list with nobody waiting.
    void refresh();

    // For the benchmark and tests: checks that read the whole list every time (off), and the
    // check's period.
    void setMarkerReadsForTesting(bool on) { m_markerReads = on; }
    void setRefreshPeriodForTesting(int ms);

private:
    // What a read is to do: the whole list, some orders, or only the check of the marker.
    struct Job {
        bool all = false;
        QSet<QString> ids;
        bool check = false;
        void merge(const Job& other);
    };

    explicit OrderWatch(std::shared_ptr<ActiveOrdersReader> reader);
    void start();
    QCoro::Task<void> firstRead();
    void goLive();
    void attach();
    void tick();
    void onChange(const OrderChange& change);
    std::shared_ptr<ReadGate> request(Job job);
    QCoro::Task<void> run(std::shared_ptr<ReadGate> after, std::shared_ptr<ReadGate> gate, Job job);
    // Applying what a read gave; false when it was older than what is delivered.
    bool applyAll(quint64 seq, ActiveOrdersRead read);
    bool applySome(quint64 seq, const QSet<QString>& ids, ActiveOrdersRead read);
    void deliver();
    void indexLines();
    // The marker of the list delivered, when known.
    std::optional<QByteArray> shownMarker() const;
    void channelUp(bool up);
    void channelDown();
    void channelClosed();
    void resubscribe();
    void updateHealth();

    std::shared_ptr<ActiveOrdersReader> m_reader;
    std::shared_ptr<OrdersChannel> m_channel;
    QTimer* m_timer = nullptr;
    std::shared_ptr<ReadGate> m_running; // the read in flight
    QElapsedTimer m_runningSince;
    std::shared_ptr<ReadGate> m_queued; // the one read waiting behind it
    Job m_queuedJob;                    // what the waiting one is to do
    Job m_owed;                         // what failed reads left undone: the next read does it
    quint64 m_started = 0;              // sequence number of the last read started
    int m_periodMs = kCheckPeriodMs;
    bool m_markerReads = true;

    // The list delivered, and what it was made of.
    QList<Order> m_list;
    QHash<QString, QByteArray> m_versions;  // by order id; complete when m_versioned
    bool m_versioned = false;               // every order of m_list has its version
    std::optional<QByteArray> m_listMarker; // without versions: the marker the list is no older than
    quint64 m_allSeq = 0;                   // the whole list delivered last was read by this read
    QHash<QString, quint64> m_orderSeq;     // orders read alone since: by which read (gone ones too)
    QHash<QString, QString> m_lineOrder;    // line id -> order id, of the lines delivered

    // Feed health.
    quint64 m_delivered = 0;   // sequence number of the last read that succeeded
    quint64 m_failed = 0;      // sequence number of the last read that failed
    bool m_joinedOnce = false; // the first join is no outage
    bool m_joined = false;
    int m_resubscribes = 0;         // closed channels replaced in a row, for the back-off
    bool m_freshChannel = false;    // a replacement channel that has not joined yet
    QTimer* m_staleTimer = nullptr; // restarted by every read that succeeded
    bool m_stale = false;
    bool m_healthy = true;
};

// The live feed of active orders; the client is chosen when the feed is made.
class LiveActiveOrders {
public:
    explicit LiveActiveOrders(std::shared_ptr<supabase::Client> client);
    // An independent run per call: its own reads and timer.
    std::unique_ptr<OrderWatch> listen() const;

private:
    std::shared_ptr<supabase::Client> m_client;
};

} // namespace tavelo
