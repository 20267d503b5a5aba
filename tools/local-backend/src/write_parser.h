#pragma once

#include "catalog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace lb {

// The JSON body of an insert or update, checked but not parsed into a tree: its text goes to
// PostgreSQL as it is (a tree of a large body would cost many times its size).
struct Body {
    QByteArray text;      // as sent
    QByteArray arrayText; // always a JSON array of objects
    QStringList keys;     // checked column names, first-seen order
    int rows = 0;
};

// columns=: the body keys an insert takes, quoted or not, each once. Throws 400 PGRST204 for a
// name that is no column.
QStringList parseColumnsParam(const Table& table, const QString& text);

// An object, or (allowArray) an array of objects with the same keys unless columns= names
// them. Throws 400 PGRST102 for anything else and 400 PGRST204 for a key that is no column.
Body parseBody(const Table& table, const QByteArray& text, bool allowArray,
               const std::optional<QStringList>& columns);

// on_conflict=: the columns that tell a duplicate. Throws 400 42703 for an unknown one.
QStringList parseOnConflict(const Table& table, const QString& text);

} // namespace lb
