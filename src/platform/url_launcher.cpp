/*
 * Checks and opens addresses through the desktop. canOpen runs xdg-mime as a coroutine-awaited
 * process, with each wait bounded by the time-out. It reports true only when a default handler is
 * listed for the scheme. open passes the address to QDesktopServices.
 */
#include "url_launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

namespace tavelo {

namespace {
// Applies separately to starting and to finishing the query.
constexpr int kQueryTimeoutMs = 5000;
} // namespace

QCoro::Task<bool> SystemUrlLauncher::canOpen(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // A scheme is letters, digits, "+", "-" and "."; anything else is no address we open.
    static const QRegularExpression schemeForm(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    // The scheme is lowercased first, so "HTTPS" passes the check.
    if (!url.isValid() || !schemeForm.match(scheme).hasMatch())
        co_return false;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        co_return false;
    QProcess process;
    // Passed as one argument, never through a shell.
    process.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                            QStringLiteral("x-scheme-handler/") + scheme});
    auto wrapped = qCoro(process);
    if (!co_await wrapped.waitForStarted(kQueryTimeoutMs))
        co_return false;
    // Kill and briefly reap a query that hangs, so the process is not destroyed while it runs.
    if (!co_await wrapped.waitForFinished(kQueryTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        co_return false;
    }
    // Empty output means no application is registered for the scheme.
    co_return process.exitStatus() == QProcess::NormalExit&& process.exitCode() == 0 &&
        !process.readAllStandardOutput().trimmed().isEmpty();
}

QCoro::Task<bool> SystemUrlLauncher::open(const QUrl& url)
{
    co_return QDesktopServices::openUrl(url);
}

} // namespace tavelo
