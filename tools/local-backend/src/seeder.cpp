#include "seeder.h"

#include "log.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace lb {

namespace {

// The layout of a data folder: "1" had one schema file, "2" the platform files and
// migrations.
constexpr char kLayout[] = "2";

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
    if (names.isEmpty() || phones.isEmpty() || addresses.isEmpty())
        return {};

    QRandomGenerator rng(19);
    auto pick = [&rng](const QStringList& list) {
        return list.at(int(rng.bounded(quint32(list.size()))));
    };
    // Weight of each local hour of the day: quiet mornings, lunch and dinner peaks.
    static constexpr int kHourWeight[24] = {1, 0,  0, 0, 0, 0, 0, 0,  1,  2, 3, 5,
                                            9, 10, 8, 4, 3, 4, 6, 10, 11, 9, 5, 2};
    int weightSum = 0;
    for (int w : kHourWeight)
        weightSum += w;
    const int offsetSecs = 3 * 3600;
    const QDate today = now.addSecs(offsetSecs).date();
    QJsonArray out;
    for (int daysAgo = 42; daysAgo >= 0; --daysAgo) {
        const QDate day = today.addDays(-daysAgo);
        const bool weekend = day.dayOfWeek() == Qt::Thursday || day.dayOfWeek() == Qt::Friday;
        const int count = 55 + int(rng.bounded(30u)) + (weekend ? 25 : 0);
        for (int i = 0; i < count; ++i) {
            int roll = int(rng.bounded(quint32(weightSum)));
            int hour = 0;
            while (roll >= kHourWeight[hour])
                roll -= kHourWeight[hour++];
            const QDateTime at =
                QDateTime(day, QTime(hour, int(rng.bounded(60u)), int(rng.bounded(60u))), Qt::UTC)
                    .addSecs(-offsetSecs);
            if (at >= now.addSecs(-3 * 3600))
                continue; // the last hours belong to the demo's own records and active orders
            QJsonObject r;
            r.insert(QStringLiteral("id"),
                     QStringLiteral("%1-%2-4%3-a%4-%5")
                         .arg(rng.generate(), 8, 16, QLatin1Char('0'))
                         .arg(rng.bounded(0x10000u), 4, 16, QLatin1Char('0'))
                         .arg(rng.bounded(0x1000u), 3, 16, QLatin1Char('0'))
                         .arg(rng.bounded(0x1000u), 3, 16, QLatin1Char('0'))
                         .arg(rng.generate64() & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0')));
            r.insert(QStringLiteral("customer_name"), pick(names));
            r.insert(QStringLiteral("phone"), pick(phones));
            const quint32 kind = rng.bounded(100u);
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
                address = QStringLiteral("طاولة %1").arg(1 + rng.bounded(12u));
            } else if (kind < 97) {
                address = QStringLiteral("[delivery] ") + pick(addresses); // older rows: type only as a tag
            } else {
                address = pick(addresses); // neither: an unknown type
            }
            r.insert(QStringLiteral("order_type"), type);
            r.insert(QStringLiteral("address"), address);
            r.insert(QStringLiteral("status"),
                     rng.bounded(100u) < 10 ? QStringLiteral("cancelled") : QStringLiteral("completed"));
            r.insert(QStringLiteral("total_price"), 250 * (12 + int(rng.bounded(150u))));
            r.insert(QStringLiteral("created_at"), at.toString(Qt::ISODate));
            out.append(r);
        }
    }
    return out;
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
    if (r.bytes(0, 0) == "t") {
        PgResult layout = m_conn.exec("SELECT (SELECT value FROM _local.meta WHERE key = 'schema_version'), "
                                      "current_setting('data_directory')");
        if (!layout.ok()) {
            *error = layout.error(m_conn.raw()).message;
            return false;
        }
        if (layout.text(0, 0) != QLatin1String(kLayout)) {
            // The first layout had its own schema file and no migrations; converting it would
            // be guesswork, and a new folder costs a second.
            *error = QStringLiteral("%1 was made by an older version of the local backend; remove it or use "
                                    "another folder")
                         .arg(QFileInfo(layout.text(0, 1)).absolutePath());
            return false;
        }
        // Granted by the platform files since migrations add extensions; folders made before.
        if (auto e = m_conn.run("GRANT CREATE ON SCHEMA extensions TO project_admin")) {
            *error = e->message;
            return false;
        }
        // The buckets' upload limits, which a hosted project has and folders made before lack.
        if (auto e =
                m_conn.run("ALTER TABLE storage.buckets ADD COLUMN IF NOT EXISTS file_size_limit bigint, "
                           "ADD COLUMN IF NOT EXISTS allowed_mime_types text[]")) {
            *error = e->message;
            return false;
        }
    } else if (!applyPlatform(requestedSeed, error)) {
        return false;
    }
    if (!applyMigrations(error))
        return false;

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

bool Seeder::applyPlatform(const QString& requestedSeed, QString* error)
{
    // The publication's warning that wal_level is not logical is expected: changes come from
    // triggers here.
    if (auto e = m_conn.run("BEGIN; SET LOCAL client_min_messages = error")) {
        *error = e->message;
        return false;
    }
    const QDir dir(QStringLiteral(":/sql/platform"));
    for (const QString& name : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        // Several statements in one simple query, inside the one transaction.
        if (auto e = m_conn.run(readResource(dir.filePath(name)).constData())) {
            m_conn.run("ROLLBACK");
            *error = QStringLiteral("platform file %1: %2").arg(name, e->message);
            return false;
        }
    }
    // Our own bookkeeping, and the migration history as the command line tool keeps it.
    auto e = m_conn.run("CREATE SCHEMA _local; "
                        "CREATE TABLE _local.meta (key text PRIMARY KEY, value text NOT NULL); "
                        "CREATE SCHEMA supabase_migrations; "
                        "CREATE TABLE supabase_migrations.schema_migrations "
                        "(version text PRIMARY KEY, statements text[], name text)");
    if (!e)
        e = m_conn.run(
            "INSERT INTO _local.meta (key, value) VALUES ('schema_version', $1), ('seed_wanted', $2)",
            {QByteArray(kLayout), requestedSeed.toUtf8()});
    if (!e)
        e = m_conn.run("COMMIT");
    if (e) {
        m_conn.run("ROLLBACK");
        *error = QStringLiteral("platform: %1").arg(e->message);
        return false;
    }
    logLine(QStringLiteral("platform schemas created (seed: %1)").arg(requestedSeed));
    return true;
}

bool Seeder::applyMigrations(QString* error)
{
    // <version>_<name>.sql, applied in name order; other files are not migrations.
    static const QRegularExpression fileName(QStringLiteral("^([0-9]+)_(.*)\\.sql$"));
    const QDir dir(QStringLiteral(":/migrations"));
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = fileName.match(file);
        if (!m.hasMatch()) {
            logLine(QStringLiteral("skipped %1: not named <version>_<name>.sql").arg(file));
            continue;
        }
        const QByteArray version = m.captured(1).toUtf8();
        PgResult done = m_conn.execParams(
            "SELECT 1 FROM supabase_migrations.schema_migrations WHERE version = $1", {version});
        if (!done.ok()) {
            *error = done.error(m_conn.raw()).message;
            return false;
        }
        if (done.rows() > 0)
            continue;
        const QByteArray script = readResource(dir.filePath(file));
        QStringList statements = splitSqlStatements(QString::fromUtf8(script));
        for (QString& st : statements) // as a text[] literal element
            st = QLatin1Char('"') +
                 QString(st)
                     .replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                     .replace(QLatin1Char('"'), QLatin1String("\\\"")) +
                 QLatin1Char('"');
        QElapsedTimer clock;
        clock.start();
        std::optional<PgError> e = m_conn.run("BEGIN");
        if (!e)
            e = m_conn.run(
                "INSERT INTO supabase_migrations.schema_migrations (version, name, statements) "
                "VALUES ($1, $2, $3::text[])",
                {version, m.captured(2).toUtf8(),
                 (QLatin1Char('{') + statements.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8()});
        // As the project owner, not as superuser: what fails here would fail on a hosted project.
        // Its "already exists, skipping" notices are what makes it safe to run again; only
        // warnings go to the log.
        if (!e)
            e = m_conn.run(
                "SELECT set_config('role', $1, true), set_config('client_min_messages', 'warning', true)",
                {ownerRole().toUtf8()});
        if (!e)
            e = m_conn.run(script.constData());
        if (!e)
            e = m_conn.run("COMMIT");
        if (e) {
            m_conn.run("ROLLBACK");
            *error = QStringLiteral("migration %1 failed: %2").arg(file, e->message);
            return false;
        }
        logLine(QStringLiteral("migration %1 applied in %2 ms").arg(file).arg(clock.elapsed()));
    }
    return true;
}

QStringList splitSqlStatements(const QString& script)
{
    QStringList out;
    QString current;
    const qsizetype n = script.size();
    auto flush = [&] {
        const QString st = current.trimmed();
        if (!st.isEmpty())
            out << st;
        current.clear();
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = script[i];
        const QChar next = i + 1 < n ? script[i + 1] : QChar();
        qsizetype end = i + 1; // one past what this step takes whole
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            end = script.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            int depth = 0; // block comments nest
            end = i;
            while (end < n) {
                if (script.mid(end, 2) == QLatin1String("/*")) {
                    ++depth;
                    end += 2;
                } else if (script.mid(end, 2) == QLatin1String("*/")) {
                    end += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++end;
                }
            }
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote stays inside; E'…' strings may also escape one with a backslash.
            auto word = [&](qsizetype at) {
                return at >= 0 && (script[at].isLetterOrNumber() || script[at] == QLatin1Char('_'));
            };
            const bool escapes = c == QLatin1Char('\'') && i > 0 &&
                                 script[i - 1].toLower() == QLatin1Char('e') && !word(i - 2);
            end = i + 1;
            while (end < n) {
                if (escapes && script[end] == QLatin1Char('\\')) {
                    end += 2;
                } else if (script[end] == c) {
                    if (end + 1 < n && script[end + 1] == c) {
                        end += 2;
                    } else {
                        ++end;
                        break;
                    }
                } else {
                    ++end;
                }
            }
            end = std::min(end, n);
        } else if (c == QLatin1Char('$')) {
            static const QRegularExpression tag(QStringLiteral("\\$([A-Za-z_][A-Za-z_0-9]*)?\\$"));
            const QRegularExpressionMatch m = tag.match(script, i, QRegularExpression::NormalMatch,
                                                        QRegularExpression::AnchorAtOffsetMatchOption);
            // $1 is a parameter and a$b$ part of a name, not quoting.
            const bool inWord =
                i > 0 && (script[i - 1].isLetterOrNumber() || script[i - 1] == QLatin1Char('_') ||
                          script[i - 1] == QLatin1Char('$'));
            if (m.hasMatch() && !inWord) {
                const qsizetype close = script.indexOf(m.captured(0), i + m.capturedLength());
                end = close < 0 ? n : close + m.capturedLength();
            }
        } else if (c == QLatin1Char(';')) {
            flush();
            i = end;
            continue;
        }
        current += script.mid(i, end - i);
        i = end;
    }
    flush();
    return out;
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
    for (const auto& r : demoHistory(demo.value(QStringLiteral("simulator")).toObject(), now))
        records.append(r);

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
