// The system URL opener's "can open" answers from the desktop's handler registry: a stand-in
// xdg-mime on PATH plays the registry.
#include "core/async.h"
#include "platform/url_launcher.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace tavelo;

class TestUrlLauncher : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_path;

    // Builds the path of a file inside the temporary directory, which holds the xdg-mime script,
    // its calls log and its handlers file.
    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Each run of the script appends its arguments, each followed by '|', and then a newline. So
    // each entry is one call, such as "query|default|x-scheme-handler/https|". A missing file
    // means no call since init, which reads as an empty list.
    QStringList calls() const
    {
        QFile f(file("calls"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Appends a "scheme desktop-file" line; the script's awk prints the second field of each line
    // whose first field equals the asked scheme.
    void registerHandler(const QString& scheme, const QString& desktopFile)
    {
        QFile f(file("handlers"));
        QVERIFY(f.open(QIODevice::Append));
        f.write((scheme + u' ' + desktopFile + u'\n').toUtf8());
    }

private slots:
    // The script logs every call, exits 1 for anything but "query default", and strips the
    // x-scheme-handler/ prefix. With no handlers file it prints nothing and exits 0, which counts
    // as no handler.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The PATH from before any test runs is kept, so that init and cleanupTestCase can rebuild
        // or restore it.
        m_path = qgetenv("PATH");
        // Answers "query default x-scheme-handler/S" from the handlers file, as xdg-mime does:
        // the desktop file on stdout, nothing when none is registered.
        QFile script(file("xdg-mime"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "printf '%s|' \"$@\" >> '%1/calls'; echo >> '%1/calls'\n"
                                    "[ \"$1 $2\" = 'query default' ] || exit 1\n"
                                    "scheme=${3#x-scheme-handler/}\n"
                                    "[ -f '%1/handlers' ] || exit 0\n"
                                    "awk -v s=\"$scheme\" '$1 == s { print $2 }' '%1/handlers'\n")
                         .arg(m_dir.path())
                         .toUtf8());
        script.close();
        // Without the owner execute bit, the shell would not run the script when it is found
        // through PATH.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void init()
    {
        // Removing both files gives each test no recorded calls and no registered handlers.
        QFile::remove(file("calls"));
        QFile::remove(file("handlers"));
        // The directory comes first so that its xdg-mime is found before any system one. Building
        // from m_path keeps PATH from growing across tests.
        qputenv("PATH", m_dir.path().toUtf8() + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }

    // "asked" is the scheme of the single query expected. A handler for another scheme does not
    // count: comgooglemaps with only https registered still answers false.
    void answersFromTheRegistry_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("registered"); // scheme with a handler, "" for none
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("asked");
        QTest::newRow("navigation scheme with a map application")
            << "google.navigation:q=33.3,44.4"
            << "google.navigation" << true << "google.navigation";
        QTest::newRow("navigation scheme without one") << "google.navigation:q=33.3,44.4"
                                                       << "" << false << "google.navigation";
        QTest::newRow("app scheme without one") << "comgooglemaps://?daddr=1.0,2.0&directionsmode=driving"
                                                << "https" << false << "comgooglemaps";
        QTest::newRow("https with a browser") << "https://www.google.com/maps/dir/?api=1&destination=1.0,2.0"
                                              << "https" << true << "https";
        QTest::newRow("https without a browser")
            << "https://www.google.com/maps/dir/?api=1&destination=1.0,2.0"
            << "" << false << "https";
    }
    void answersFromTheRegistry()
    {
        QFETCH(QString, address);
        QFETCH(QString, registered);
        QFETCH(bool, expected);
        QFETCH(QString, asked);
        if (!registered.isEmpty())
            registerHandler(registered, QStringLiteral("handler.desktop"));
        SystemUrlLauncher launcher;
        QCOMPARE(tavelo::waitFor(launcher.canOpen(QUrl(address))), expected);
        // Exactly one call, with the address's own scheme.
        QCOMPARE(calls(), QStringList{QStringLiteral("query|default|x-scheme-handler/%1|").arg(asked)});
    }

    void noRegistryMeansNo()
    {
        // With PATH pointing at a directory that does not exist, no xdg-mime can be found, and the
        // answer must be false.
        qputenv("PATH", file("nowhere").toUtf8());
        SystemUrlLauncher launcher;
        QCOMPARE(tavelo::waitFor(launcher.canOpen(QUrl(QStringLiteral("https://example.org/")))), false);
    }

    void addressesWithoutASchemeAreNotAsked()
    {
        SystemUrlLauncher launcher;
        // "maps/dir" has no scheme, so the launcher must answer false without running the registry
        // query; the empty calls list checks that.
        QCOMPARE(tavelo::waitFor(launcher.canOpen(QUrl(QStringLiteral("maps/dir")))), false);
        QCOMPARE(calls(), QStringList());
    }
};

QTEST_MAIN(TestUrlLauncher)
#include "tst_url_launcher.moc"
