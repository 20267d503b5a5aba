#pragma once

#include "pg.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

namespace lb {

struct Column {
    QString name;
    QString typeName; // pg_type.typname: int8, text, numeric, timestamptz, _text ...
    bool hasDefault = false;
};

struct Table {
    QString name;
    std::vector<Column> columns; // attnum order
    QStringList primaryKey;
    const Column* column(QStringView name) const;
};

struct ForeignKey {
    QString fromTable;
    QStringList fromColumns;
    QString toTable;
    QStringList toColumns;
};

// The exposed schema (public) as PostgreSQL describes it. Every identifier that goes into
// generated SQL is taken from here, never from the request.
struct Catalog {
    std::vector<Table> tables;
    std::vector<ForeignKey> foreignKeys;

    const Table* table(QStringView name) const;
    QString closestTable(const QString& name) const; // for the "Perhaps you meant" hint

    static std::shared_ptr<const Catalog> load(PgConn& conn, QString* error);
};

// Shared between the event loop and the workers; replaced whole when reloaded.
class CatalogCache {
public:
    void set(std::shared_ptr<const Catalog> c);
    std::shared_ptr<const Catalog> get() const;
    // Reloads through the given connection (a worker's), e.g. after a table was not found.
    std::shared_ptr<const Catalog> reload(PgConn& conn);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Catalog> m_catalog;
};

} // namespace lb
