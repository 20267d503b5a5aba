#include "url_launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

namespace tavelo {

QCoro::Task<bool> SystemUrlLauncher::canOpen(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || scheme.isEmpty())
        co_return false;
    if (scheme == u"http" || scheme == u"https")
        co_return true;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        co_return false;
    QProcess process;
    // The scheme comes from our own fixed addresses; passed as one argument, never through a shell.
    process.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                            QStringLiteral("x-scheme-handler/") + scheme});
    auto wrapped = qCoro(process);
    if (!co_await wrapped.waitForFinished(5000))
        co_return false;
    co_return process.exitCode() == 0 && !process.readAllStandardOutput().trimmed().isEmpty();
}

QCoro::Task<bool> SystemUrlLauncher::open(const QUrl& url)
{
    co_return QDesktopServices::openUrl(url);
}

} // namespace tavelo
