// What one console receives on the wire, per hour of the orders page and per visit of the other
// pages, counted by a relay in front of a local backend (HTTP heads and bodies, WebSocket
// frames; no TLS, no TCP/IP overhead, no compression).
//
//   bench_egress [period-ms]     (default 100: a simulated hour of 900 ticks takes 90 s)
//
// The orders page is the real feed (OrderWatch) with its ticks, and the Realtime socket's own
// timers (heartbeat, reconnects), run faster by the same factor: 4 s of the page are
// period-ms here. Each hour runs twice in the same run, every tick reading the whole list (as
// before the marker) and with the marker:
//   busy: 20 active orders at the start, a new order every 30 s (the order, then its 1-5 lines
//         a second later, as the customer app writes them), each set to cooking a minute after
//         it came, the oldest completed every 60 s in the first half hour and every 20 s in the
//         second (so 20 -> 50 -> 20 active); the Realtime socket up for the first half hour,
//         then cut (every reconnect refused).
//   idle: 20 active orders, nothing changes, the socket up all hour.
// Then the records page (today's first page of 100 and the day's summary) and the menu
// (food_items and the demo's pictures, a first and a second visit through the views' network
// access with its disk cache). Run in a private session: tests/support/private-session.
#include "core/async.h"
#include "core/order_feed.h"
#include "core/repos/order_repository.h"
#include "core/repos/records_repository.h"
#include "local_backend.h"
#include "platform/console.h"
#include "platform/picture_network_factory.h"
#include "supabase/client.h"
#include "supabase/timer_source.h"
#include "test_env.h"
#include "wire_proxy.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>
#include <deque>

using namespace tavelo;
using test::LocalBackend;
using test::WireProxy;

