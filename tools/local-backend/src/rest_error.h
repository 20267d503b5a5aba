#pragma once

#include "catalog.h"
#include "pg.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace lb {

// An error answered in PostgREST's shape: {"code","details","hint","message"}.
struct ApiError {
    int status = 400;
    QByteArray code;
    QString message;
    std::optional<QString> details;
    std::optional<QString> hint;

    QByteArray body() const;
};

// 400 PGRST100: a query parameter that cannot be read, or that this server does not support.
ApiError queryError(const QString& message, const QString& details = {});

// 400 PGRST102: a body that is not JSON of the shape the request needs.
ApiError invalidBody(const QString& message = QStringLiteral("Empty or invalid json"));

// 400 42703, in the words PostgreSQL uses for an unknown column reference.
ApiError unknownColumn(const Table& table, const QString& column);

// 400 PGRST204: a body key or columns= name that is no column of the table.
ApiError unknownBodyColumn(const Table& table, const QString& column);

// The column of that name; throws unknownColumn when the table has none.
const Column& requireColumn(const Table& table, const QString& name);

// PostgreSQL error → PostgREST status and body. The role decides 401 against 403 for 42501.
ApiError apiErrorFromPg(const PgError& e, bool anonRole);

} // namespace lb
