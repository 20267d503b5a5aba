#pragma once

#include "admin/screens/new_order_arrivals.h"
#include "admin/screens/order_list_model.h"
#include "core/repos/order_repository.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

class QTimer;

namespace tavelo {

// State of the active orders page: the current order list (as the ticket model), the one
// watch on the live order feed, and the page's actions. Created with the page, gone with it;
// destroying it ends the watch, and calls still in flight then touch nothing.
class AdminHomeScreenState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AdminHomeScreenState)
    Q_PROPERTY(tavelo::OrderListModel* orders READ orders CONSTANT)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY emptyChanged)
    // The live feed as the banner shows it: "ok" (no banner), "down" (not healthy), "back"
    // (healthy again, for 2 seconds) or "none" (no backend client at all).
    Q_PROPERTY(QString connection READ connection NOTIFY connectionChanged)
public:
    static constexpr int kBackShownMs = 2000;
    static constexpr int kAgeTickMs = 30000;

    // Starts listening to the live feed.
    explicit AdminHomeScreenState(QObject* parent = nullptr);
    ~AdminHomeScreenState() override;

    OrderListModel* orders() { return &m_orders; }
    bool isEmpty() const { return m_orders.rowCount() == 0; }
    const QList<Order>& currentOrders() const { return m_orders.rows(); }
    QString connection() const { return m_connection; }

    // Columns of the ticket grid for the width available to it.
    Q_INVOKABLE int columnsFor(double availableWidth) const;

    // The ticket buttons, by the ticket's position in the current list.
    Q_INVOKABLE void approve(int position);
    Q_INVOKABLE void complete(int position);
    Q_INVOKABLE void cancel(int position);
    Q_INVOKABLE void track(int position);

    // A list delivered by the live feed (the feed drops its own older lists).
    void _onDelivered(const QList<Order>& orders);
    // The feed's health changed.
    void _onHealth(bool healthy);
    // The 30-second tick: every ticket's age is read anew.
    void _tickAges();

    QCoro::Task<void> _loadOrders();
    QCoro::Task<void> _approve(int position);
    QCoro::Task<void> _complete(int position);
    QCoro::Task<void> _cancel(int position);
    QCoro::Task<void> _track(Order order);

signals:
    void emptyChanged();
    void connectionChanged();
    // A list (from the feed or a reload) became the current list.
    void ordersShown();

private:
    enum class Action { approve, complete, cancel };
    QCoro::Task<void> runAction(int position, Action action);
    // Makes a list the current one when nothing newer is shown; seq orders it among the lists.
    void show(const QList<Order>& orders, quint64 seq);
    void setConnection(const QString& state);
    // Calls staff to orders this page has not shown before.
    void alert(const QList<Order>& arrivals);

    const OrderRepository m_repository{};
    OrderListModel m_orders;
    std::unique_ptr<OrderWatch> m_watch;
    // Every list gets a number when its read starts (a reload) or when it arrives (the feed,
    // which drops its own older lists); a list numbered below the one shown is dropped.
    quint64 m_nextSeq = 0;
    quint64 m_shownSeq = 0;
    NewOrderArrivals m_arrivals;
    QString m_connection = QStringLiteral("ok");
    QTimer* m_backTimer = nullptr;
    QTimer* m_ageTimer = nullptr;
};

} // namespace tavelo
