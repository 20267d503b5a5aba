#pragma once

#include "http_server.h"
#include "pg.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lb {

// A few worker threads, each with its own connection. SQL never runs on the event loop's
// thread, so a slow query holds up only its own request.
class PgPool {
public:
    using Job = std::function<void(PgConn&)>;

    PgPool(PgAddress address, QString user, int size);
    ~PgPool();
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    // Opens every connection; false (with a reason) if the first one fails.
    bool start(QString* error);
    void stop();

    // The job runs on a worker; it must post its result back itself. A heavy job (one that
    // may run long) never gets the last free worker, so cheap requests keep being served.
    void submit(Job job, bool heavy = false);

private:
    void workerLoop(int index);

    PgAddress m_address;
    QString m_user;
    int m_size;
    std::vector<std::unique_ptr<PgConn>> m_conns;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    std::deque<Job> m_heavyQueue;
    int m_heavyRunning = 0;
    bool m_stopping = false;
};

// While alive, a client that goes away cancels the statement running on conn.
class CancelOnGone {
public:
    CancelOnGone(PgConn& conn, std::shared_ptr<RequestLife> life);
    ~CancelOnGone();
    CancelOnGone(const CancelOnGone&) = delete;
    CancelOnGone& operator=(const CancelOnGone&) = delete;

private:
    std::shared_ptr<RequestLife> m_life;
    PGcancel* m_cancel = nullptr;
};

} // namespace lb
