#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tavelo::test {

QString scratchDir()
{
    const QString fromSession = qEnvironmentVariable("TAVELO_TEST_SCRATCH");
    if (!fromSession.isEmpty())
        return fromSession;
    static QTemporaryDir dir;
    return dir.path();
}

void useScratchSettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tavelo"));
    QCoreApplication::setApplicationName(QStringLiteral("TaveloAdmin"));
    const QString path = scratchDir() + QStringLiteral("/settings");
    QDir().mkpath(path);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

} // namespace tavelo::test
