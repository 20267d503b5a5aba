#pragma once

#include "pg.h"
#include "storage_core.h"

#include <QString>

namespace lb {

// The public address of an object, each path segment percent-encoded.
QString publicObjectUrl(const QString& baseUrl, const QString& bucket, const QString& path);

// Fills a new project from the demo data compiled into the binary (:/demo/demo.json): the menu
// with its pictures uploaded to food-images (their addresses at baseUrl), active orders with
// their lines, finished records with weeks of history behind them, and the offer.
bool seedDemoData(PgConn& superuser, StorageCore& storage, const QString& baseUrl, QString* error);

} // namespace lb
