#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace tavelo {

// What "test the connection" found, worst first. Each kind is a different thing to mend: the
// address, the network, the key, or the project's set-up.
struct ConnectionCheck {
    enum Kind {
        Ok,
        InvalidAddress,
        InsecureAddress,
        Unreachable,
        NotSupabase,
        KeyRefused,
        Incomplete,
        Failed
    };
    Kind kind = Failed;
    QStringList missing; // Incomplete: tables and the bucket the project lacks
    QString detail;      // for the console line; never a key

    // Reads with the anonymous key only what any key may read: the auth service's settings,
    // no rows of the tables (limit 0) and a public object address. Changes nothing.
    static QCoro::Task<ConnectionCheck> run(QString url, QString anonKey);
};

} // namespace tavelo
