#pragma once

#include "admin/screens/orders/new_order_arrivals.h"
#include "admin/screens/orders/order_list_model.h"
#include "core/order_feed.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

class QTimer;

namespace tavelo {

class AppContext;
class OrderRepository;

// State of the active orders page: the current order list (as the ticket model), the one
// watch on the live order feed, and the page's actions. Created with the page, gone with it;
// destroying it ends the watch, and calls still in flight then touch nothing.
class AdminHomeScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AdminHomeScreenState)
    Q_PROPERTY(tavelo::OrderListModel* orders READ orders CONSTANT)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY emptyChanged)
    // No list has arrived yet and the last read failed: the page cannot say whether there are
    // orders, so it must not claim there are none.
    Q_PROPERTY(bool unknown READ isUnknown NOTIFY unknownChanged)
    // The last read was refused (a key or session the backend turned away), not lost.
    Q_PROPERTY(bool refused READ isRefused NOTIFY unknownChanged)
    // Set by the view while the pointer moves over the grid (staff aiming at a button): tickets
    // must not move under it, so new orders wait (waitingCount of them) until it is cleared. Changes to
    // tickets already shown, and removals, still apply at once.
    Q_PROPERTY(bool holdLayout READ holdLayout WRITE setHoldLayout NOTIFY holdLayoutChanged)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY waitingCountChanged)
    // The live feed as the banner shows it.
    Q_PROPERTY(Connection connection READ connection NOTIFY connectionChanged)
public:
    enum Connection {
        ConnectionOk,   // healthy: no banner
        ConnectionDown, // not healthy
        ConnectionBack, // healthy again, shown for 2 seconds
        NoConnection,   // no backend client at all
    };
    Q_ENUM(Connection)

    static constexpr int kBackShownMs = 2000;
    static constexpr int kAgeTickMs = 30000;

    // Made by the view: it takes its engine's context when it is set up (classBegin).
    explicit AdminHomeScreenState(QObject* parent = nullptr);
    // Starts listening to the context's live feed.
    explicit AdminHomeScreenState(AppContext& context, QObject* parent = nullptr);
    // The page on a feed of its own (tests feed it canned lists).
    AdminHomeScreenState(AppContext& context, std::unique_ptr<OrderFeed> feed, QObject* parent = nullptr);
    ~AdminHomeScreenState() override;

    void classBegin() override;
    void componentComplete() override {}

    OrderListModel* orders() { return &m_orders; }
    bool isEmpty() const { return m_orders.rowCount() == 0; }
    bool isUnknown() const { return m_unknown; }
    bool isRefused() const { return m_refused; }
    bool holdLayout() const { return m_hold; }
    void setHoldLayout(bool hold);
    int waitingCount() const { return m_waiting; }
    const QList<Order>& currentOrders() const { return m_orders.rows(); }
    Connection connection() const { return m_connection; }

    // Columns of the ticket grid for the width available to it.
    Q_INVOKABLE int columnsFor(double availableWidth) const;

    // The ticket buttons, by the order's id (never a position: the list may change meanwhile).
    Q_INVOKABLE void approve(const QString& orderId);
    Q_INVOKABLE void complete(const QString& orderId);
    Q_INVOKABLE void cancel(const QString& orderId);
    Q_INVOKABLE void track(const QString& orderId);
    // The order's ticket on paper, now (the print button and the details dialog).
    Q_INVOKABLE void print(const QString& orderId);

    // A list delivered by the live feed; each is newer than the one before.
    void _onDelivered(const QList<Order>& orders);
    // The feed's health changed.
    void _onHealth(bool healthy);
    // The 30-second tick: every ticket's age is read anew.
    void _tickAges();

    // A read of the list through the feed, after the read under way if there is one. A failed
    // read leaves the list as it was and reaches the caller.
    QCoro::Task<void> _loadOrders();
    // The actions: true when the change was made. A failure shows its notice, writes its
    // reason to the console and leaves the ticket as the database holds it; either way the
    // list is read again.
    QCoro::Task<bool> _approve(QString orderId);
    QCoro::Task<bool> _complete(QString orderId);
    QCoro::Task<bool> _cancel(QString orderId);
    QCoro::Task<void> _track(Order order);

signals:
    void emptyChanged();
    void unknownChanged();
    void holdLayoutChanged();
    void waitingCountChanged();
    void connectionChanged();
    // A list (from the feed or a reload) became the current list.
    void ordersShown();

private:
    enum class Action { approve, complete, cancel };
    void setUp(AppContext& context, std::unique_ptr<OrderFeed> feed);
    QCoro::Task<bool> runAction(QString orderId, Action action);
    // Makes the latest list the current one, less the new orders while the layout is held.
    void apply();
    void setUnknown(bool unknown);
    void setConnection(Connection state);
    // Calls staff to orders this page has not shown before.
    void alert(const QList<Order>& arrivals);
    // Prints the new orders when the printer settings ask for it on arrival.
    void printArrivals(const QList<Order>& arrivals);
    // The order of that id in the list shown, or null.
    const Order* shownOrder(const QString& orderId) const;

    AppContext* m_context = nullptr;
    std::shared_ptr<OrderRepository> m_repository;
    OrderListModel m_orders;
    std::unique_ptr<OrderFeed> m_watch;
    QList<Order> m_latest; // the newest list delivered
    bool m_loaded = false; // a list has arrived
    bool m_unknown = false;
    bool m_refused = false;
    bool m_hold = false;
    int m_waiting = 0;
    NewOrderArrivals m_arrivals;
    Connection m_connection = ConnectionOk;
    QTimer* m_backTimer = nullptr;
    QTimer* m_ageTimer = nullptr;
};

} // namespace tavelo
