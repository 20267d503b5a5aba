/*
 * Generates demo orders on a timer. The constructor loads names, phones, addresses and a fallback
 * menu from a compiled-in resource, and start arms the timer. On each tick, placeOrder builds the
 * order object on the timer's thread and hands the database work to the pool. That pooled job
 * reads the live menu, picks lines, and writes the order and then its lines in two separate
 * transactions under service_role. The job shares nothing with the Simulator except values it
 * captured by copy.
 */
#include "simulator.h"

#include "log.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>

namespace lb {

namespace {

// An empty or missing list gives an empty string, so absent demo data yields blank fields rather
// than an error.
QString pick(const QJsonArray& list)
{
    if (list.isEmpty())
        return {};
    return list.at(QRandomGenerator::global()->bounded(int(list.size()))).toString();
}

} // namespace

Simulator::Simulator(PgPool& pool, double intervalSeconds, QObject* parent) : QObject(parent), m_pool(pool)
{
    // If the resource cannot be opened, both members stay empty. Orders are still placed from the
    // live menu, with blank customer fields.
    QFile f(QStringLiteral(":/demo/demo.json"));
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonObject demo = QJsonDocument::fromJson(f.readAll()).object();
        m_people = demo.value(QStringLiteral("simulator")).toObject();
        m_fallbackMenu = demo.value(QStringLiteral("menu")).toArray();
    }
    // Seconds become whole milliseconds, truncated; for example, 2.5 becomes 2500.
    m_timer.setInterval(int(intervalSeconds * 1000));
    connect(&m_timer, &QTimer::timeout, this, &Simulator::placeOrder);
}

void Simulator::start()
{
    m_timer.start();
}

