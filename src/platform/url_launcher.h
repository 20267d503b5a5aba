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
    // http and https always have a handler (the default browser); other schemes are asked of
    // the desktop's handler registry (xdg-mime).
    QCoro::Task<bool> canOpen(const QUrl& url) override;
    QCoro::Task<bool> open(const QUrl& url) override;
};

} // namespace tavelo
