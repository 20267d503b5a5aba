/*
 * Loads the bundled demo.json and turns it into rows for a fresh database: menu items whose
 * pictures are first uploaded through StorageCore, active orders with their lines and computed
 * totals, finished records followed by several weeks of generated history, and an offer. Every
 * timestamp is counted back from one UTC moment taken at the start, so the relative ages in the
 * JSON ("minutes_ago") become absolute times. Pictures are stored one by one before any row is
 * written. The rows then go in through a single transaction, one json_populate_recordset insert
 * per table, so a failure leaves none of them behind. Pictures already stored are not removed.
 */
#include "demo_data.h"

#include "log.h"
#include "resources.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <variant>

namespace lb {

namespace {

// Minutes become seconds for addSecs. For example, 90 minutes before 12:00:00.000Z gives
// 10:30:00.000Z, and the text keeps the milliseconds.
QString isoAgo(const QDateTime& now, qint64 minutes)
{
    return now.addSecs(-60 * minutes).toString(Qt::ISODateWithMs);
}

// The suffix is compared in lower case, so "A.PNG" is image/png. Any suffix other than png, jpg or
// jpeg falls back to application/octet-stream.
QByteArray mimeFor(const QString& file)
{
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}

// A few weeks of finished orders, so the records page has history, figures and a chart to show.
// Deterministic for a given moment: a fixed seed, times counted back from `now`. Most come at
// lunch and dinner (Baghdad time, UTC+3, no daylight saving), about one in ten is cancelled.
QJsonArray demoHistory(const QJsonObject& simulator, const QDateTime& now)
{
    QStringList names, phones, addresses;
    for (const auto& v : simulator.value(QStringLiteral("names")).toArray())
        names << v.toString();
    for (const auto& v : simulator.value(QStringLiteral("phones")).toArray())
        phones << v.toString();
    for (const auto& v : simulator.value(QStringLiteral("addresses")).toArray())
        addresses << v.toString();
    // If any of the three lists is empty, there is no history at all, since pick cannot draw from
    // an empty list.
    if (names.isEmpty() || phones.isEmpty() || addresses.isEmpty())
        return {};

    // The fixed seed makes the sequence of draws, and so every generated row, the same on each run
    // for the same now. Rows differ between runs only through which ones the cut-off below drops.
    QRandomGenerator rng(19);
    auto pick = [&rng](const QStringList& list) {
        // bounded(n) yields 0..n-1, which is always a valid index.
        return list.at(int(rng.bounded(quint32(list.size()))));
    };
    // Weight of each local hour of the day: quiet mornings, lunch and dinner peaks.
    static constexpr int kHourWeight[24] = {1, 0,  0, 0, 0, 0, 0, 0,  1,  2, 3, 5,
                                            9, 10, 8, 4, 3, 4, 6, 10, 11, 9, 5, 2};
    // The weights add up to 93, so each roll below is 0..92.
    int weightSum = 0;
    for (int w : kHourWeight)
        weightSum += w;
    const int offsetSecs = 3 * 3600;
    // Local dates and hours are UTC shifted forward three hours; today is the local date of now.
    const QDate today = now.addSecs(offsetSecs).date();
    QJsonArray out;
    // This covers 43 local days, oldest first, ending with today.
    for (int daysAgo = 42; daysAgo >= 0; --daysAgo) {
        const QDate day = today.addDays(-daysAgo);
        // Thursday and Friday count as the weekend and get 25 more orders: 80 to 109 a day instead
        // of 55 to 84.
        const bool weekend = day.dayOfWeek() == Qt::Thursday || day.dayOfWeek() == Qt::Friday;
        const int count = 55 + int(rng.bounded(30u)) + (weekend ? 25 : 0);
        for (int i = 0; i < count; ++i) {
            // This is a weighted draw: the loop subtracts each hour's weight until the roll falls
            // inside one. Roll 0 stops at hour 0. Roll 1 passes hour 0 (weight 1), then passes the
            // zero-weight hours 1 to 7 because 0 >= 0, and stops at hour 8. A zero-weight hour can
            // never be chosen.
            int roll = int(rng.bounded(quint32(weightSum)));
            int hour = 0;
            while (roll >= kHourWeight[hour])
                roll -= kHourWeight[hour++];
            // The local wall time is built as if it were UTC and then moved back three hours, so
            // local 12:30 is stored as 09:30 UTC.
            const QDateTime at =
                QDateTime(day, QTime(hour, int(rng.bounded(60u)), int(rng.bounded(60u))), Qt::UTC)
                    .addSecs(-offsetSecs);
            // The random draws above still happen for a skipped row, so the rows that are kept do
            // not shift when the cut-off moves.
            if (at >= now.addSecs(-3 * 3600))
                continue; // the last hours belong to the demo's own records and active orders
            QJsonObject r;
            // The id is shaped like a version-4 UUID: 8-4-4-4-12 lowercase hex digits, each field
            // zero-padded to its width, with 4 and a fixed as the first digits of the third and
            // fourth groups. The last field keeps the low 48 bits of a 64-bit draw.
            r.insert(QStringLiteral("id"),
                     QStringLiteral("%1-%2-4%3-a%4-%5")
                         .arg(rng.generate(), 8, 16, QLatin1Char('0'))
                         .arg(rng.bounded(0x10000u), 4, 16, QLatin1Char('0'))
                         .arg(rng.bounded(0x1000u), 3, 16, QLatin1Char('0'))
                         .arg(rng.bounded(0x1000u), 3, 16, QLatin1Char('0'))
                         .arg(rng.generate64() & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0')));
            r.insert(QStringLiteral("customer_name"), pick(names));
            r.insert(QStringLiteral("phone"), pick(phones));
            // One draw picks the kind: 0 to 44 delivery, 45 to 71 takeaway, 72 to 91 dine-in, 92
            // to 96 no type but a type tag in the address, and 97 to 99 no type at all.
            const quint32 kind = rng.bounded(100u);
            // A default QJsonValue is null, so the two untyped kinds are stored with a null
            // order_type.
            QJsonValue type;
            QString address;
            if (kind < 45) {
                type = QStringLiteral("delivery");
                address = pick(addresses);
            } else if (kind < 72) {
                type = QStringLiteral("takeaway");
                address = QStringLiteral("[takeaway] يستلم من الفرع");
            } else if (kind < 92) {
                type = QStringLiteral("dinein");
                // Table numbers run from 1 to 12.
                address = QStringLiteral("طاولة %1").arg(1 + rng.bounded(12u));
            } else if (kind < 97) {
                address = QStringLiteral("[delivery] ") + pick(addresses); // older rows: type only as a tag
            } else {
                address = pick(addresses); // neither: an unknown type
            }
            r.insert(QStringLiteral("order_type"), type);
            r.insert(QStringLiteral("address"), address);
            // About ten percent are cancelled; every other row is completed.
            r.insert(QStringLiteral("status"),
                     rng.bounded(100u) < 10 ? QStringLiteral("cancelled") : QStringLiteral("completed"));
            // Totals move in steps of 250, from 3000 (12 × 250) to 40250 (161 × 250).
            r.insert(QStringLiteral("total_price"), 250 * (12 + int(rng.bounded(150u))));
            r.insert(QStringLiteral("created_at"), at.toString(Qt::ISODate));
            out.append(r);
        }
    }
    return out;
}

} // namespace

// The path is split on '/', each segment is encoded on its own, and the segments are rejoined, so
// the separators survive. For example, "items/1_a b.png" becomes "items/1_a%20b.png".
QString publicObjectUrl(const QString& baseUrl, const QString& bucket, const QString& path)
{
    QStringList segments;
    for (const QString& s : path.split(QLatin1Char('/')))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(s));
    return baseUrl + QStringLiteral("/storage/v1/object/public/") + bucket + QLatin1Char('/') +
           segments.join(QLatin1Char('/'));
}

bool seedDemoData(PgConn& conn, StorageCore& storage, const QString& baseUrl, QString* error)
{
    // A missing or unparsable resource gives an empty object. Every section below then reads as
    // empty, and the seed inserts nothing.
    const QJsonObject demo =
        QJsonDocument::fromJson(readResource(QStringLiteral(":/demo/demo.json"))).object();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 uploadMillis = now.toMSecsSinceEpoch() - 86'400'000; // as if uploaded yesterday

    // Pictures first, each its own transaction (an upsert, so an interrupted seed can rerun).
    QJsonArray menu;
    QHash<QString, QJsonObject> menuById;
    QHash<QString, QString> pictureUrls; // demo file name -> its public address
    // Each picture is stored before its item is kept, so an item's image_url always points at an
    // object that exists. The exception is a broken_image, which deliberately does not.
    for (const auto& v : demo.value(QStringLiteral("menu")).toArray()) {
        QJsonObject item = v.toObject();
        // Both picture keys are taken out of the item; only the image_url added below reaches the
        // food_items row.
        const QString image = item.take(QStringLiteral("image")).toString();
        const QString broken = item.take(QStringLiteral("broken_image")).toString();
        if (!image.isEmpty()) {
            const QByteArray bytes = readResource(QStringLiteral(":/demo/images/") + image);
            if (bytes.isEmpty()) {
                *error = QStringLiteral("demo picture %1 is missing").arg(image);
                return false;
            }
            // Each path embeds an upload time in milliseconds. Adding 7919 ms per picture gives
            // successive pictures the times T, T+7919, T+15838 and so on.
            const QString path = QStringLiteral("items/%1_%2").arg(uploadMillis).arg(image);
            uploadMillis += 7'919;
            auto stored = storage.put(conn, QStringLiteral("service_role"), {}, QStringLiteral("food-images"),
                                      path, bytes, mimeFor(image), "max-age=3600", true);
            // A failed upload stops the seed before any row is written.
            if (auto* e = std::get_if<StorageError>(&stored)) {
                *error = QStringLiteral("demo picture %1: %2").arg(image, e->message);
                return false;
            }
            const QString url = publicObjectUrl(baseUrl, QStringLiteral("food-images"), path);
            pictureUrls.insert(image, url);
            item.insert(QStringLiteral("image_url"), url);
        } else if (!broken.isEmpty()) {
            // An address that does not resolve to an object, to show the picture fallback.
            item.insert(QStringLiteral("image_url"),
                        publicObjectUrl(baseUrl, QStringLiteral("food-images"), broken));
        }
        // Items are indexed by id so that order lines below can copy each food's name and price.
        menuById.insert(item.value(QStringLiteral("id")).toString(), item);
        menu.append(item);
    }

    QJsonArray orders, lines;
    for (const auto& v : demo.value(QStringLiteral("orders")).toArray()) {
        QJsonObject order = v.toObject();
        const qint64 minutes = order.take(QStringLiteral("minutes_ago")).toInteger();
        const QJsonArray items = order.take(QStringLiteral("items")).toArray();
        double total = 0;
        for (const auto& l : items) {
            const QJsonObject line = l.toObject();
            // An unknown or missing food id gives an empty object. That line then gets a null
            // food_id, name and price, and adds 0 to the total.
            const QJsonObject food = menuById.value(line.value(QStringLiteral("food")).toString());
            // The quantity defaults to 1 when the line has none.
            const int quantity = line.value(QStringLiteral("quantity")).toInt(1);
            total += food.value(QStringLiteral("price")).toDouble() * quantity;
            lines.append(QJsonObject{{QStringLiteral("order_id"), order.value(QStringLiteral("id"))},
                                     {QStringLiteral("food_id"), food.value(QStringLiteral("id"))},
                                     {QStringLiteral("name"), food.value(QStringLiteral("name"))},
                                     {QStringLiteral("price"), food.value(QStringLiteral("price"))},
                                     {QStringLiteral("quantity"), quantity}});
        }
        // The total is recomputed from the lines. For example, two items at 3000 and one at 4500
        // give 10500, whatever total the JSON may carry.
        order.insert(QStringLiteral("total_price"), total);
        order.insert(QStringLiteral("created_at"), isoAgo(now, minutes));
        orders.append(order);
    }
    QJsonArray records;
    for (const auto& v : demo.value(QStringLiteral("records")).toArray()) {
        QJsonObject record = v.toObject();
        record.insert(QStringLiteral("created_at"),
                      isoAgo(now, record.take(QStringLiteral("minutes_ago")).toInteger()));
        records.append(record);
    }
    // Generated history is appended after the hand-written records.
    for (const auto& r : demoHistory(demo.value(QStringLiteral("simulator")).toObject(), now))
        records.append(r);

    // The offers banner links to one of the uploaded pictures.
    QJsonArray offers;
    const QString offerPicture =
        demo.value(QStringLiteral("offer")).toObject().value(QStringLiteral("image")).toString();
    // The offer is added only when it names a picture that was uploaded above. Otherwise offers
    // stays empty and its insert adds no rows.
    if (pictureUrls.contains(offerPicture))
        offers.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("current")},
                                  {QStringLiteral("url"), pictureUrls.value(offerPicture)},
                                  {QStringLiteral("updated_at"), isoAgo(now, 60)}});

    auto json = [](const QJsonArray& a) {
        return QJsonDocument(a).toJson(QJsonDocument::Compact);
    };
    // Each step runs only if every step before it succeeded, so e holds the first error and the
    // later statements are skipped.
    std::optional<PgError> e = conn.run("BEGIN");
    if (!e)
        e = conn.run("INSERT INTO public.food_items SELECT * FROM "
                     "json_populate_recordset(NULL::public.food_items, $1)",
                     {json(menu)});
    if (!e)
        e = conn.run(
            "INSERT INTO public.orders SELECT * FROM json_populate_recordset(NULL::public.orders, $1)",
            {json(orders)});
    if (!e)
        e = conn.run("INSERT INTO public.order_items (order_id, food_id, name, price, quantity) "
                     "SELECT order_id, food_id, name, price, quantity "
                     "FROM json_populate_recordset(NULL::public.order_items, $1)",
                     {json(lines)});
    if (!e)
        e = conn.run("INSERT INTO public.order_records "
                     "SELECT * FROM json_populate_recordset(NULL::public.order_records, $1)",
                     {json(records)});
    if (!e)
        e = conn.run("INSERT INTO public.offers "
                     "SELECT * FROM json_populate_recordset(NULL::public.offers, $1)",
                     {json(offers)});
    if (!e)
        e = conn.run("COMMIT");
    // ROLLBACK also runs when COMMIT itself failed; its own result is ignored.
    if (e) {
        conn.run("ROLLBACK");
        *error = QStringLiteral("demo data: %1").arg(e->message);
        return false;
    }
    logLine(QStringLiteral("demo data loaded: %1 menu items, %2 orders with %3 lines, %4 records")
                .arg(menu.size())
                .arg(orders.size())
                .arg(lines.size())
                .arg(records.size()));
    return true;
}

} // namespace lb
