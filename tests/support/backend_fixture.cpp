/*
 * Carries out the shared fixture's steps against the process-wide LocalBackend. initTestCase picks
 * up the backend once and stops the test case when it is not running. init empties the backend and
 * reconnects the console with the service key before each test function. The helpers turn rows
 * into parameterized SQL and calls on the backend's admin routes. Query results come back as text
 * from scalar, which is why status and count return QString.
 */
#include "backend_fixture.h"

#include "test_env.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace tavelo::test {

QString minutesPastNoon(int minutes)
{
    // Adds 60 seconds per minute to the fixed noon instant: 90 gives 13:30 and -30 gives 11:30,
    // both as ISO text in UTC.
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).addSecs(60LL * minutes).toString(Qt::ISODate);
}

void BackendFixture::initTestCase()
{
    useScratchSettings();
    m_backend = &LocalBackend::shared();
    // A failure here stops the whole test case, with the backend's own error as its message.
    QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->error()));
}

void BackendFixture::init()
{
    // The reset comes before the connection is made, so each test function starts with an empty
    // backend and a fresh connection.
    m_backend->reset();
    connectConsole(true);
}

void BackendFixture::connectConsole(bool serviceKey)
{
    test::connectConsole(m_backend, serviceKey);
}

void BackendFixture::signInConsole()
{
    test::signInConsole(m_backend);
}

void BackendFixture::insertOrder(const OrderRow& row)
{
    // Only the SQL for $10 differs between the two cases; the value itself is still bound. With
    // placedAt set, its value is cast to timestamptz. Otherwise placedSecondsAgo(90) binds "90",
    // which gives now() minus 90 seconds.
    const QString placed = row.m_placedAt ? QStringLiteral("$10::timestamptz")
                                          : QStringLiteral("now() - make_interval(secs => $10::int)");
    m_backend->exec(
        QStringLiteral("INSERT INTO orders (id, customer_name, phone, address, order_type, status, "
                       "customer_lat, customer_long, total_price, created_at) VALUES ($1, $2, $3, "
                       "$4, $5, $6, $7::float8, $8::float8, $9::numeric, %1)")
            .arg(placed),
        {row.m_id, row.m_customer, row.m_phone, row.m_address, row.m_type, row.m_status, row.m_lat, row.m_lng,
         row.m_total, row.m_placedAt ? *row.m_placedAt : QVariant(QString::number(row.m_secondsAgo))});
}

void BackendFixture::insertLine(const QString& orderId, const QString& name, const QVariant& price,
                                int quantity, const QVariant& foodId)
{
    // The quantity is bound as text and cast to int in the SQL, just as the price is cast to
    // numeric.
    m_backend->exec(QStringLiteral("INSERT INTO order_items (order_id, food_id, name, price, quantity) "
                                   "VALUES ($1, $2, $3, $4::numeric, $5::int)"),
                    {orderId, foodId, name, price, QString::number(quantity)});
}

void BackendFixture::insertItem(const QString& id, const QString& name, const QString& price,
                                const QString& category, const QVariant& description)
{
    // Every item is inserted with an empty image_url and as available.
    m_backend->exec(
        QStringLiteral("INSERT INTO food_items (id, name, price, description, image_url, category, "
                       "is_available) VALUES ($1, $2, $3::numeric, $4, '', $5, true)"),
        {id, name, price, description, category});
}

QString BackendFixture::status(const QString& orderId)
{
    // coalesce gives 'gone' both when no row matches and when the row's status is null.
    return m_backend->scalar(
        QStringLiteral("SELECT coalesce((SELECT status FROM orders WHERE id = $1), 'gone')"), {orderId});
}

QString BackendFixture::count(const QString& from, const QVariantList& params)
{
    // from is appended to the SQL as written, so the $1, $2… in its WHERE clause refer to params.
    return m_backend->scalar(QStringLiteral("SELECT count(*) FROM ") + from, params);
}

void BackendFixture::fault(const QByteArray& rule)
{
    m_backend->admin(QStringLiteral("faults/rest"), rule);
}

void BackendFixture::clearFaults()
{
    m_backend->admin(QStringLiteral("faults"), QByteArray(), "DELETE");
}

int BackendFixture::armedRestFaults()
{
    const QByteArray answer = m_backend->admin(QStringLiteral("faults"), QByteArray(), "GET");
    // Counts the entries of the answer's "rest" array; an answer that does not parse as JSON gives
    // 0.
    return int(QJsonDocument::fromJson(answer).object().value(QStringLiteral("rest")).toArray().size());
}

int BackendFixture::dropSockets()
{
    const QByteArray answer = m_backend->admin(QStringLiteral("realtime/drop"), QByteArray());
    // -1 when the answer has no numeric "dropped", which keeps an admin failure apart from a count
    // of zero sockets.
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("dropped")).toInt(-1);
}

} // namespace tavelo::test
