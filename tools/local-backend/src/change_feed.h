#pragma once

#include "pg.h"
#include "raw_json.h"

#include <QObject>
#include <deque>
#include <functional>
#include <optional>

class QSocketNotifier;

namespace lb {

// One committed row change, as the table triggers describe it.
struct ChangeEvent {
    QString schema;
    QString table;
    QString type; // INSERT, UPDATE, DELETE
    QString commitTimestamp;
    QByteArray record;    // to_jsonb(NEW) text, empty for DELETE
    QByteArray oldRecord; // primary key columns of OLD, empty for INSERT
    std::optional<RawJson> parsedRecord;
    std::optional<RawJson> parsedOld;
};

// LISTENs on its own connection, driven by a QSocketNotifier on the event loop. A change too
// big for a notification (8000 bytes) arrives as a reference into an outbox table and is read
// back before anything after it is delivered, so events keep their commit order.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const ChangeEvent&)>;

    explicit ChangeFeed(QObject* parent = nullptr);
    ~ChangeFeed() override;

    bool start(const PgAddress& address, const QString& user, QString* error);
    void stop();
    void setSink(Sink sink) { m_sink = std::move(sink); }

private:
    void onReadable();
    void pump();
    void deliver(const QByteArray& payload);

    PGconn* m_conn = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::deque<QByteArray> m_pending;
    bool m_fetching = false;
    Sink m_sink;
};

} // namespace lb
