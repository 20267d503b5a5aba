#include "admin_home_screen.h"

#include "admin/screens/orders/order_slip.h"
#include "admin/screens/orders/order_ticket.h"
#include "admin/services/app_context.h"
#include "admin/services/new_order_sound.h"
#include "admin/services/notices.h"
#include "admin/services/printing.h"
#include "core/async.h"
#include "core/repos/order_repository.h"
#include "models/amount_text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/new_order_alert.h"
#include "platform/url_launcher.h"

#include <QQmlEngine>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace tavelo {

namespace {
constexpr int kNoticeMs = 4000;

bool sameIds(const QList<Order>& a, const QList<Order>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id() != b[i].id())
            return false;
    return true;
}
} // namespace

AdminHomeScreenState::AdminHomeScreenState(QObject* parent) : QObject(parent), m_orders(this) {}

AdminHomeScreenState::AdminHomeScreenState(AppContext& context, QObject* parent)
    : AdminHomeScreenState(context, context.listenToOrders(), parent)
{
}

AdminHomeScreenState::AdminHomeScreenState(AppContext& context, std::unique_ptr<OrderFeed> feed,
                                           QObject* parent)
    : QObject(parent), m_orders(this)
{
    setUp(context, std::move(feed));
}

void AdminHomeScreenState::classBegin()
{
    if (m_context)
        return;
    if (AppContext* context = AppContext::of(qmlEngine(this)))
        setUp(*context, context->listenToOrders());
    else
        Console::writeLine(QStringLiteral("❌ The orders page has no context: its engine was never attached"));
}

void AdminHomeScreenState::setUp(AppContext& context, std::unique_ptr<OrderFeed> feed)
{
    m_context = &context;
    m_repository = context.orderRepository();
    m_watch = std::move(feed);
    m_orders.setClock(context.clock());
    m_backTimer = new QTimer(this);
    m_backTimer->setSingleShot(true);
    m_backTimer->setInterval(kBackShownMs);
    connect(m_backTimer, &QTimer::timeout, this, [this] { setConnection(ConnectionOk); });
    m_ageTimer = new QTimer(this);
    m_ageTimer->setObjectName(QStringLiteral("ageTimer"));
    m_ageTimer->setInterval(kAgeTickMs);
    connect(m_ageTimer, &QTimer::timeout, this, &AdminHomeScreenState::_tickAges);
    m_ageTimer->start();

    connect(m_watch.get(), &OrderFeed::ordersDelivered, this, &AdminHomeScreenState::_onDelivered);
    connect(m_watch.get(), &OrderFeed::healthChanged, this, &AdminHomeScreenState::_onHealth);
    // Until a list arrives, a failed read means the page does not know what there is.
    connect(m_watch.get(), &OrderFeed::readFailed, this, [this](bool refused) {
        if (refused != m_refused) {
            m_refused = refused;
            emit unknownChanged();
        }
        if (!m_loaded)
            setUnknown(true);
    });
    // No backend client: the feed ends at once and nothing will ever arrive.
    connect(m_watch.get(), &OrderFeed::ended, this, [this] {
        m_backTimer->stop();
        setConnection(NoConnection);
    });
}

AdminHomeScreenState::~AdminHomeScreenState() = default;

int AdminHomeScreenState::columnsFor(double availableWidth) const
{
    return ticketColumns(availableWidth);
}

void AdminHomeScreenState::_onDelivered(const QList<Order>& orders)
{
    // The usual refresh brings the same orders as the last list: every id in it is known, so
    // there is nothing to call staff to and no need to look each one up.
    const bool sameOrders = m_loaded && sameIds(m_latest, orders);
    m_latest = orders;
    m_loaded = true;
    if (m_refused) {
        m_refused = false;
        emit unknownChanged();
    }
    setUnknown(false);
    apply();
    // Staff are called to a new order when it arrives, also while its ticket waits.
    if (!sameOrders) {
        const QList<Order> arrivals = m_arrivals.take(orders);
        alert(arrivals);
        printArrivals(arrivals);
    }
}

void AdminHomeScreenState::setUnknown(bool unknown)
{
    if (unknown == m_unknown)
        return;
    m_unknown = unknown;
    emit unknownChanged();
}

