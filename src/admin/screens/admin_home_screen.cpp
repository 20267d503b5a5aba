#include "admin_home_screen.h"

#include "admin/new_order_sound.h"
#include "admin/notices.h"
#include "admin/screens/order_ticket.h"
#include "core/async.h"
#include "models/amount_text.h"
#include "platform/console.h"
#include "platform/platform.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace tavelo {

namespace {
constexpr int kNoticeMs = 4000;
} // namespace

AdminHomeScreenState::AdminHomeScreenState(QObject* parent) : QObject(parent), m_orders(this)
{
    m_backTimer = new QTimer(this);
    m_backTimer->setSingleShot(true);
    m_backTimer->setInterval(kBackShownMs);
    connect(m_backTimer, &QTimer::timeout, this, [this] { setConnection(QStringLiteral("ok")); });
    m_ageTimer = new QTimer(this);
    m_ageTimer->setObjectName(QStringLiteral("ageTimer"));
    m_ageTimer->setInterval(kAgeTickMs);
    connect(m_ageTimer, &QTimer::timeout, this, &AdminHomeScreenState::_tickAges);
    m_ageTimer->start();

    m_watch = m_repository.liveActiveOrders().listen();
    connect(m_watch.get(), &OrderWatch::ordersDelivered, this, &AdminHomeScreenState::_onDelivered);
    connect(m_watch.get(), &OrderWatch::healthChanged, this, &AdminHomeScreenState::_onHealth);
    // No backend client: the feed ends at once and nothing will ever arrive.
    connect(m_watch.get(), &OrderWatch::ended, this, [this] {
        m_backTimer->stop();
        setConnection(QStringLiteral("none"));
    });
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

void AdminHomeScreenState::_onHealth(bool healthy)
{
    if (m_connection == QLatin1String("none"))
        return;
    if (!healthy) {
        m_backTimer->stop();
        setConnection(QStringLiteral("down"));
    } else if (m_connection == QLatin1String("down")) {
        setConnection(QStringLiteral("back"));
        m_backTimer->start();
    }
}

void AdminHomeScreenState::_tickAges()
{
    m_orders.refreshAges();
}

void AdminHomeScreenState::setConnection(const QString& state)
{
    if (state == m_connection)
        return;
    m_connection = state;
    emit connectionChanged();
}

void AdminHomeScreenState::alert(const QList<Order>& arrivals)
{
    if (arrivals.isEmpty())
        return;
    NewOrderAlert& alert = Platform::newOrderAlert();
    // One chime for a list, however many orders it brings; a notification for each.
    if (!NewOrderSound::instance()->muted())
        alert.playChime();
    // An order is often written before its lines (two requests from the customer side), so the
    // first list may show it without any: then the body gives no total rather than "0 IQD".
    for (const Order& order : arrivals)
        alert.notify(newOrderSummary(order),
                     order.items().isEmpty()
                         ? orderTypeLabel(order.orderType())
                         : orderTypeLabel(order.orderType()) + QStringLiteral(" · ") + amountText(order.totalPrice()));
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
    QStringList lines;
    for (const Order& order : orders) {
        const Order* old = before.value(order.id());
        if (!old || !(*old == order))
            lines.append(ticketConsoleLine(order));
    }
    if (!lines.isEmpty())
        Console::writeLines(lines);
    const bool wasEmpty = isEmpty();
    m_orders.replace(orders);
    if (wasEmpty != isEmpty())
        emit emptyChanged();
    emit ordersShown();
    alert(m_arrivals.take(orders));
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
