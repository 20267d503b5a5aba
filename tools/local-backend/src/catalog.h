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

// A function of the exposed schema, callable through rpc/.
struct Function {
    struct Arg {
        QString name; // empty for an unnamed argument
        QString type; // format_type(): "text", "timestamp with time zone", "integer[]" ...
        bool hasDefault = false;
        bool variadic = false; // named in a call as VARIADIC name := array
    };
    enum class Returns { Void, Scalar, Composite };

    QString name;
    QByteArray oid;        // tells a recreated function from the one planned against
    std::vector<Arg> args; // input arguments, in declaration order
    Returns returns = Returns::Scalar;
    bool returnsSet = false;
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
    std::vector<Function> functions; // by name, overloads next to each other

    const Table* table(QStringView name) const;
    QString closestTable(const QString& name) const; // for the "Perhaps you meant" hint
    std::vector<const Function*> functionsNamed(QStringView name) const;
    QString closestFunction(const QString& name) const;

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

// Levenshtein distance, for the "Perhaps you meant" hints.
int editDistance(const QString& a, const QString& b);

} // namespace lb
