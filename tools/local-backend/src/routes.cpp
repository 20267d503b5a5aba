#include "routes.h"

#include <QByteArrayView>

namespace lb {

namespace {

struct Prefix {
    const char* base;
    Service service;
    bool bare; // the prefix without a slash after it is the service's too
};

// "/rest/v1" alone is PostgREST's root; the other services serve nothing there.
constexpr Prefix kPrefixes[] = {
    {"/rest/v1", Service::Rest, true},   {"/storage/v1", Service::Storage, false},
    {"/auth/v1", Service::Auth, false},  {"/realtime/v1", Service::Realtime, false},
    {"/__admin", Service::Admin, false},
};

} // namespace

std::optional<Route> routeOf(const QByteArray& path)
{
    for (const Prefix& p : kPrefixes) {
        const QByteArrayView base(p.base);
        if (path.size() > base.size() && path.startsWith(base) && path[base.size()] == '/')
            return Route{p.service, path.mid(base.size() + 1)};
        if (p.bare && path == base)
            return Route{p.service, {}};
    }
    return std::nullopt;
}

} // namespace lb
