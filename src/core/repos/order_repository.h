#pragma once

#include "models/order.h"

#include <QCborMap>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

namespace supabase {
class Client;
}

namespace tavelo {

class OrdersChannel;

// One listener's run of the live order feed. Destroying it is cancelling: the channel
// subscription is released, the timer stops, and no signal follows, also for reads still
// under way.
class OrderWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kStaleAfterMs = 10000;

    ~OrderWatch() override;

    // Whether the page can trust the feed: the change feed is joined (or still on its first
    // join), the last read succeeded, and a read succeeded within the last 10 seconds.
    bool isHealthy() const { return m_healthy; }

signals:
    // The complete list of active orders, newest first. A list whose read started before the
    // read of the list last delivered is never emitted.
    void ordersDelivered(const QList<tavelo::Order>& orders);
    // The feed has no client: emitted once, soon after listening starts; nothing follows.
    void ended();
    // The change feed is joined (again, after a reconnect): changes from now on arrive at once.
    void channelJoined();
    // isHealthy() changed. Health comes back with a delivered list or with a rejoin of the
    // change feed, which reads the list again itself: either way the list is read at once.
    void healthChanged(bool healthy);

private:
    friend class LiveActiveOrders;
    friend class OrdersChannel;
    explicit OrderWatch(std::shared_ptr<supabase::Client> client);
    void start();
    QCoro::Task<void> firstRead();
    void goLive();
    void refresh();
    QCoro::Task<void> read(quint64 seq);
    void channelUp(bool up);
    void updateHealth();

    std::shared_ptr<supabase::Client> m_client;
    std::shared_ptr<OrdersChannel> m_channel;
    QTimer* m_timer = nullptr;
    QElapsedTimer m_since;   // since listening started: the first tick comes 4 s after it
    quint64 m_started = 0;   // sequence number of the last read started
    quint64 m_delivered = 0; // sequence number of the list last delivered
    // Feed health.
    quint64 m_failed = 0;       // sequence number of the last read that failed
    bool m_joinedOnce = false;  // the first join is no outage
    bool m_joined = false;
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

// Orders in orders / order_items, finished orders in order_records. No state: every operation
// asks SupabaseManager for a client (service key first, else the shared client).
class OrderRepository {
public:
    static constexpr int kRefreshPeriodMs = 4000;

    // Active orders (status other than "completed"), newest first. Writes the count line and
    // one line per row to the console, then reads the rows; failures reach the caller.
    QCoro::Task<QList<Order>> fetchActiveOrders() const;
    // A feed of complete lists: one read at the start, another on every change to orders or
    // order_items, after every reconnect of the change feed, and every 4 seconds.
    LiveActiveOrders liveActiveOrders() const;
    // "completed" archives the order into order_records and removes it with its lines; any
    // other text is written to status as is. A failed change is tried once more.
    QCoro::Task<void> setStatus(QString orderId, QString status) const;
    // Removes the order's lines, then the order; no record is written.
    QCoro::Task<void> deleteOrder(QString orderId) const;
    // Every order_records row as stored, newest first (shared client first).
    QCoro::Task<QList<QCborMap>> fetchRecords() const;

    // The read behind fetchActiveOrders and the feed, on a given client.
    static QCoro::Task<QList<Order>> fetchActiveOrdersFrom(std::shared_ptr<supabase::Client> client);

private:
    static std::shared_ptr<supabase::Client> _svc();
    static std::optional<QString> _extractType(const std::optional<QString>& address);
    static QCoro::Task<void> runChange(std::shared_ptr<supabase::Client> client, QString orderId,
                                       QString status, bool secondRun = false);
    static QCoro::Task<void> archive(std::shared_ptr<supabase::Client> client, QString orderId,
                                     bool secondRun);
};

} // namespace tavelo
