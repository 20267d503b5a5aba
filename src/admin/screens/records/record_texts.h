#pragma once

#include <QCborValue>
#include <QString>

namespace tavelo {

// What the order records page writes for the columns of one record, the same in the card list
// and the table but for the record number. Rows written by other tools may not follow the
// rules; each function then shows what there is and never throws.

// "طلب #" + the first 5 characters of the id's text form + "..". A shorter id shows whole.
QString recordNumberForCard(const QCborValue& id);
// "#" + the first 8 characters + "...".
QString recordNumberForTable(const QCborValue& id);

// An ISO 8601 timestamp to the second, "2024-03-05 14:07:09": in the computer's own time zone
// when it carries a zone (the backend writes UTC), as written when it has none. "-" when absent or null; the
// raw text when it cannot be read.
QString recordDateText(const QCborValue& createdAt);

// "750 IQD", "12.5 IQD"; "0 IQD" when absent, null or not a number.
QString recordAmountText(const QCborValue& totalPrice);

// Only the exact text "cancelled" is a cancelled record; anything else reads as completed.
bool recordIsCancelled(const QCborValue& status);
// "ملغي" or "مكتمل".
QString recordStatusLabel(const QCborValue& status);

} // namespace tavelo
