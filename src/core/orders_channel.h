#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QCborMap;

namespace supabase {
class Client;
class RealtimeChannel;
} // namespace supabase

namespace tavelo {

// What one change event names: the order it touches, or the line, whose order the event may
// not say (a removed line's event carries its own id only).
struct OrderChange {
    enum class Table { orders, lines };
    Table table = Table::orders;
    QString orderId; // empty: not named by the event
    QString lineId;  // lines: the line's own id, when the event has it
    // The event names nothing usable (an error from the server, a row it could not send):
    // the whole list must be read.
    bool unknown = false;

    static OrderChange fromPayload(Table table, const QCborMap& data);
};

// The channel orders_live on one client: inserts, updates and deletes of orders and
// order_items. Phoenix lets one socket join a topic once: a second join of orders_live would
// end the first, and either listener's leave would end it for both. So the watches on one
// client share one subscription, which goes with the last of them. It holds the client, and
// with it the socket, for as long as the channel lives. Watches listen to its signals.
class OrdersChannel : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<OrdersChannel> acquire(const std::shared_ptr<supabase::Client>& client);
    ~OrdersChannel() override;

    bool isJoined() const;

signals:
    void changed(const tavelo::OrderChange& change);
    // Joined again after a reconnect: changes made meanwhile are not replayed.
    void rejoined();
    void joined();
    void down();
    // The server ended the channel for good; no rejoin follows.
    void closedForGood();

private:
    explicit OrdersChannel(std::shared_ptr<supabase::Client> client);
    // Later acquirers get a channel of their own.
    void forget();
    void subscribe();

    std::shared_ptr<supabase::Client> m_client;
    QPointer<supabase::RealtimeChannel> m_channel;
};

} // namespace tavelo