namespace {

// The Realtime socket's timers, run faster by a factor.
class ScaledTimers : public supabase::TimerSource {
public:
    explicit ScaledTimers(double scale) : m_scale(scale) {}
    int start(int ms, QObject* context, std::function<void()> callback) override
    {
        const int id = ++m_last;
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, context, [this, id, timer, callback] {
            m_timers.remove(id);
            timer->deleteLater();
            callback();
        });
        timer->start(std::max(1, int(ms * m_scale)));
        m_timers.insert(id, timer);
        return id;
    }
    void cancel(int id) override
    {
        if (QPointer<QTimer> timer = m_timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    double m_scale;
    int m_last = 0;
    QHash<int, QPointer<QTimer>> m_timers;
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString mb(qint64 bytes)
{
    return QString::number(bytes / 1e6, 'f', bytes < 10'000'000 ? 3 : 1) + QStringLiteral(" MB");
}

QString kb(qint64 bytes)
{
    return QString::number(bytes / 1e3, 'f', 1) + QStringLiteral(" KB");
}

// Orders as the customer app writes them: Arabic names and addresses, 1-5 lines.
class Shop {
public:
    explicit Shop(LocalBackend& backend) : m_backend(backend), m_random(2212) {}

    void empty()
    {
        m_backend.exec(QStringLiteral("TRUNCATE order_items, orders, order_records RESTART IDENTITY"));
        m_active.clear();
        m_serial = 0;
    }
    // An order, placed minutesAgo before now; its lines come with it or later (addLines).
    QString placeOrder(int minutesAgo, const QString& status = QStringLiteral("pending"))
    {
        static const QStringList names = {QStringLiteral("سيف الدين"), QStringLiteral("لمى أحمد"),
                                          QStringLiteral("يوسف قاسم"), QStringLiteral("تبارك حسين"),
                                          QStringLiteral("ذو الفقار سلمان")};
        static const QStringList places = {
            QStringLiteral("الكرادة داخل، قرب ساحة الحرية"), QStringLiteral("المنصور، قرب الرواد"),
            QStringLiteral("زيونة، شارع الربيعي"), QStringLiteral("الصالحية، مجمع الصالحية السكني")};
        static const QStringList types = {QStringLiteral("delivery"), QStringLiteral("takeaway"),
                                          QStringLiteral("dinein")};
        const QString id = QStringLiteral("%1-4f2a-4c1e-9b7d-%2")
                               .arg(m_random.generate(), 8, 16, QLatin1Char('0'))
                               .arg(++m_serial, 12, 10, QLatin1Char('0'));
        const QString type = types[m_random.bounded(int(types.size()))];
        m_backend.exec(
            QStringLiteral("INSERT INTO orders (id, customer_name, phone, address, order_type, status, "
                           "customer_lat, customer_long, total_price, created_at) VALUES ($1, $2, $3, "
                           "$4, $5, $6, 33.3128, 44.3615, $7::numeric, now() - make_interval(mins => "
                           "$8::int))"),
            {id, names[m_random.bounded(int(names.size()))],
             QStringLiteral("077%1").arg(m_random.bounded(10000000, 99999999)),
             QStringLiteral("[%1] %2").arg(type, places[m_random.bounded(int(places.size()))]), type, status,
             QString::number(1000 * m_random.bounded(2, 30)), QString::number(minutesAgo)});
        m_active.push_back(id);
        return id;
    }
    void addLines(const QString& orderId)
    {
        static const QStringList dishes = {QStringLiteral("لحم بعجين بالجبن"),
                                           QStringLiteral("بيتزا مارغريتا"), QStringLiteral("بيتزا باللحم"),
                                           QStringLiteral("لبن عيران"), QStringLiteral("ليمون بالنعناع")};
        const int lines = m_random.bounded(1, 6);
        QStringList values;
        QVariantList params{orderId};
        for (int i = 0; i < lines; ++i) {
            values.append(QStringLiteral("($1, $%1, $%2, $%3::numeric, $%4::int)")
                              .arg(params.size() + 1)
                              .arg(params.size() + 2)
                              .arg(params.size() + 3)
                              .arg(params.size() + 4));
            params << QString::number(1718000000001LL + m_random.bounded(20)) << dishes[m_random.bounded(5)]
                   << QString::number(250 * m_random.bounded(2, 12))
                   << QString::number(m_random.bounded(1, 4));
        }
        m_backend.exec(
            QStringLiteral("INSERT INTO order_items (order_id, food_id, name, price, quantity) VALUES ") +
                values.join(QStringLiteral(", ")),
            params);
    }
    void setCooking(const QString& orderId)
    {
        m_backend.exec(QStringLiteral("UPDATE orders SET status = 'cooking' WHERE id = $1"), {orderId});
    }
    // The oldest active order, archived as the console completes it.
    void completeOldest()
    {
        if (m_active.empty())
            return;
        m_backend.exec(QStringLiteral("SELECT public.complete_order($1)"), {m_active.front()});
        m_active.pop_front();
    }
    int active() const { return int(m_active.size()); }

private:
    LocalBackend& m_backend;
    QRandomGenerator m_random;
    std::deque<QString> m_active;
    int m_serial = 0;
};

struct Hour {
    qint64 received = 0; // all
    qint64 realtime = 0; // of it, the Realtime socket
    qsizetype lists = 0; // full reads
    qsizetype markers = 0;
    int mostActive = 0;
};

const QByteArray kList = "GET /rest/v1/orders";
const QByteArray kMarker = "POST /rest/v1/rpc/active_orders_marker";

// One simulated hour of the orders page.
Hour runHour(LocalBackend& backend, Shop& shop, bool busy, bool marker, int periodMs)
{
    shop.empty();
    for (int i = 0; i < 20; ++i) {
        const QString id =
            shop.placeOrder(40 - i, i < 12 ? QStringLiteral("cooking") : QStringLiteral("pending"));
        shop.addLines(id);
    }
    // Simulated seconds to real milliseconds: 4 s of the page are one period.
    const double scale = periodMs / 4000.0;
    auto at = [scale](double seconds) {
        return int(seconds * 1000 * scale);
    };

    WireProxy proxy{QUrl(backend.url())};
    ScaledTimers timers(scale);
    Hour hour;
    {
        const auto client = supabase::Client::create(proxy.url(), backend.serviceKey(), {10000, &timers});
        QObject events;
        if (busy) {
            for (int s = 15; s < 3600; s += 30) {
                QTimer::singleShot(at(s), &events, [&shop, &hour, &events, at, s] {
                    const QString id = shop.placeOrder(0);
                    hour.mostActive = std::max(hour.mostActive, shop.active());
                    QTimer::singleShot(at(1), &events, [&shop, id] { shop.addLines(id); });
                    if (s + 60 < 3600)
                        QTimer::singleShot(at(60), &events, [&shop, id] { shop.setCooking(id); });
                });
            }
            for (int s = 30; s < 3600; s += s < 1800 ? 60 : 20)
                QTimer::singleShot(at(s), &events, [&shop] { shop.completeOldest(); });
            QTimer::singleShot(at(1800), &events, [&proxy] { proxy.cutRealtime(true); });
        }
        const auto watch = OrderWatch::listen(client);
        watch->setMarkerReadsForTesting(marker);
        watch->setRefreshPeriodForTesting(periodMs);
        spin(at(3600));
        hour.received = proxy.bytesReceived();
        hour.realtime = proxy.realtimeBytesReceived();
        hour.lists = proxy.count(kList);
        hour.markers = proxy.count(kMarker);
    }
    spin(200); // the client's socket closes
    return hour;
}

// Bytes of one read through the relay.
template <typename F> qint64 bytesOf(WireProxy& proxy, F read)
{
    proxy.reset();
    read();
    return proxy.bytesReceived();
}

void printHour(const char* name, const Hour& before, const Hour& after)
{
    auto row = [](const char* mode, const Hour& h) {
        std::printf("  %-8s %12s  (Realtime %s)  %5lld lists  %5lld markers\n", mode,
                    qPrintable(mb(h.received)), qPrintable(kb(h.realtime)), qlonglong(h.lists),
                    qlonglong(h.markers));
    };
    std::printf("%s hour%s:\n", name,
                before.mostActive ? qPrintable(QStringLiteral(" (up to %1 active)").arg(after.mostActive))
                                  : "");
    row("before", before);
    row("marker", after);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::useScratchSettings();
    const int periodMs = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 100;
    Console::setSink([](const QString&) {});
    LocalBackend backend(LocalBackend::Seed::Empty);
    if (!backend.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(backend.error()));
        return 1;
    }
    Shop shop(backend);
    std::printf("bytes received per simulated hour, one console (a tick every %d ms here for 4 s)\n",
                periodMs);

    const Hour idleBefore = runHour(backend, shop, false, false, periodMs);
    const Hour idleAfter = runHour(backend, shop, false, true, periodMs);
    printHour("idle, socket up", idleBefore, idleAfter);
    const Hour busyBefore = runHour(backend, shop, true, false, periodMs);
    const Hour busyAfter = runHour(backend, shop, true, true, periodMs);
    printHour("busy, socket up then cut", busyBefore, busyAfter);

    // One read of each kind, for the arithmetic in the README.
    WireProxy proxy{QUrl(backend.url())};
    const auto client = supabase::Client::create(proxy.url(), backend.serviceKey());
    for (int active : {20, 50}) {
        shop.empty();
        for (int i = 0; i < active; ++i)
            shop.addLines(shop.placeOrder(i));
        const qint64 list =
            bytesOf(proxy, [&] { tavelo::waitFor(OrderRepository::fetchActiveOrdersFrom(client)); });
        const qint64 mark =
            bytesOf(proxy, [&] { tavelo::waitFor(OrderRepository::fetchActiveOrdersMarkerFrom(client)); });
        std::printf("one read at %d active orders (1-5 lines): list %s, marker %lld bytes\n", active,
                    qPrintable(kb(list)), qlonglong(mark));
    }

    // The records page: today's summary and first page, with 400 records today.
    shop.empty();
    backend.exec(QStringLiteral(
        "INSERT INTO order_records (id, customer_name, phone, address, status, total_price, created_at, "
        "order_type) "
        "SELECT gen_random_uuid()::text, 'ذو الفقار سلمان', '07712345678', '[delivery] المنصور، قرب الرواد', "
        "CASE WHEN g % 7 = 0 THEN 'cancelled' ELSE 'completed' END, 1000 * (g % 30), "
        "date_trunc('day', now()) + make_interval(mins => g), 'delivery' FROM generate_series(1, 400) g"));
    const QDateTime from = QDate::currentDate().startOfDay(),
                    to = QDate::currentDate().addDays(1).startOfDay();
    QCborMap period;
    period.insert(QStringLiteral("p_from"),
                  from.toOffsetFromUtc(from.offsetFromUtc()).toString(Qt::ISODateWithMs));
    period.insert(QStringLiteral("p_to"), to.toOffsetFromUtc(to.offsetFromUtc()).toString(Qt::ISODateWithMs));
    QCborMap summary = period, page = period;
    summary.insert(QStringLiteral("p_tz"), QStringLiteral("Asia/Baghdad"));
    page.insert(QStringLiteral("p_limit"), RecordsRepository::kRecordPageSize);
    const qint64 summaryBytes = bytesOf(proxy, [&] {
        tavelo::waitFor(client->rpc(QStringLiteral("order_records_summary"), summary).executeRaw());
    });
    const qint64 pageBytes = bytesOf(proxy, [&] {
        tavelo::waitFor(client->rpc(QStringLiteral("order_records_page"), page).executeRaw());
    });
    std::printf("records page, a visit (400 records today): summary %s + first page of 100 %s; each further "
                "page %s\n",
                qPrintable(kb(summaryBytes)), qPrintable(kb(pageBytes)), qPrintable(kb(pageBytes)));

    // The menu: the list, then the demo's pictures on a first and a second visit.
    const QDir images(QStringLiteral(TAVELO_DEMO_IMAGES));
    QList<QUrl> urls;
    qint64 pictureBytes = 0;
    for (const QString& name : images.entryList(QDir::Files)) {
        QFile file(images.filePath(name));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        pictureBytes += bytes.size();
        const QString path = QStringLiteral("items/") + name;
        auto bucket = client->storage(QStringLiteral("food-images"));
        tavelo::waitFor(bucket.upload(path, bytes, name));
        urls.append(QUrl(bucket.publicUrl(path)));
        backend.exec(
            QStringLiteral("INSERT INTO food_items (id, name, price, description, image_url, category) "
                           "VALUES ($1, 'بيتزا مارغريتا', 8000, 'عجينة رقيقة مع صلصة طماطم وجبنة', $2, "
                           "'Pizza')"),
            {name, urls.last().toString()});
    }
    for (int i = urls.size(); i < 20; ++i)
        backend.exec(
            QStringLiteral("INSERT INTO food_items (id, name, price, description, category) VALUES ($1, "
                           "'لبن عيران', 1000, 'بارد', 'Drinks')"),
            {QString::number(i)});
    const qint64 menuBytes = bytesOf(proxy, [&] {
        tavelo::waitFor(client->from(QStringLiteral("food_items")).select(QStringLiteral("*")).executeRaw());
    });
    auto visit = [&] {
        return bytesOf(proxy, [&] {
            PictureNetworkFactory factory;
            std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
            int left = int(urls.size());
            QEventLoop loop;
            for (const QUrl& url : urls) {
                QNetworkReply* reply = manager->get(QNetworkRequest(url));
                QObject::connect(reply, &QNetworkReply::finished, &loop, [&left, &loop, reply] {
                    reply->deleteLater();
                    if (--left == 0)
                        loop.quit();
                });
            }
            loop.exec();
        });
    };
    QDir(PictureNetworkFactory::cacheDirectory()).removeRecursively();
    const qint64 firstVisit = visit();
    const qint64 secondVisit = visit();
    std::printf(
        "menu page, a visit: the list of 20 items %s; %lld pictures (%s): first visit %s, second %s\n",
        qPrintable(kb(menuBytes)), qlonglong(urls.size()), qPrintable(kb(pictureBytes)),
        qPrintable(kb(firstVisit)), qPrintable(kb(secondVisit)));
    return 0;
}
