// A request still under way when the application object goes away ends as cancelled, so the
// task awaiting it finishes and frees what it holds (it would otherwise stay suspended for
// ever: deleting the network manager deletes its replies without a finished signal).
// Its own main: the application object has to go while the test still runs.
#include "fake_backend.h"
#include "supabase/client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace supabase;

int main(int argc, char** argv)
{
    auto outcome = std::make_shared<fake::Outcome<QByteArray>>();
    {
        QCoreApplication app(argc, argv);
        // Owned by the application, so it is still there, holding the request, when the
        // application object starts to go.
        auto* server = new fake::HttpServer;
        server->setParent(&app);
        server->reply.hang = true;
        auto client = Client::create(server->baseUrl(), QStringLiteral("key"));
        fake::capture(client->from("orders").select().executeRaw(), outcome);
        QElapsedTimer clock;
        clock.start();
        while (server->requests.isEmpty() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (server->requests.isEmpty()) {
            std::fprintf(stderr, "FAIL: the request never reached the server\n");
            return 1;
        }
        if (outcome->finished) {
            std::fprintf(stderr, "FAIL: the request ended before the application did\n");
            return 1;
        }
    }
    if (!outcome->finished || !outcome->error) {
        std::fprintf(stderr, "FAIL: the task awaiting the request is still suspended\n");
        return 1;
    }
    if (outcome->error->code() != QLatin1String("network") ||
        !outcome->error->message().contains(QLatin1String("closing"))) {
        std::fprintf(stderr, "FAIL: ended with %s\n", qPrintable(outcome->error->toString()));
        return 1;
    }
    std::printf("PASS: a request under way at exit ends as cancelled: %s\n",
                qPrintable(outcome->error->message()));
    return 0;
}
