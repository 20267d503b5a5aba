#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tavelo {

// The link of the customer side's offers banner: the row "current" of offers, and when that
// table fails, the row "offers" of app_settings. No state; no call ever raises: a failure of
// both tables gives the empty result, silently.
class OffersRepository {
public:
    // The stored link, or nullopt when there is none or it cannot be read. The shared client
    // first, else a service client.
    QCoro::Task<std::optional<QString>> getLink() const;
    // Stores the link with the time of the save. A service client first, else the shared one.
    QCoro::Task<void> setLink(QString link) const;
    // Removes the link. A service client first, else the shared one.
    QCoro::Task<void> deleteLink() const;

    // Local time of now, "2025-03-07T18:05:09.123456" (microseconds only when not zero).
    static QString timeOfSave();
};

} // namespace tavelo
