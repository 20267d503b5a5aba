#pragma once

#include "models/order.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace supabase {
class Client;
}

namespace tavelo {

// What one read of active orders gave.
struct ActiveOrdersRead {
    QList<Order> orders;        // newest first
    QList<QByteArray> versions; // one per order, in the same order
    bool versioned = false;     // the project gave versions (none for a project set up before them)
    // The database's marker of exactly this list, when the read says it (the whole list read
    // in one statement with versions, or the marker read before a list read of a project
    // without versions, which is no newer than the list).
    std::optional<QByteArray> marker;
};

// The marker of a list from its orders' versions, as the database works it out: "<count>:<md5
// of the versions sorted bytewise, joined by commas>" (as the JSON text rpc/ answers, quoted).
QByteArray activeOrdersMarker(QList<QByteArray> versions);

// The reads of the active orders (status other than "completed") for one client: the whole
// list, a few orders by id, and the marker. Each read writes the console's lines (the count,
// one per row), reads the rows on a worker thread, and keeps a row the reading rules refuse as
// an unreadable order in its place. A project set up before versions existed is read as it
// always was (the list over REST), and without the marker function no marker is read.
class ActiveOrdersReader {
public:
    // A read that takes longer has failed: the feed shows that it cannot be trusted and the
    // next read goes ahead, instead of waiting for the client's general 30 s.
    static constexpr int kTimeoutMs = 10000;

    explicit ActiveOrdersReader(std::shared_ptr<supabase::Client> client);

    const std::shared_ptr<supabase::Client>& client() const { return m_client; }
    // Whether the project gives versions (known after the first read of the whole list).
    bool hasVersions() const { return m_versions; }
    // Whether the project has the marker function (known after the first marker read).
    bool hasMarker() const { return m_marker; }

    // The whole list: one statement with versions and marker (rpc/active_orders_snapshot), or
    // the list over REST where the project lacks it, with the marker read before it when
    // markerBefore. Without a client: an empty list.
    QCoro::Task<ActiveOrdersRead> readAll(bool markerBefore = true);
    // The orders of these ids as they are now; an id left out is gone, completed or hidden.
    // nullopt where the project lacks the function (read the whole list instead).
    QCoro::Task<std::optional<ActiveOrdersRead>> readSome(QStringList ids);
    // The database's marker of the active orders; nullopt where the project lacks the function.
    QCoro::Task<std::optional<QByteArray>> readMarker();

    // The list over REST, as a project without versions gives it; no marker.
    static QCoro::Task<QList<Order>> readList(std::shared_ptr<supabase::Client> client);

private:
    std::shared_ptr<supabase::Client> m_client;
    bool m_versions = true;
    bool m_marker = true;
};

} // namespace tavelo
