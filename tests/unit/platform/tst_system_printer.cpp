// Tickets on a system printer: a queue of a private CUPS server (its own folder and socket)
// whose device keeps each job as it arrives. The job is a PDF of the paper's width whose texts
// are text (pdftotext finds them), with the copies asked for; an unknown printer is refused.
// Printing runs on a worker thread, as in the console.
#include "platform/printing/system_printer.h"
#include "platform/printing/ticket_render.h"
#include "test_env.h"
#include "ticket_samples.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtConcurrent>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace tavelo;

namespace {

const QString kQueue = QStringLiteral("tavelo-test");

QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
}

bool writeFile(const QString& path, const QByteArray& text, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return !permissions || file.setPermissions(permissions);
}

// Runs a tool to its end; its standard output, or a null array when it fails.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << program << arguments << "failed:" << process.readAllStandardError();
        return {};
    }
    QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

} // namespace

class TestSystemPrinter : public QObject {
    Q_OBJECT

    QString dir_;
    QProcess cupsd_;

    // The jobs the queue's device has received, oldest first.
    QStringList jobs() const
    {
        QStringList files =
            QDir(dir_ + QStringLiteral("/out"))
                .entryList({QStringLiteral("job-*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed);
        for (QString& file : files)
            file = dir_ + QStringLiteral("/out/") + file;
        return files;
    }

private slots:
    void initTestCase()
    {
        for (const char* name : {"cupsd", "lpadmin", "lpstat", "pdftotext", "pdfinfo"})
            QVERIFY2(!tool(QLatin1String(name)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: run scripts/setup").arg(QLatin1String(name))));

        dir_ = test::scratchDir() + QStringLiteral("/cups");
        for (const char* sub : {"spool", "cache", "state", "log", "ppd", "out", "bin/backend"})
            QVERIFY(QDir().mkpath(dir_ + u'/' + QLatin1String(sub)));
        QVERIFY(QFile::setPermissions(dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The server's programs are the system's, but for the backend: a device that keeps the
        // job and the copies asked for.
        for (const char* sub : {"filter", "daemon", "cgi-bin", "driver", "monitor", "notifier"})
            QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub),
                        dir_ + QStringLiteral("/bin/") + QLatin1String(sub));
        QVERIFY(
            writeFile(dir_ + QStringLiteral("/bin/backend/tavelo-test"),
                      "#!/bin/sh\n"
                      "[ $# -eq 0 ] && { echo 'file tavelo-test \"Tavelo test\" \"Tavelo test\"'; exit 0; }\n"
                      "out=\"$(dirname \"$0\")/../../out/job-$1\"\n"
                      "echo \"$4\" > \"$out.copies\"\n"
                      "if [ -n \"$6\" ]; then cp \"$6\" \"$out.pdf.part\"; else cat > \"$out.pdf.part\"; fi\n"
                      "mv \"$out.pdf.part\" \"$out.pdf\"\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const QString socket = dir_ + QStringLiteral("/cups.sock");
        QByteArray files = QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/spool\n"
                                          "CacheDir %1/cache\nStateDir %1/state\nDataDir /usr/share/cups\n"
                                          "ServerBin %1/bin\nErrorLog %1/log/error_log\n"
                                          "AccessLog %1/log/access_log\nPageLog %1/log/page_log\n")
                               .arg(dir_)
                               .toUtf8();
        // As root the server will not run its helpers as root; as anyone else it runs them as
        // that user.
        if (geteuid() == 0)
            files += "User lp\nGroup lp\nSystemGroup root\n";
        QVERIFY(writeFile(dir_ + QStringLiteral("/cups-files.conf"), files));
        QVERIFY(writeFile(dir_ + QStringLiteral("/cupsd.conf"),
                          QStringLiteral("Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                                         "DefaultAuthType None\n"
                                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                         "  </Limit>\n</Policy>\n")
                              .arg(socket)
                              .toUtf8()));

        // The server leaves with this process, even one that crashes.
        cupsd_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        cupsd_.setProcessChannelMode(QProcess::ForwardedChannels);
        cupsd_.start(tool(QStringLiteral("cupsd")),
                     {QStringLiteral("-f"), QStringLiteral("-c"), dir_ + QStringLiteral("/cupsd.conf"),
                      QStringLiteral("-s"), dir_ + QStringLiteral("/cups-files.conf")});
        QVERIFY2(cupsd_.waitForStarted(), qPrintable(cupsd_.errorString()));

        // Qt's print support and the CUPS tools talk to this server only.
        qputenv("CUPS_SERVER", socket.toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket) &&
                                     !run(tool(QStringLiteral("lpstat")), {QStringLiteral("-r")}).isNull(),
                                 20000);
        QVERIFY(!run(tool(QStringLiteral("lpadmin")), {QStringLiteral("-p"), kQueue, QStringLiteral("-E"),
                                                       QStringLiteral("-v"), QStringLiteral("tavelo-test:/")})
                     .isNull());
    }

    void cleanupTestCase()
    {
        cupsd_.terminate();
        cupsd_.waitForFinished();
    }

    void listsTheQueue() { QVERIFY(systemPrinterNames().contains(kQueue)); }

    void printsTextOnRollPaper_data()
    {
        QTest::addColumn<PaperWidth>("paper");
        QTest::addColumn<bool>("latinName");
        QTest::addColumn<int>("copies");
        QTest::newRow("80 mm, Latin name") << PaperWidth::mm80 << true << 1;
        QTest::newRow("58 mm, Arabic name, two copies") << PaperWidth::mm58 << false << 2;
    }

    void printsTextOnRollPaper()
    {
        QFETCH(PaperWidth, paper);
        QFETCH(bool, latinName);
        QFETCH(int, copies);
        const TicketSlip slip = test::sampleSlip(false, latinName);
        const int before = int(jobs().size());

        QtConcurrent::run([&] { printOnSystemPrinter(kQueue, slip, paper, copies); }).waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(jobs().size(), before + 1, 30000);
        const QString job = jobs().constLast();

        QFile copiesFile(QString(job).replace(QStringLiteral(".pdf"), QStringLiteral(".copies")));
        QVERIFY(copiesFile.open(QIODevice::ReadOnly));
        QCOMPARE(copiesFile.readAll().trimmed().toInt(), copies);

        // One page, the roll's width, as long as the ticket (points: 72 per inch).
        const QString info = QString::fromUtf8(run(tool(QStringLiteral("pdfinfo")), {job}));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        const double pointsPerMm = 72 / 25.4;
        QVERIFY(qAbs(size.captured(1).toDouble() - paperMillimetres(paper) * pointsPerMm) < 1);
        const double ticketPoints = renderTicket(slip, paperDots(paper)).height() * 72.0 / 203;
        QVERIFY2(qAbs(size.captured(2).toDouble() - ticketPoints) < 2,
                 qPrintable(
                     QStringLiteral("%1 pt for a ticket of %2 pt").arg(size.captured(2)).arg(ticketPoints)));

        // Texts, not a picture of them. pdftotext gives Arabic in its shaped letter forms and
        // marks the direction of each run, and spaces between runs of both directions move; the
        // letters themselves are what must be there.
        QString text = QString::fromUtf8(run(tool(QStringLiteral("pdftotext")), {job, QStringLiteral("-")}))
                           .normalized(QString::NormalizationForm_KC);
        text.remove(QRegularExpression(
            QStringLiteral("[\\x{200e}\\x{200f}\\x{202a}-\\x{202e}\\x{2066}-\\x{2069}\\s]")));
        for (QString expected : {slip.customerName, slip.number, slip.total, slip.lines.at(0).name})
            QVERIFY2(text.contains(expected.remove(u' ')),
                     qPrintable(expected + QStringLiteral(" not in: ") + text));
    }

    void unknownPrinter()
    {
        try {
            printOnSystemPrinter(QStringLiteral("kitchen"), test::sampleSlip(false, false), PaperWidth::mm80,
                                 1);
            QFAIL("printed on a printer that does not exist");
        } catch (const PrintError& error) {
            QCOMPARE(QString::fromStdString(error.what()), QStringLiteral("الطابعة \"kitchen\" غير موجودة"));
        }
    }
};

QTEST_MAIN(TestSystemPrinter)
#include "tst_system_printer.moc"
