// tavelo-local-backend: a Supabase-compatible server (REST, Realtime, Storage) over a private
// PostgreSQL cluster, for the demo, development and the console's integration tests.

#include "app.h"
#include "log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Self-pipe for SIGINT and SIGTERM: the handler writes one byte to the write end, and a notifier
// on the read end turns that byte into a quit inside the event loop.
int g_signalPipe[2] = {-1, -1};

// The handler only calls write(), which may be called from a signal handler. The pipe is
// non-blocking, so a full pipe drops the byte instead of hanging the handler; a byte already
// waiting is enough to stop the server.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

// Flushes before returning because log lines are written by their own thread and could be lost
// when main returns. The 1 it returns becomes the exit status.
int fail(const QString& message)
{
    lb::logLine(QStringLiteral("error: %1").arg(message));
    lb::flushLog();
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object has to exist before the parser reads QCoreApplication::arguments()
    // and before any notifier is created.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavelo-local-backend"));
    lb::installQtMessageHandler();
    // With SIGPIPE ignored, writing to a peer that has closed its socket fails with an error
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Supabase-compatible local backend over a private PostgreSQL."));
    parser.addHelpOption();
    const QCommandLineOption dataOpt(QStringLiteral("data"),
                                     QStringLiteral("Folder of the cluster, keys and objects."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption portOpt(QStringLiteral("port"),
                                     QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
                                     QStringLiteral("N"), QStringLiteral("54321"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"),
                                     QStringLiteral("Data of a new cluster: demo or empty (default)."),
                                     QStringLiteral("demo|empty"), QStringLiteral("empty"));
    const QCommandLineOption simOpt(QStringLiteral("simulate-orders"),
                                    QStringLiteral("Place a customer order every SECONDS."),
                                    QStringLiteral("SECONDS"));
    const QCommandLineOption eofOpt(
        QStringLiteral("exit-on-stdin-eof"),
        QStringLiteral("Stop when stdin reaches end of file (for test harnesses)."));
    const QCommandLineOption fastOpt(
        QStringLiteral("fast-unsafe"),
        QStringLiteral("Run PostgreSQL without fsync, synchronous commit and full page writes: faster, "
                       "but a crash of the machine can lose or corrupt acknowledged writes (for tests)."));
    const QCommandLineOption staffOpt(
        QStringLiteral("add-staff"),
        QStringLiteral("Add a staff account to DIR (password: one line on stdin), then exit."),
        QStringLiteral("EMAIL"));
    const QCommandLineOption maxRowsOpt(
        QStringLiteral("max-rows"),
        QStringLiteral("Rows one read returns at most, as a hosted project caps them (0: no cap)."),
        QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption headTimeoutOpt(
        QStringLiteral("head-timeout"),
        QStringLiteral(
            "Close a connection that has not sent a whole request head after SECONDS (default 10)."),
        QStringLiteral("SECONDS"), QStringLiteral("10"));
    parser.addOptions(
        {dataOpt, portOpt, seedOpt, simOpt, eofOpt, fastOpt, staffOpt, maxRowsOpt, headTimeoutOpt});
    // Errors go to stderr with a non-zero exit; stdout stays for the ready line.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    // Help goes to stderr, not stdout, because stdout is kept for the ready line alone.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stderr);
        std::fflush(stderr);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    // Each value is checked as soon as it is read, and the first bad one ends the run through
    // fail() with a non-zero exit.
    lb::Options options;
    options.dataDir = parser.value(dataOpt);
    if (options.dataDir.isEmpty())
        return fail(QStringLiteral("--data DIR is required"));
    bool ok = false;
    // toUInt rejects a negative number or text, and the range check rejects anything above 65535.
    // Port 0 passes and means any free port.
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port must be a number from 0 to 65535"));
    options.port = quint16(port);
    options.seed = parser.value(seedOpt);
    if (options.seed != QLatin1String("demo") && options.seed != QLatin1String("empty"))
        return fail(QStringLiteral("--seed must be demo or empty"));
    if (parser.isSet(simOpt)) {
        options.simulateSeconds = parser.value(simOpt).toDouble(&ok);
        // The interval must be between 0.05 and 86400 seconds, so "0.01" or "abc" is refused.
        if (!ok || options.simulateSeconds < 0.05 || options.simulateSeconds > 86400)
            return fail(QStringLiteral("--simulate-orders needs a number of seconds (0.05 to 86400)"));
    }
    options.maxRows = parser.value(maxRowsOpt).toLongLong(&ok);
    if (!ok || options.maxRows < 0 || options.maxRows > 1000000000)
        return fail(QStringLiteral("--max-rows must be a number from 0 to 1000000000"));
    const double headTimeout = parser.value(headTimeoutOpt).toDouble(&ok);
    if (!ok || headTimeout < 0.1 || headTimeout > 3600)
        return fail(QStringLiteral("--head-timeout needs a number of seconds (0.1 to 3600)"));
    // Seconds become whole milliseconds, truncated: 2.5 gives 2500 and 0.1234 gives 123.
    options.headTimeoutMs = int(headTimeout * 1000);
    options.exitOnStdinEof = parser.isSet(eofOpt);
    options.fastUnsafe = parser.isSet(fastOpt);
    if (parser.isSet(staffOpt)) {
        options.addStaffEmail = parser.value(staffOpt).trimmed();
        const QString& email = options.addStaffEmail;
        // Only a light shape check is made: "ops@example" passes, while "@x", "x@", "a@b@c" and
        // anything with a space fail.
        if (email.size() > 255 || email.count(QLatin1Char('@')) != 1 || email.startsWith(QLatin1Char('@')) ||
            email.endsWith(QLatin1Char('@')) || email.contains(QLatin1Char(' ')))
            return fail(QStringLiteral("--add-staff needs an e-mail address"));
        // Never from the command line, where other users and the shell history see it.
        const bool typed = ::isatty(STDIN_FILENO);
        // saved keeps the terminal settings so that echo can be restored once the password has
        // been read.
        termios saved{};
        if (typed && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            // Echo is turned off only when stdin is a terminal. When input is piped, the line is
            // read as it is and no prompt is printed.
            quiet.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
            std::fputs("password: ", stderr);
        }
        std::string line;
        // Reads one line, up to a newline or EOF. The newline is not kept.
        for (int c; (c = std::getchar()) != EOF && c != '\n';)
            line.push_back(char(c));
        // Restores echo before any check of the password can return. The newline goes to stderr
        // because the typed Enter was not echoed.
        if (typed) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            std::fputs("\n", stderr);
        }
        // Removes a carriage return, so a line ending in CRLF gives the same password as one
        // ending in LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        options.addStaffPassword = QString::fromStdString(line);
        if (options.addStaffPassword.isEmpty())
            return fail(QStringLiteral("--add-staff: no password on standard input"));
        // The length is counted in QString units (UTF-16), after the trailing newline and any
        // carriage return have been removed.
        if (options.addStaffPassword.size() < 8)
            return fail(QStringLiteral("--add-staff: the password must have at least 8 characters"));
    }

    // SIGINT/SIGTERM: through a pipe into the event loop, so shutdown runs in order.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(QStringLiteral("cannot create the signal pipe"));
    // SA_RESTART makes system calls that the signal interrupts restart instead of failing with
    // EINTR.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // The notifier fires whenever the read end holds bytes, including bytes written before the
    // event loop started.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char buf[16];
        // Drains every waiting byte so the notifier does not fire again for the same signal. On
        // the non-blocking pipe the read returns -1 once it is empty, which ends the loop.
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        lb::logLine(QStringLiteral("stopping"));
        QCoreApplication::quit();
    });

    // The server is built only after all options are valid, and in add-staff mode only after the
    // password has been read.
    lb::App server(options);
    QString error;
    // shutdown() still runs after a failed start, before the error is logged and the process
    // exits.
    if (!server.start(&error)) {
        server.shutdown();
        return fail(error);
    }
    // When start reports that it finished early, the process exits with 0 without entering the
    // event loop.
    if (server.finishedEarly()) {
        server.shutdown();
        lb::flushLog();
        return 0;
    }

    std::unique_ptr<QSocketNotifier> stdinNotifier;
    if (options.exitOnStdinEof) {
        // Watching stdin lets a test harness stop the server just by closing the pipe it writes
        // to.
        stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdinNotifier.get(), &QSocketNotifier::activated, &app, [&stdinNotifier] {
            char buf[4096];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            // n == 0 is end of file. Any read error other than EAGAIN or EINTR is treated the same
            // way, while data that is read is simply thrown away.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                // The notifier is disabled because stdin at EOF stays readable and would otherwise
                // fire again and again.
                stdinNotifier->setEnabled(false);
                lb::logLine(QStringLiteral("stdin closed; stopping"));
                QCoreApplication::quit();
            }
        });
    }

    // A signal that came during start-up is already waiting in the pipe.
    const int rc = app.exec();
    // The server is shut down after the loop returns, and before the final log line and the flush.
    server.shutdown();
    lb::logLine(rc == 0 ? QStringLiteral("stopped") : QStringLiteral("stopped after an error"));
    lb::flushLog();
    // The loop's return code becomes the exit status. The lines before it log "stopped after an
    // error" when that code is not 0.
    return rc;
}
