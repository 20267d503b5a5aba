#include "log.h"

#include <QDateTime>
#include <cstdio>
#include <mutex>

namespace lb {

namespace {
std::mutex g_logMutex;

void writeLine(const QByteArray& line)
{
    std::lock_guard lock(g_logMutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void qtHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    const char* level = type == QtDebugMsg     ? "debug"
                        : type == QtInfoMsg    ? "info"
                        : type == QtWarningMsg ? "warning"
                                               : "error";
    writeLine(QStringLiteral("%1 local-backend qt %2: %3")
                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                       QLatin1String(level), msg)
                  .toUtf8());
}
} // namespace

void logLine(const QString& text)
{
    writeLine(QStringLiteral("%1 local-backend %2")
                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")), text)
                  .toUtf8());
}

void installQtMessageHandler()
{
    qInstallMessageHandler(qtHandler);
}

} // namespace lb
