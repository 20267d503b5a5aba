#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace supabase {
class Client;
}

namespace tavelo {

// A write of the offers link that did not take: both tables failed, or there was no client.
// The text names each failure (the client library's own texts, never a key).
class OffersWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The link of the customer side's offers banner: the row "current" of offers, and when that
// table fails, the row "offers" of app_settings, read on the shared client first and written on
// the service key first (the clients it holds). A read never raises (a failure of both tables
// gives the empty result, silently); a write that did not take raises OffersWriteError, so the
// page never reports a save or delete that did not happen. Virtual, so that a page can be fed
// a canned link in a test.
class OffersRepository {
public:
    OffersRepository(std::shared_ptr<supabase::Client> reads = nullptr,
                     std::shared_ptr<supabase::Client> writes = nullptr);
    virtual ~OffersRepository();

    // The stored link, or nullopt when there is none or it cannot be read. The shared client
    // first, else a service client.
    virtual QCoro::Task<std::optional<QString>> getLink() const;
    // Stores the link with the time of the save. A service client first, else the shared one.
    virtual QCoro::Task<void> setLink(QString link) const;
    // Removes the link. A service client first, else the shared one.
    virtual QCoro::Task<void> deleteLink() const;

    // Now in UTC with its zone mark, "2025-03-07T15:05:09.123456Z" (microseconds only when not
    // zero): the column is a timestamptz, and a time without a zone would be read in the
    // database's zone, not the console's.
    static QString timeOfSave();

private:
    std::shared_ptr<supabase::Client> m_reads;
    std::shared_ptr<supabase::Client> m_writes;
};

} // namespace tavelo
