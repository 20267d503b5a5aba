#pragma once

#include "models/order.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

namespace supabase {
class Client;
}

namespace tavelo {

class OrdersChannel;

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
    // A read of the list; completes once its list was delivered (ordersDelivered is emitted
    // before) and throws the error of a read that failed.
    virtual QCoro::Task<void> readNow() = 0;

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
// Reads never pile up: at most one is in flight and one waits behind it. A change, a tick or a
// readNow() that comes while a read runs is covered by the waiting one, which starts when the
// running one ends (or has run for kPatienceMs); a burst of changes costs two reads, not one
// per change. Every read is numbered when it starts, and a list older than the one shown is
// dropped, so the page never goes back to an older state.
//
// A tick first reads the marker of the active orders (a few hundred bytes) and reads the list
// only when the marker differs from that of the list shown; a tick that finds the same marker
// counts as a successful read. A tick's list is read between two markers and keeps the marker
// only when both agree, so the marker kept never stands for a newer state than the list
// shown. Changes, rejoins, readNow() and the first read always read the list: at once while
// the change feed is joined (the marker read after it is kept when the feed stayed joined and
// no other read came meanwhile: a change in between came as an event), between two markers
// otherwise. A project without the marker function gets the list on every tick.
class OrderWatch : public OrderFeed {
    Q_OBJECT
public:
    static constexpr int kStaleAfterMs = 10000;
    static constexpr int kRefreshPeriodMs = 4000;
    // A read that runs longer than one period no longer holds the next one back (its list, if
    // it comes, is older and dropped). With the read's own time-out this bounds the reads in
    // flight at three even when the server hangs.
    static constexpr int kPatienceMs = 4000;

    // Starts a run on the client (none: the watch ends at once).
    static std::unique_ptr<OrderWatch> listen(std::shared_ptr<supabase::Client> client);
    ~OrderWatch() override;

    // Whether the page can trust the feed: the change feed is joined (or still on its first
    // join), the last read succeeded, and a read succeeded within the last 10 seconds.
    bool isHealthy() const override { return m_healthy; }
    // Whether the feed has a client at all (otherwise it ended at once).
    bool hasClient() const { return bool(m_client); }

    // A read that starts now, or as soon as the read under way ends. Completes once its list
    // was delivered (ordersDelivered is emitted before), and throws the error of a read that
    // failed. Without a client it completes at once.
    QCoro::Task<void> readNow() override;
    // The same, with nobody waiting: a change event.
    void refresh();

    // For the benchmark and tests: ticks that read the whole list every time (off), as before
    // the marker; and the timer's period.
    void setMarkerReadsForTesting(bool on) { m_markerReads = on; }
    void setRefreshPeriodForTesting(int ms);

private:
    explicit OrderWatch(std::shared_ptr<supabase::Client> client);
    void start();
    QCoro::Task<void> firstRead();
    void goLive();
    void attach();
    void tick();
    // full: the list is wanted whatever the marker says.
    std::shared_ptr<ReadGate> request(bool full);
    QCoro::Task<void> run(std::shared_ptr<ReadGate> after, std::shared_ptr<ReadGate> gate, bool full);
    void channelUp(bool up);
    void channelDown();
    void channelClosed();
    void resubscribe();
    void updateHealth();

    std::shared_ptr<supabase::Client> m_client;
    std::shared_ptr<OrdersChannel> m_channel;
    QTimer* m_timer = nullptr;
    std::shared_ptr<ReadGate> m_running; // the read in flight
    QElapsedTimer m_runningSince;
    std::shared_ptr<ReadGate> m_queued; // the one read waiting behind it
    bool m_queuedFull = false;          // whether the waiting one must read the list
    quint64 m_started = 0;              // sequence number of the last read started
    quint64 m_delivered = 0;            // sequence number of the list last delivered (or confirmed)
    int m_periodMs = kRefreshPeriodMs;
    bool m_markerReads = true;
    bool m_noMarker = false;                 // the project lacks the marker function
    std::optional<QByteArray> m_shownMarker; // the marker of the list shown, when known
    // Feed health.
    quint64 m_failed = 0;      // sequence number of the last read that failed
    bool m_joinedOnce = false; // the first join is no outage
    bool m_joined = false;
    int m_resubscribes = 0;         // closed channels replaced in a row, for the back-off
    bool m_freshChannel = false;    // a replacement channel that has not joined yet
    QTimer* m_staleTimer = nullptr; // restarted by every delivered list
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
