#pragma once

#include "faults.h"
#include "http_server.h"
#include "keys.h"

#include <QObject>
#include <functional>

namespace lb {

// /__admin: fault injection for tests. Loopback peers with the service key only.
class AdminService : public QObject {
    Q_OBJECT
public:
    AdminService(const KeyStore& keys, FaultRegistry& faults, std::function<int()> dropRealtime,
                 std::function<int(const QString&)> closeTopic, QObject* parent = nullptr);

    void handle(const HttpRequest& req, const QByteArray& subPath, const Responder& respond);
    // The answer for a peer or key the admin route does not serve, if that is what this is.
    std::optional<HttpResponse> refusal(const HttpRequest& req) const;

private:
    const KeyStore& m_keys;
    FaultRegistry& m_faults;
    std::function<int()> m_dropRealtime;
    std::function<int(const QString&)> m_closeTopic;
};

} // namespace lb
