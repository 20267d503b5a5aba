/*
 * Runs database jobs on worker threads, each bound to its own PgConn, which start opens before any
 * thread begins. submit pushes a job onto one of two queues under m_mutex and wakes every worker.
 * Workers prefer the ordinary queue and take a heavy job only while fewer than size minus one
 * heavy jobs are running, a cap lifted once stopping. stop sets the flag, wakes all workers and
 * joins them; workers drain both queues before returning, and then the connections are freed.
 */
#include "pg_pool.h"

#include "log.h"

namespace lb {

PgPool::PgPool(PgAddress address, QString user, int size)
    : m_address(std::move(address)), m_user(std::move(user)), m_size(size)
{
}

PgPool::~PgPool()
{
    stop();
}

bool PgPool::start(QString* error)
{
    // All connections open before any worker starts, so workerLoop can index m_conns without
    // locking. A failure part way returns without starting a thread.
    for (int i = 0; i < m_size; ++i) {
        auto conn = std::make_unique<PgConn>();
        if (!conn->open(m_address, m_user, error))
            return false;
        m_conns.push_back(std::move(conn));
    }
    for (int i = 0; i < m_size; ++i)
        m_threads.emplace_back([this, i] { workerLoop(i); });
    return true;
}

void PgPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // A repeated call finds the flag set and no threads left, so there is nothing to join.
        if (m_stopping && m_threads.empty())
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t.join();
    m_threads.clear();
    m_conns.clear();
}

void PgPool::submit(Job job, bool heavy)
{
    {
        std::lock_guard lock(m_mutex);
        (heavy ? m_heavyQueue : m_queue).push_back(std::move(job));
    }
    m_wake.notify_all();
}

void PgPool::workerLoop(int index)
{
    PgConn& conn = *m_conns[size_t(index)];
    for (;;) {
        Job job;
        bool heavy = false;
        {
            std::unique_lock lock(m_mutex);
            auto heavyAllowed = [this] {
                // With size 4, at most 3 heavy jobs run at once, which keeps one worker for the
                // ordinary queue. With size 1 the cap is 0, so heavy jobs wait until stop lifts it
                // and the heavy queue drains.
                return !m_heavyQueue.empty() && (m_heavyRunning < m_size - 1 || m_stopping);
            };
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty() || heavyAllowed(); });
            if (!m_queue.empty()) {
                job = std::move(m_queue.front());
                m_queue.pop_front();
            } else if (heavyAllowed()) {
                job = std::move(m_heavyQueue.front());
                m_heavyQueue.pop_front();
                heavy = true;
                ++m_heavyRunning;
            } else {
                return; // stopping, and nothing left to answer
            }
        }
        // Even when reconnecting fails, the job still runs, on the connection as it is.
        if (!conn.healthy() && !conn.reconnect())
            logLine(QStringLiteral("database connection %1 is down").arg(index));
        try {
            job(conn);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("worker job failed: %1").arg(QString::fromUtf8(e.what())));
        }
        // A job that failed in the middle of a transaction must not leave it open.
        if (conn.healthy() && PQtransactionStatus(conn.raw()) != PQTRANS_IDLE)
            conn.run("ROLLBACK");
        // Freeing a heavy slot can make a queued heavy job eligible, so every worker is woken to
        // recheck.
        if (heavy) {
            {
                std::lock_guard lock(m_mutex);
                --m_heavyRunning;
            }
            m_wake.notify_all();
        }
    }
}

CancelOnGone::CancelOnGone(PgConn& conn, std::shared_ptr<RequestLife> life) : m_life(std::move(life))
{
    if (!m_life || !conn.raw())
        return;
    // The cancel object is taken now, so the callback needs only this object and never touches
    // conn.
    m_cancel = PQgetCancel(conn.raw());
    if (!m_cancel)
        return;
    PGcancel* cancel = m_cancel;
    m_life->setOnGone([cancel] {
        char error[256];
        PQcancel(cancel, error, sizeof error);
    });
}

CancelOnGone::~CancelOnGone()
{
    if (m_life)
        m_life->setOnGone(nullptr); // waits for a cancel in progress, so freeing is safe
    if (m_cancel)
        PQfreeCancel(m_cancel);
}

} // namespace lb
