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

void PgPool::submit(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void PgPool::workerLoop(int index)
{
    PgConn& conn = *m_conns[size_t(index)];
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and nothing left to answer
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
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
    }
}

} // namespace lb