void AdminHomeScreenState::setHoldLayout(bool hold)
{
    if (hold == m_hold)
        return;
    m_hold = hold;
    emit holdLayoutChanged();
    if (!m_hold)
        apply();
}

void AdminHomeScreenState::_onHealth(bool healthy)
{
    if (m_connection == NoConnection)
        return;
    if (!healthy) {
        m_backTimer->stop();
        setConnection(ConnectionDown);
    } else if (m_connection == ConnectionDown) {
        setConnection(ConnectionBack);
        m_backTimer->start();
    }
}

void AdminHomeScreenState::_tickAges()
{
    m_orders.refreshAges();
}

void AdminHomeScreenState::setConnection(Connection state)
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
    NewOrderAlert& alert = m_context->newOrderAlert();
    // One chime for a list, however many orders it brings; a notification for each.
    if (!m_context->sound().muted())
        alert.playChime();
    // An order is often written before its lines (two requests from the customer side), so the
    // first list may show it without any: then the body gives no total rather than "0 IQD".
    for (const Order& order : arrivals)
        alert.notify(newOrderSummary(order), order.items().isEmpty()
                                                 ? orderTypeLabel(order.orderType())
                                                 : orderTypeLabel(order.orderType()) + QStringLiteral(" · ") +
                                                       amountText(order.totalPrice()));
}

void AdminHomeScreenState::printArrivals(const QList<Order>& arrivals)
{
    Printing& printing = m_context->printing();
    const QDateTime now = m_context->clock().nowLocal();
    for (const Order& order : arrivals)
        if (order.isReadable() && printing.wantsAutoPrint(Printing::OnArrival, order.id()))
            printing.printAutomatically(order.id(), orderSlip(order, now), isDelivery(order));
}

void AdminHomeScreenState::apply()
{
    // While held, the list shown keeps its tickets where they are: orders not shown yet wait.
    // The rest keep their order (newest first), so no shown ticket moves up or down for them.
    QList<Order> shown;
    int waiting = 0;
    if (m_hold) {
        QSet<QString> present;
        present.reserve(m_orders.rows().size());
        for (const Order& order : m_orders.rows())
            present.insert(order.id());
        shown.reserve(m_latest.size());
        for (const Order& order : std::as_const(m_latest)) {
            if (present.contains(order.id()))
                shown.append(order);
            else
                ++waiting;
        }
    } else {
        shown = m_latest;
    }
    const bool wasEmpty = isEmpty();
    // One line per ticket that is new or whose order changed, as the model's diff found them;
    // unchanged tickets stay as they are.
    const OrderListModel::Changes changed = m_orders.replace(shown);
    if (!changed.isEmpty()) {
        QStringList lines;
        lines.reserve(changed.size());
        for (const qsizetype at : changed)
            lines.append(ticketConsoleLine(shown.at(at)));
        Console::writeLines(lines);
    }
    if (wasEmpty != isEmpty())
        emit emptyChanged();
    if (waiting != m_waiting) {
        m_waiting = waiting;
        emit waitingCountChanged();
    }
    emit ordersShown();
}

void AdminHomeScreenState::approve(const QString& orderId)
{
    launch([](QCoro::Task<bool> task) -> QCoro::Task<void> {
        co_await std::move(task);
    }(_approve(orderId)));
}
void AdminHomeScreenState::complete(const QString& orderId)
{
    launch([](QCoro::Task<bool> task) -> QCoro::Task<void> {
        co_await std::move(task);
    }(_complete(orderId)));
}
void AdminHomeScreenState::cancel(const QString& orderId)
{
    launch([](QCoro::Task<bool> task) -> QCoro::Task<void> {
        co_await std::move(task);
    }(_cancel(orderId)));
}

const Order* AdminHomeScreenState::shownOrder(const QString& orderId) const
{
    for (const Order& order : m_orders.rows())
        if (order.id() == orderId)
            return &order;
    return nullptr;
}

void AdminHomeScreenState::print(const QString& orderId)
{
    if (const Order* order = shownOrder(orderId); order && order->isReadable())
        m_context->printing().print(orderId, orderSlip(*order, m_context->clock().nowLocal()),
                                    isDelivery(*order));
}

