#pragma once

#include "pg.h"

#include <QString>
#include <optional>

namespace lb {

// The staff account every data folder has: made on the first start (random password, kept
// in DIR/staff.json, mode 0600), with its row in public.staff_members once that table exists.
struct StaffAccount {
    QString email;
    QString password;
};
std::optional<StaffAccount> ensureStaffAccount(PgConn& superuser, const QString& dataDir, QString* error);

// Creates the account (or sets the password of an existing one) and makes it staff.
// False with a reason when public.staff_members does not exist or SQL fails.
bool addStaffAccount(PgConn& superuser, const QString& email, const QString& password, bool* created,
                     QString* error);

} // namespace lb
