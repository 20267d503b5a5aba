/*
 * Reads and writes secrets through qtkeychain jobs under one service name. Each call awaits its
 * job's finished signal, then turns the job's error code into a value, nullopt or a KeyringError.
 */
#include "keyring.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace tavelo {

namespace {
// Jobs are freed through the event loop rather than at once, so a job is not destroyed while it
// may still be delivering its finished signal.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename Job> using JobPtr = std::unique_ptr<Job, LaterDeleter>;
} // namespace

SystemKeyring::SystemKeyring(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> SystemKeyring::read(const QString& key)
{
    JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    // The unique_ptr is the only owner, and the job's error and data are still read after
    // finished.
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    // A key that was never written is a normal outcome, not a failure.
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        // errorString() names the backend's problem, never the stored value.
        throw KeyringError(job->errorString().toStdString());
    }
}

QCoro::Task<void> SystemKeyring::write(const QString& key, const QString& value)
{
    JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // Any error throws, a missing or locked store included; a successful write returns nothing.
    if (job->error() != QKeychain::NoError)
        throw KeyringError(job->errorString().toStdString());
}

} // namespace tavelo
