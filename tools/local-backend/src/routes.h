#pragma once

#include <QByteArray>
#include <optional>

namespace lb {

// The services behind the one port, each under its own path prefix.
enum class Service { Rest, Storage, Auth, Realtime, Admin };

struct Route {
    Service service;
    QByteArray subPath; // what follows the prefix and its slash
};

// The service a path belongs to, or nothing (404). The one answer for a request, for the check
// of its head before the body is read, and for a websocket upgrade, so they never disagree.
std::optional<Route> routeOf(const QByteArray& path);

} // namespace lb
