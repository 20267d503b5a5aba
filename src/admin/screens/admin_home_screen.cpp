#include "admin_home_screen.h"

#include "admin/notices.h"
#include "admin/screens/order_ticket.h"
#include "core/async.h"
#include "platform/console.h"
#include "platform/platform.h"

#include <QHash>
#include <QPointer>

namespace tavelo {

namespace {
constexpr int kNoticeMs = 4000;
} // namespace

AdminHomeScreenState::AdminHomeScreenState(QObject* parent) : QObject(parent), m_orders(this)
{
    m_watch = m_repository.liveActiveOrders().listen();
    connect(m_watch.get(), &OrderWatch::ordersDelivered, this, &AdminHomeScreenState::_onDelivered);
}

AdminHomeScreenState::~AdminHomeScreenState() = default;

int AdminHomeScreenState::columnsFor(double availableWidth) const
{
    return ticketColumns(availableWidth);
}

void AdminHomeScreenState::_onDelivered(const QList<Order>& orders)
{
    show(orders, ++m_nextSeq);
}

void AdminHomeScreenState::show(const QList<Order>& orders, quint64 seq)
{
    if (seq < m_shownSeq)
        return;
    m_shownSeq = seq;
    // One line per ticket that is new or whose order changed; unchanged tickets stay as they are.
    QHash<QString, const Order*> before;
    before.reserve(m_orders.rows().size());
    for (const Order& order : m_orders.rows())
        before.insert(order.id(), &order);
    for (const Order& order : orders) {
        const Order* old = before.value(order.id());
        if (!old || !(*old == order))
            Console::writeLine(ticketConsoleLine(order));
    }
    const bool wasEmpty = isEmpty();
    m_orders.replace(orders);
    if (wasEmpty != isEmpty())
        emit emptyChanged();
    emit ordersShown();
}

void AdminHomeScreenState::approve(int position)
{
    launch(_approve(position));
}
void AdminHomeScreenState::complete(int position)
{
    launch(_complete(position));
}
void AdminHomeScreenState::cancel(int position)
{
    launch(_cancel(position));
}

void AdminHomeScreenState::track(int position)
{
    if (position < 0 || position >= m_orders.rows().size())
        return;
    launch(_track(m_orders.rows().at(position)));
}

QCoro::Task<void> AdminHomeScreenState::_approve(int position)
{
    return runAction(position, Action::approve);
}
QCoro::Task<void> AdminHomeScreenState::_complete(int position)
{
    return runAction(position, Action::complete);
}
QCoro::Task<void> AdminHomeScreenState::_cancel(int position)
{
    return runAction(position, Action::cancel);
}

// The page may be discarded while a call is in flight: everything needed is copied before
// each co_await, and the page is touched afterwards only if it still exists.

QCoro::Task<void> AdminHomeScreenState::_loadOrders()
{
    QPointer<AdminHomeScreenState> self(this);
    const quint64 seq = ++m_nextSeq;
    const OrderRepository repository = m_repository;
    const QList<Order> orders = co_await repository.fetchActiveOrders();
    if (self)
        show(orders, seq);
}

QCoro::Task<void> AdminHomeScreenState::runAction(int position, Action action)
{
    if (position < 0 || position >= m_orders.rows().size())
        co_return;
    QPointer<AdminHomeScreenState> self(this);
    const QString id = m_orders.rows().at(position).id();
    const OrderRepository repository = m_repository;
    QString notice;
    try {
        switch (action) {
        case Action::approve:
            co_await repository.setStatus(id, QStringLiteral("cooking"));
            notice = QStringLiteral("جاري التحضير 👨🍳");
            break;
        case Action::complete:
            co_await repository.setStatus(id, QStringLiteral("completed"));
            notice = QStringLiteral("تم تسليم الطلب ✅");
            break;
        case Action::cancel:
            co_await repository.deleteOrder(id);
            notice = QStringLiteral("تم الإلغاء ❌");
            break;
        }
    } catch (...) {
        // A refused change shows nothing; the reload below shows what the backend holds.
    }
    if (!self)
        co_return;
    if (!notice.isEmpty())
        Notices::instance()->show(notice, kNoticeMs);
    // A failed reload leaves the list as it was; its error goes to the uncaught-error report.
    co_await self->_loadOrders();
}

QCoro::Task<void> AdminHomeScreenState::_track(Order order)
{
    // Nothing here touches the page, so it may go away while the platform answers.
    UrlLauncher& launcher = Platform::urlLauncher();
    for (const QUrl& address : routeAddresses(order)) {
        if (co_await launcher.canOpen(address)) {
            co_await launcher.open(address);
            co_return;
        }
    }
}

} // namespace tavelo
