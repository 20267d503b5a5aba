#pragma once

#include "local_backend.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace tavelo::test {

// One row of orders, set column by column. Left unset: customer "Ali", status "pending",
// placed at the database's now(), every other column null.
class OrderRow {
public:
    explicit OrderRow(QString id) : m_id(std::move(id)) {}

    OrderRow& customer(const QVariant& name) { return set(m_customer, name); }
    OrderRow& phone(const QVariant& phone) { return set(m_phone, phone); }
    OrderRow& address(const QVariant& address) { return set(m_address, address); }
    OrderRow& type(const QVariant& orderType) { return set(m_type, orderType); }
    OrderRow& status(const QVariant& status) { return set(m_status, status); }
    OrderRow& position(const QVariant& lat, const QVariant& lng)
    {
        m_lat = lat;
        m_lng = lng;
        return *this;
    }
    OrderRow& total(const QVariant& total) { return set(m_total, total); }
    // Placed at this instant, as timestamptz text; a null QVariant leaves created_at null.
    OrderRow& placedAt(const QVariant& when)
    {
        m_placedAt = when;
        return *this;
    }
    // Placed this long before the database's now().
    OrderRow& placedSecondsAgo(int seconds)
    {
        m_placedAt.reset();
        m_secondsAgo = seconds;
        return *this;
    }

private:
    friend class BackendFixture;
    OrderRow& set(QVariant& column, const QVariant& value)
    {
        column = value;
        return *this;
    }

    QString m_id;
    QVariant m_customer = QStringLiteral("Ali");
    QVariant m_phone, m_address, m_type;
    QVariant m_status = QStringLiteral("pending");
    QVariant m_lat, m_lng, m_total;
    std::optional<QVariant> m_placedAt;
    int m_secondsAgo = 0;
};

// A fixed instant, 2026-01-01 12:00 UTC, and this many minutes: for rows whose order in time
// is what a test looks at.
QString minutesPastNoon(int minutes);

// The set-up every test against the local backend shares: scratch settings and the process's
// backend once, and before each test function an empty backend without faults and the
// console connected with the service key. A test that needs more declares its own
// initTestCase() or init() and calls these first.
class BackendFixture : public QObject {
    Q_OBJECT

protected:
    LocalBackend& backend() const { return *m_backend; }

    // The console's connection anew against this backend (see test::connectConsole).
    void connectConsole(bool serviceKey);
    // The staff account signed in, no service key (see test::signInConsole).
    void signInConsole();

    void insertOrder(const OrderRow& row);
    void insertLine(const QString& orderId, const QString& name, const QVariant& price, int quantity,
                    const QVariant& foodId = {});
    void insertItem(const QString& id, const QString& name, const QString& price, const QString& category,
                    const QVariant& description = QStringLiteral(""));

    // The order's status; "gone" when there is no such order.
    QString status(const QString& orderId);
    // Rows of "table [WHERE ...]", as text.
    QString count(const QString& from, const QVariantList& params = {});

    // A rule for the backend's REST faults (see the local backend's admin route).
    void fault(const QByteArray& rule);
    // Every injected fault, REST and Storage, gone.
    void clearFaults();
    // REST fault rules still armed. A rule with a count leaves when its last request arrives,
    // so a test can wait until a request it holds back is under way.
    int armedRestFaults();
    // Drops every Realtime socket; gives how many there were.
    int dropSockets();

protected slots:
    void initTestCase();
    void init();

private:
    LocalBackend* m_backend = nullptr;
};

} // namespace tavelo::test
