/*
 * Sends log lines from the program and from Qt's message handler to stderr through a single leaked
 * background writer thread. logLine and the Qt handler add a timestamp and a newline, then push
 * onto a byte-bounded queue under a mutex; the thread takes the whole queue in one go and writes
 * it outside the lock. flushLog waits, up to its timeout, until the queue is empty and no batch is
 * being written.
 */
#include "log.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace lb {

namespace {

// Lines go through a bounded queue to a thread of their own, so a stderr nobody reads (a
// full pipe) holds up only that thread: serving goes on, and lines past the bound are
// counted and dropped instead of piling up.
class LogWriter {
public:
    static constexpr size_t kMaxQueuedBytes = 1024 * 1024;

    LogWriter()
    {
        std::thread([this] { run(); }).detach();
    }

    void push(QByteArray line)
    {
        {
            std::lock_guard lock(m_mutex);
            // The bound counts bytes waiting, not lines; a single line larger than the whole bound
            // is always dropped.
            if (m_queuedBytes + size_t(line.size()) > kMaxQueuedBytes) {
                ++m_dropped;
                return;
            }
            m_queuedBytes += size_t(line.size());
            m_queue.push_back(std::move(line));
        }
        m_wake.notify_one();
    }

    void flush(int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        // If the timeout passes while stderr is blocked, flush gives up and returns without
        // reporting it.
        m_drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_queue.empty() && !m_writing; });
    }

private:
    void run()
    {
        for (;;) {
            QByteArray out;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                // The count of dropped lines is reported only when a new line arrives, ahead of
                // that batch.
                if (m_dropped > 0) {
                    out = QByteArray::number(qulonglong(m_dropped)) +
                          " log lines dropped (stderr was not being read)\n";
                    m_dropped = 0;
                }
                while (!m_queue.empty()) {
                    m_queuedBytes -= size_t(m_queue.front().size());
                    out += m_queue.front();
                    m_queue.pop_front();
                }
                // m_writing stays set while the batch is written, so flush does not return just
                // because the queue was emptied.
                m_writing = true;
            }
            writeAll(out);
            {
                std::lock_guard lock(m_mutex);
                m_writing = false;
            }
            m_drained.notify_all();
        }
    }

    static void writeAll(const QByteArray& data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(STDERR_FILENO, data.constData() + done, size_t(data.size() - done));
            // A write interrupted by a signal is retried; any other error or a zero-byte write
            // ends the batch without retrying.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return; // stderr closed: nothing more to do with these lines
            done += n;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<QByteArray> m_queue;
    size_t m_queuedBytes = 0;
    size_t m_dropped = 0;
    bool m_writing = false;
};

LogWriter& writer()
{
    // Never destroyed: its thread may still be blocked in write() when the program exits.
    static LogWriter* w = new LogWriter;
    return *w;
}

void writeLine(QByteArray line)
{
    line += '\n';
    writer().push(std::move(line));
}

void qtHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    // QtCriticalMsg and QtFatalMsg both fall through to "error".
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

void flushLog(int timeoutMs)
{
    writer().flush(timeoutMs);
}

void installQtMessageHandler()
{
    qInstallMessageHandler(qtHandler);
}

} // namespace lb
