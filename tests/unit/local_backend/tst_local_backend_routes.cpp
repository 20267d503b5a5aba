// Which service of the local backend a path reaches, and the rest of the path it is handed.
#include "routes.h"

#include <QTest>

using namespace lb;

namespace {

// Gives each Service the label used in the expected strings; each listed enumerator returns from
// the switch, so "?" comes back only for a value outside them.
QString name(Service s)
{
    switch (s) {
    case Service::Rest:
        return QStringLiteral("rest");
    case Service::Storage:
        return QStringLiteral("storage");
    case Service::Auth:
        return QStringLiteral("auth");
    case Service::Realtime:
        return QStringLiteral("realtime");
    case Service::Admin:
        return QStringLiteral("admin");
    }
    return QStringLiteral("?");
}

} // namespace

class TestLocalBackendRoutes : public QObject {
    Q_OBJECT

private slots:
    void routeOf_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("route"); // service:subPath, or "none"
        // Each row's path and the service and tail expected for it; a path no service accepts is
        // written as "none".
        QTest::newRow("rest table") << QByteArray("/rest/v1/orders") << "rest:orders";
        QTest::newRow("rest function")
            << QByteArray("/rest/v1/rpc/complete_order") << "rest:rpc/complete_order";
        QTest::newRow("rest root with slash") << QByteArray("/rest/v1/") << "rest:";
        QTest::newRow("rest root without slash") << QByteArray("/rest/v1") << "rest:";
        // The prefix must end at a slash or at the end of the path, so "/rest/v1" followed by "0"
        // is no match.
        QTest::newRow("rest, longer prefix") << QByteArray("/rest/v10/orders") << "none";
        QTest::newRow("rest, other version") << QByteArray("/rest/v2/orders") << "none";
        QTest::newRow("storage object") << QByteArray("/storage/v1/object/public/food-images/a.png")
                                        << "storage:object/public/food-images/a.png";
        // Only the rest prefix is accepted bare; storage, auth and admin need the slash after
        // their prefix, as these rows show.
        QTest::newRow("storage root without slash") << QByteArray("/storage/v1") << "none";
        QTest::newRow("auth") << QByteArray("/auth/v1/token") << "auth:token";
        QTest::newRow("auth root without slash") << QByteArray("/auth/v1") << "none";
        QTest::newRow("realtime") << QByteArray("/realtime/v1/websocket") << "realtime:websocket";
        QTest::newRow("admin") << QByteArray("/__admin/faults/rest") << "admin:faults/rest";
        QTest::newRow("admin root without slash") << QByteArray("/__admin") << "none";
        // Only the prefix and its one slash are taken off, so the second slash stays at the start
        // of the tail.
        QTest::newRow("double slash kept for the service")
            << QByteArray("/rest/v1//orders") << "rest:/orders";
        // Prefixes are compared case by case and only from the start of the path, as this row and
        // the last one show.
        QTest::newRow("case matters") << QByteArray("/REST/v1/orders") << "none";
        QTest::newRow("root") << QByteArray("/") << "none";
        // An empty QByteArray has no prefix to match and yields no route.
        QTest::newRow("empty") << QByteArray() << "none";
        QTest::newRow("prefix inside the path") << QByteArray("/x/rest/v1/orders") << "none";
    }
    void routeOf()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, route);
        // The optional is empty when no service accepts the path.
        const std::optional<Route> r = lb::routeOf(path);
        // Flattening a route to "service:subPath" lets one string comparison check both the chosen
        // service and the tail it is handed.
        QCOMPARE(r ? name(r->service) + QLatin1Char(':') + QString::fromUtf8(r->subPath)
                   : QStringLiteral("none"),
                 route);
    }
};

QTEST_GUILESS_MAIN(TestLocalBackendRoutes)
#include "tst_local_backend_routes.moc"
