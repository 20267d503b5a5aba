#include "seeder.h"

#include "log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace lb {

namespace {

QByteArray readResource(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString isoAgo(const QDateTime& now, qint64 minutes)
{
    return now.addSecs(-60 * minutes).toString(Qt::ISODateWithMs);
}

QByteArray mimeFor(const QString& file)
{
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}

} // namespace

QString publicObjectUrl(const QString& baseUrl, const QString& bucket, const QString& path)
{
    QStringList segments;
    for (const QString& s : path.split(QLatin1Char('/')))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(s));
    return baseUrl + QStringLiteral("/storage/v1/object/public/") + bucket + QLatin1Char('/') +
           segments.join(QLatin1Char('/'));
}

Seeder::Seeder(PgConn& conn, StorageCore& storage, QString baseUrl)
    : m_conn(conn), m_storage(storage), m_baseUrl(std::move(baseUrl))
{
}

bool Seeder::ensure(const QString& requestedSeed, QString* error)
{
    PgResult r = m_conn.exec("SELECT to_regclass('_local.meta') IS NOT NULL");
    if (!r.ok()) {
        *error = r.error(m_conn.raw()).message;
        return false;
    }
    if (r.bytes(0, 0) != "t") {
        const QByteArray schema = readResource(QStringLiteral(":/sql/schema.sql"));
        if (auto e = m_conn.run("BEGIN")) {
            *error = e->message;
            return false;
        }
        // Several statements in one simple query: all of them or none.
        auto e = m_conn.run(schema.constData());
        if (!e)
            e = m_conn.run("INSERT INTO _local.meta (key, value) VALUES ('seed_wanted', $1)",
                           {requestedSeed.toUtf8()});
        if (!e)
            e = m_conn.run("COMMIT");
        if (e) {
            m_conn.run("ROLLBACK");
            *error = QStringLiteral("schema: %1").arg(e->message);
            return false;
        }
        logLine(QStringLiteral("schema created (seed: %1)").arg(requestedSeed));
    }
    PgResult state = m_conn.exec("SELECT (SELECT value FROM _local.meta WHERE key = 'seed_wanted'), "
                                 "(SELECT value FROM _local.meta WHERE key = 'seeded')");
    if (!state.ok()) {
        *error = state.error(m_conn.raw()).message;
        return false;
    }
    if (!state.isNull(0, 1))
        return true; // already done
    const QString wanted = state.text(0, 0);
    if (wanted == QLatin1String("demo") && !seedDemo(error))
        return false;
    if (auto e =
            m_conn.run("INSERT INTO _local.meta (key, value) VALUES ('seeded', $1)", {wanted.toUtf8()})) {
        *error = e->message;
        return false;
    }
    return true;
}

bool Seeder::seedDemo(QString* error)
{
    const QJsonObject demo =
        QJsonDocument::fromJson(readResource(QStringLiteral(":/demo/demo.json"))).object();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 uploadMillis = now.toMSecsSinceEpoch() - 86'400'000; // as if uploaded yesterday

    // Pictures first, each its own transaction (an upsert, so an interrupted seed can rerun).
    QJsonArray menu;
    QHash<QString, QJsonObject> menuById;
    QHash<QString, QString> pictureUrls; // demo file name -> its public address
    for (const auto& v : demo.value(QStringLiteral("menu")).toArray()) {
        QJsonObject item = v.toObject();
        const QString image = item.take(QStringLiteral("image")).toString();
        const QString broken = item.take(QStringLiteral("broken_image")).toString();
        if (!image.isEmpty()) {
            const QByteArray bytes = readResource(QStringLiteral(":/demo/images/") + image);
            if (bytes.isEmpty()) {
                *error = QStringLiteral("demo picture %1 is missing").arg(image);
                return false;
            }
            const QString path = QStringLiteral("items/%1_%2").arg(uploadMillis).arg(image);
            uploadMillis += 7'919;
            auto stored =
                m_storage.put(m_conn, QStringLiteral("service_role"), {}, QStringLiteral("food-images"), path,
                              bytes, mimeFor(image), "max-age=3600", true);
            if (auto* e = std::get_if<StorageError>(&stored)) {
                *error = QStringLiteral("demo picture %1: %2").arg(image, e->message);
                return false;
            }
            const QString url = publicObjectUrl(m_baseUrl, QStringLiteral("food-images"), path);
            pictureUrls.insert(image, url);
            item.insert(QStringLiteral("image_url"), url);
        } else if (!broken.isEmpty()) {
            // An address that does not resolve to an object, to show the picture fallback.
            item.insert(QStringLiteral("image_url"),
                        publicObjectUrl(m_baseUrl, QStringLiteral("food-images"), broken));
        }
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
            const QJsonObject food = menuById.value(line.value(QStringLiteral("food")).toString());
            const int quantity = line.value(QStringLiteral("quantity")).toInt(1);
            total += food.value(QStringLiteral("price")).toDouble() * quantity;
            lines.append(QJsonObject{{QStringLiteral("order_id"), order.value(QStringLiteral("id"))},
                                     {QStringLiteral("food_id"), food.value(QStringLiteral("id"))},
                                     {QStringLiteral("name"), food.value(QStringLiteral("name"))},
                                     {QStringLiteral("price"), food.value(QStringLiteral("price"))},
                                     {QStringLiteral("quantity"), quantity}});
        }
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

    // The offers banner links to one of the uploaded pictures.
    QJsonArray offers;
    const QString offerPicture =
        demo.value(QStringLiteral("offer")).toObject().value(QStringLiteral("image")).toString();
    if (pictureUrls.contains(offerPicture))
        offers.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("current")},
                                  {QStringLiteral("url"), pictureUrls.value(offerPicture)},
                                  {QStringLiteral("updated_at"), isoAgo(now, 60)}});

    auto json = [](const QJsonArray& a) {
        return QJsonDocument(a).toJson(QJsonDocument::Compact);
    };
    std::optional<PgError> e = m_conn.run("BEGIN");
    if (!e)
        e = m_conn.run("INSERT INTO public.food_items SELECT * FROM "
                       "json_populate_recordset(NULL::public.food_items, $1)",
                       {json(menu)});
    if (!e)
        e = m_conn.run(
            "INSERT INTO public.orders SELECT * FROM json_populate_recordset(NULL::public.orders, $1)",
            {json(orders)});
    if (!e)
        e = m_conn.run("INSERT INTO public.order_items (order_id, food_id, name, price, quantity) "
                       "SELECT order_id, food_id, name, price, quantity "
                       "FROM json_populate_recordset(NULL::public.order_items, $1)",
                       {json(lines)});
    if (!e)
        e = m_conn.run("INSERT INTO public.order_records "
                       "SELECT * FROM json_populate_recordset(NULL::public.order_records, $1)",
                       {json(records)});
    if (!e)
        e = m_conn.run("INSERT INTO public.offers "
                       "SELECT * FROM json_populate_recordset(NULL::public.offers, $1)",
                       {json(offers)});
    if (!e)
        e = m_conn.run("COMMIT");
    if (e) {
        m_conn.run("ROLLBACK");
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
