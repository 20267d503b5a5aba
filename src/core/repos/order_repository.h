#pragma once

#include "core/order_feed.h"
#include "models/order.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace supabase {
class Client;
}

namespace tavelo {

// The changes staff make to active orders (orders / order_items): accept, complete (archived
// into order_records), reject. Holds the client it writes with (the service key where one is
// configured, else the shared client); without one, nothing happens. Virtual, so that a page
// can be tested on canned answers.
class OrderRepository {
public:
    explicit OrderRepository(std::shared_ptr<supabase::Client> client = nullptr);
    virtual ~OrderRepository();

    // A feed of complete lists: the whole list at the start, after every reconnect of the
    // change feed and at a 4-second check that finds it out of date; the order that changed on
    // every change to orders or order_items (see OrderWatch).
    LiveActiveOrders liveActiveOrders() const;
    // "completed" archives the order into order_records and removes it with its lines, in one
    // transaction (the project's complete_order function; the request-by-request steps where
    // the project lacks it); any other text is written to status as is. A change that fails, or
    // that touches no row (the order is gone, or row security refuses), is tried once more; a
    // second failure reaches the caller.
    virtual QCoro::Task<void> setStatus(QString orderId, QString status) const;
    // Removes the order with its lines in one transaction (reject_order; lines, then the order
    // where the project lacks it); no record is written. An order that is not removed is an error.
    virtual QCoro::Task<void> deleteOrder(QString orderId) const;

    // The active orders over REST, as a project without versions gives them (the benchmark's
    // and the tests' plain read).
    static QCoro::Task<QList<Order>> fetchActiveOrdersFrom(std::shared_ptr<supabase::Client> client);
    // A short marker of the active orders (rpc/active_orders_marker): another marker means
    // another list. Only compared, never read; no console line. nullopt: the project lacks the
    // function. Other failures throw, as the read does.
    static QCoro::Task<std::optional<QByteArray>>
    fetchActiveOrdersMarkerFrom(std::shared_ptr<supabase::Client> client);

private:
    static QCoro::Task<void> runChange(std::shared_ptr<supabase::Client> client, QString orderId,
                                       QString status);
    // The archiving steps one request at a time, for a project without complete_order.
    static QCoro::Task<void> archiveStepwise(std::shared_ptr<supabase::Client> client, QString orderId);
    static QCoro::Task<void> deleteStepwise(std::shared_ptr<supabase::Client> client, QString orderId);

    std::shared_ptr<supabase::Client> m_client;
};

} // namespace tavelo
