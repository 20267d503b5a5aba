#pragma once

#include <QByteArrayView>
#include <QCborValue>

// Internals of json.cpp that the tests reach for.
namespace supabase::json::detail {

// The same parser with the builder that uses only public QCbor API (the fallback when Qt's
// private container header is not available), so both builders run the same test tables.
QCborValue parseWithPublicApi(QByteArrayView text);
// Whether parse() builds Qt's containers directly.
bool usesDirectBuilder();

} // namespace supabase::json::detail
