#pragma once

#include "core/repos/records_repository.h"
#include "models/order.h"

#include <QCborMap>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace tavelo {
class AppContext;
}

namespace tavelo::test {

// The console's shared objects for this test process (one, as in the console), made at first
// use. Its repositories and feeds work on the connection as it is when they are made.
AppContext& context();

// The active orders as the plain REST read gives them, on the context's client.
QCoro::Task<QList<Order>> fetchActiveOrders();
// Every order_records row as stored, newest first, read page by page.
QCoro::Task<QList<QCborMap>> fetchRecords();

// Points QSettings at a fresh folder of the test's own and names the application as the
// console does. Call once per test process (from initTestCase).
void useScratchSettings();

// A scratch folder that is removed with the test's session.
QString scratchDir();

} // namespace tavelo::test

namespace tavelo::test {

class LocalBackend;

// Starts the console's connection against a local backend as a real start would: the
// backend's URL and anonymous key as installation defaults, a fresh keyring entry, and, with
// serviceKey, the backend's service key in a key file of a fresh working directory.
// A null backend leaves the connection uninitialised (no client at all).
void connectConsole(LocalBackend* backend, bool serviceKey);

// As a staff computer runs: the anonymous key, no service key, and the backend's staff account
// signed in. Fails the calling test when the sign-in does not succeed.
void signInConsole(LocalBackend* backend);

} // namespace tavelo::test
