#pragma once

#include "network.h"

#include <QCborArray>
#include <QCborMap>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace supabase {

class Client;

// A PostgREST request under construction. A value: every terminal operation copies what it
// needs, so a query may go out of scope while its request runs.
//
//   co_await client->from("food_items").select("*").eq("category", c).order("name").execute();
//   co_await client->from("food_items").update(row).eq("id", id).select().execute();  // rows back
//   co_await client->from("offers").upsert(row).execute();
//   co_await client->from("orders").remove().eq("id", id).execute();
//   co_await client->rpc("complete_order", {{"p_order_id", id}}).execute();
class PostgrestQuery {
public:
    PostgrestQuery(std::shared_ptr<Client> client, QString table);

    // Read, or (after insert/update/upsert/remove) ask for the written rows back with
    // "Prefer: return=representation".
    PostgrestQuery& select(const QString& columns = QStringLiteral("*"));
    PostgrestQuery& insert(const QCborMap& row);
    PostgrestQuery& update(const QCborMap& values);
    PostgrestQuery& upsert(const QCborMap& row); // merge duplicates on the primary key
    PostgrestQuery& remove();
    // A call of the database function named by the query's table: POST /rest/v1/rpc/{name}
    // with the named arguments as a JSON object. A void function answers 204, so execute()
    // gives [] for it.
    PostgrestQuery& call(const QCborMap& arguments);

    PostgrestQuery& eq(const QString& column, const QString& value);
    PostgrestQuery& neq(const QString& column, const QString& value);
    // A query parameter as PostgREST reads it: a filter ("created_at", "gte.2026-01-01"),
    // a logical group ("or", "(a.is.null,a.neq.x)"), or "limit"/"offset".
    PostgrestQuery& param(const QString& name, const QString& value);
    // Appends an ordering; the default is what callers here always want: descending, nulls last.
    PostgrestQuery& order(const QString& column, bool ascending = false, bool nullsFirst = false);

    // A transfer timeout of its own for this request, instead of the client's.
    PostgrestQuery& timeout(int ms);

    // Rows of a read, or the written rows when select() was asked; [] for a plain write.
    QCoro::Task<QCborArray> execute() const;
    // The reply body of an array request, unparsed and unchecked beyond the status, so a
    // caller can parse a large list away from the thread that awaits it.
    QCoro::Task<QByteArray> executeRaw() const;
    // Exactly one row (Accept: application/vnd.pgrst.object+json); 406 PGRST116 otherwise.
    QCoro::Task<QCborMap> single() const;
    // Array request, size checked here: nullopt for none, the row for one, 406 PGRST116 for more.
    QCoro::Task<std::optional<QCborMap>> maybeSingle() const;

    // The request as it would go out (for tests and diagnostics; carries no key).
    HttpRequest buildRequest(bool singleObject = false) const;

private:
    static QCoro::Task<HttpResponse> run(PostgrestQuery query, bool singleObject);

    std::shared_ptr<Client> m_client;
    QString m_table;
    QByteArray m_method = "GET";
    QString m_select;          // empty: no select parameter
    bool m_returnRows = false; // writes: Prefer return=representation
    bool m_upsert = false;
    bool m_rpc = false;
    int m_timeoutMs = 0;                      // 0: the client's
    QList<QPair<QString, QString>> m_filters; // column, "eq.value"
    QStringList m_order;
    QByteArray m_body;
};

// The rows of a reply body as execute() reads them: an array, a lone object as one row, an
// empty body as none; anything else throws BackendError (code "parse"). Safe on any thread.
QCborArray parseRows(const QByteArray& body, int status = 200);

} // namespace supabase