void AdminHomeScreenState::track(const QString& orderId)
{
    if (const Order* order = shownOrder(orderId))
        launch(_track(*order));
}

QCoro::Task<bool> AdminHomeScreenState::_approve(QString orderId)
{
    return runAction(std::move(orderId), Action::approve);
}
QCoro::Task<bool> AdminHomeScreenState::_complete(QString orderId)
{
    return runAction(std::move(orderId), Action::complete);
}
QCoro::Task<bool> AdminHomeScreenState::_cancel(QString orderId)
{
    return runAction(std::move(orderId), Action::cancel);
}

// The page may be discarded while a call is in flight: everything needed is copied before
// each co_await, and the page is touched afterwards only if it still exists.

QCoro::Task<void> AdminHomeScreenState::_loadOrders()
{
    if (!m_watch)
        co_return;
    // The watch delivers the list (ordersDelivered) before this returns.
    co_await m_watch->readNow();
}

QCoro::Task<bool> AdminHomeScreenState::runAction(QString orderId, Action action)
{
    QPointer<AdminHomeScreenState> self(this);
    // Held by this call: the page may go while the change is under way.
    const std::shared_ptr<OrderRepository> repository = m_repository;
    AppContext& context = *m_context;
    const QString number = QStringLiteral("#") + orderNumber(orderId);
    QString notice;
    QString failure;
    switch (action) {
    case Action::approve:
        notice = QStringLiteral("جاري التحضير 👨🍳");
        failure = QStringLiteral("تعذر قبول الطلب ") + number;
        break;
    case Action::complete:
        notice = QStringLiteral("تم تسليم الطلب ✅");
        failure = QStringLiteral("تعذر إكمال الطلب ") + number;
        break;
    case Action::cancel:
        notice = QStringLiteral("تم الإلغاء ❌");
        failure = QStringLiteral("تعذر رفض الطلب ") + number;
        break;
    }
    // The order as accepted, for its automatic print (the page may be gone by then).
    std::optional<Order> accepted;
    if (const Order* order = shownOrder(orderId); action == Action::approve && order && order->isReadable())
        accepted = *order;
    std::exception_ptr error;
    try {
        switch (action) {
        case Action::approve:
            co_await repository->setStatus(orderId, QStringLiteral("cooking"));
            break;
        case Action::complete:
            co_await repository->setStatus(orderId, QStringLiteral("completed"));
            break;
        case Action::cancel:
            co_await repository->deleteOrder(orderId);
            break;
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The reason goes to the console even when the page is gone: the change still failed.
    if (error)
        Console::writeLine(QStringLiteral("❌ ") + failure + QStringLiteral(": ") + errorText(error));
    else if (accepted && context.printing().wantsAutoPrint(Printing::OnAccept, orderId))
        context.printing().printAutomatically(orderId, orderSlip(*accepted, context.clock().nowLocal()),
                                              isDelivery(*accepted));
    if (!self)
        co_return !error;
    context.notices().show(error ? failure : notice, kNoticeMs);
    // The ticket shows what the database holds now (a read of that order alone). A failed read
    // leaves the list as it was; the watch has written its reason to the console.
    // A named list: GCC 12 cannot lower an initializer list inside a coroutine.
    QStringList ids;
    ids.append(orderId);
    try {
        co_await self->m_watch->readOrders(std::move(ids));
    } catch (...) {
    }
    co_return !error;
}

QCoro::Task<void> AdminHomeScreenState::_track(Order order)
{
    // Nothing here touches the page, so it may go away while the platform answers.
    AppContext& context = *m_context;
    UrlLauncher& launcher = context.urlLauncher();
    for (const QUrl& address : routeAddresses(order)) {
        if (co_await launcher.canOpen(address)) {
            if (co_await launcher.open(address))
                co_return;
            break;
        }
    }
    // Without a map application, a browser or the desktop's opener (xdg-utils) the button
    // would do nothing at all.
    context.notices().show(QStringLiteral("تعذر فتح الخريطة: لا يوجد تطبيق خرائط أو متصفح لفتح العنوان"),
                           kNoticeMs);
}

} // namespace tavelo