void Simulator::placeOrder()
{
    auto* rng = QRandomGenerator::global();
    // Shaped like the customer side's ids: a UUID, distinct in its first characters.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject order{
        {QStringLiteral("id"), id},
        {QStringLiteral("customer_name"), pick(m_people.value(QStringLiteral("names")).toArray())},
        {QStringLiteral("phone"), pick(m_people.value(QStringLiteral("phones")).toArray())},
        {QStringLiteral("status"), QStringLiteral("pending")}};
    // Vary the kind of order the way real customers' apps do.
    QString address = pick(m_people.value(QStringLiteral("addresses")).toArray());
    // bounded(5) yields 0 to 4. Values 3 and 4 share the default branch, so two in five orders are
    // deliveries with coordinates. Case 2 sets no order_type and instead writes the coordinates
    // into the address text.
    switch (rng->bounded(5)) {
    case 0:
        order.insert(QStringLiteral("order_type"), QStringLiteral("takeaway"));
        break;
    case 1:
        order.insert(QStringLiteral("order_type"), QStringLiteral("dinein"));
        // The address is replaced by this fixed text with a random number from 1 to 14.
        address = QStringLiteral("طاولة %1").arg(rng->bounded(1, 15));
        break;
    case 2: {
        // The latitude falls in [33.28, 33.36) and the longitude in [44.33, 44.43), in both
        // delivery branches.
        const double lat = 33.28 + rng->generateDouble() * 0.08;
        const double lon = 44.33 + rng->generateDouble() * 0.10;
        address =
            QStringLiteral("[delivery] %1 GPS(%2,%3)").arg(address).arg(lat, 0, 'f', 4).arg(lon, 0, 'f', 4);
        break;
    }
    default:
        order.insert(QStringLiteral("order_type"), QStringLiteral("delivery"));
        order.insert(QStringLiteral("customer_lat"), 33.28 + rng->generateDouble() * 0.08);
        order.insert(QStringLiteral("customer_long"), 44.33 + rng->generateDouble() * 0.10);
        break;
    }
    order.insert(QStringLiteral("address"), address);
    const int lineCount = rng->bounded(1, 5);
    // The job receives copies of order, lineCount and the fallback menu. It is mutable because it
    // adds total_price to its own copy of order.
    const QJsonArray fallback = m_fallbackMenu;

    m_pool.submit([order, lineCount, fallback](PgConn& conn) mutable {
        // Each write gets its own transaction. set_config with true makes the role local to that
        // transaction, so the pooled connection drops service_role at COMMIT or ROLLBACK.
        auto asService = [&](const QByteArray& sql, const QByteArray& json) -> std::optional<PgError> {
            if (auto e = conn.run("BEGIN"))
                return e;
            auto e = conn.run("SELECT set_config('role', 'service_role', true)");
            if (!e)
                e = conn.run(sql, {json});
            if (!e)
                e = conn.run("COMMIT");
            if (e)
                conn.run("ROLLBACK");
            return e;
        };
        // Dishes from the live menu; the demo menu when the menu is empty.
        QJsonArray dishes;
        // The menu is read under service_role as well. A failed query leaves dishes empty, which
        // falls through to the demo menu.
        conn.run("BEGIN");
        conn.run("SELECT set_config('role', 'service_role', true)");
        PgResult menu =
            conn.exec("SELECT coalesce(json_agg(json_build_object('id', id, 'name', name, 'price', price)), "
                      "'[]')::text FROM public.food_items WHERE is_available IS NOT FALSE");
        if (menu.ok())
            dishes = QJsonDocument::fromJson(menu.bytes(0, 0)).array();
        conn.run("COMMIT");
        if (dishes.isEmpty())
            dishes = fallback;
        // When neither the live menu nor the demo menu has dishes, no order is written and nothing
        // is logged.
        if (dishes.isEmpty())
            return;
        QJsonArray lines;
        double total = 0;
        // The same dish may be picked more than once. For example, lines of 2 × 5.5 and 1 × 3 give
        // a total of 14.
        for (int i = 0; i < lineCount; ++i) {
            const QJsonObject dish =
                dishes.at(QRandomGenerator::global()->bounded(int(dishes.size()))).toObject();
            const int quantity = QRandomGenerator::global()->bounded(1, 4);
            total += dish.value(QStringLiteral("price")).toDouble() * quantity;
            lines.append(QJsonObject{{QStringLiteral("order_id"), order.value(QStringLiteral("id"))},
                                     {QStringLiteral("food_id"), dish.value(QStringLiteral("id"))},
                                     {QStringLiteral("name"), dish.value(QStringLiteral("name"))},
                                     {QStringLiteral("price"), dish.value(QStringLiteral("price"))},
                                     {QStringLiteral("quantity"), quantity}});
        }
        order.insert(QStringLiteral("total_price"), total);
        // json_populate_record sets every key missing from the JSON to NULL. A takeaway therefore
        // gets no coordinates, and case 2 gets no order_type.
        if (auto e =
                asService("INSERT INTO public.orders (id, customer_name, phone, address, order_type, status, "
                          "customer_lat, customer_long, total_price) "
                          "SELECT id, customer_name, phone, address, order_type, status, customer_lat, "
                          "customer_long, total_price FROM json_populate_record(NULL::public.orders, $1)",
                          QJsonDocument(order).toJson(QJsonDocument::Compact))) {
            logLine(QStringLiteral("simulated order failed: %1").arg(e->message));
            return;
        }
        // The order is already committed at this point, so if the lines fail it stays in the table
        // without lines.
        if (auto e = asService("INSERT INTO public.order_items (order_id, food_id, name, price, quantity) "
                               "SELECT order_id, food_id, name, price, quantity "
                               "FROM json_populate_recordset(NULL::public.order_items, $1)",
                               QJsonDocument(lines).toJson(QJsonDocument::Compact))) {
            logLine(QStringLiteral("simulated order lines failed: %1").arg(e->message));
            return;
        }
        logLine(QStringLiteral("simulated order %1 with %2 lines")
                    .arg(order.value(QStringLiteral("id")).toString())
                    .arg(lineCount));
    });
}

} // namespace lb
