#pragma once

#include <QUrl>
#include <qcoro/qcorotask.h>

namespace tavelo {

// Opens addresses in an outside application (browser, map application), never in this program.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual QCoro::Task<bool> canOpen(const QUrl& url) = 0;
    virtual QCoro::Task<bool> open(const QUrl& url) = 0;
};

class SystemUrlLauncher : public UrlLauncher {
public:
    // Asks the desktop's handler registry (xdg-mime) whether an application is registered for
    // the address's scheme; for http and https that is the default browser. No registry, no
    // handler, or no answer within a few seconds: false.
    QCoro::Task<bool> canOpen(const QUrl& url) override;
    // Hands the address to the desktop (xdg-open), which starts the registered application.
    QCoro::Task<bool> open(const QUrl& url) override;
};

} // namespace tavelo
