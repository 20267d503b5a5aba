#pragma once

#include "pg_pool.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

namespace lb {

// Places a customer order every few seconds, as the customer side would: first the order,
// then its lines, as two writes under the service role.
class Simulator : public QObject {
    Q_OBJECT
public:
    Simulator(PgPool& pool, double intervalSeconds, QObject* parent = nullptr);
    void start();
    void stop() { m_timer.stop(); }

private:
    void placeOrder();

    PgPool& m_pool;
    QTimer m_timer;
    QJsonObject m_people; // names, phones and addresses from the demo data
    QJsonArray m_fallbackMenu;
};

} // namespace lb
