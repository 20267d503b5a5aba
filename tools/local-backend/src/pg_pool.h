#pragma once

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

    // The job runs on a worker; it must post its result back itself (see postToMain).
    void submit(Job job);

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
    bool m_stopping = false;
};

} // namespace lb
