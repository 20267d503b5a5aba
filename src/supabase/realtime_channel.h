#pragma once

#include <QCborMap>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace supabase {

class Client;
class RealtimeSocket;

// One Phoenix channel with postgres_changes bindings. Bindings are added before subscribe().
class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    enum class Event { All, Insert, Update, Delete };
    Q_ENUM(Event)
    enum class Status { Closed, Joining, Joined, Errored, Leaving };
    Q_ENUM(Status)
    using Listener = std::function<void(const QCborMap& payload)>; // payload: the "data" object
    // Leaves the channel if it is still joined. A listener may delete its channel.
    ~RealtimeChannel() override;

    RealtimeChannel& onPostgresChanges(Event event, const QString& schema, const QString& table,
                                       Listener listener, const QString& filter = {});
    // Joins now if the socket is open, else as soon as it opens; opens the socket if needed.
    void subscribe();
    // Sends phx_leave and forgets the channel without awaiting the reply (as the hosted SDK
    // does); listeners are not called any more after this returns. The socket closes when
    // its last channel is gone.
    QCoro::Task<void> unsubscribe();

    QString topic() const { return m_topic; }
    Status status() const { return m_status; }

signals:
    void statusChanged(supabase::RealtimeChannel::Status status);
    // Joined again after a socket reconnect or a phx_error: changes made meanwhile were not
    // delivered, so listeners should re-read what they show.
    void rejoined();
    // The server closed the channel (phx_close), or its join reply did not match the bindings
    // (status Errored then); no rejoin.
    void closed();

private:
    friend class RealtimeSocket;
    friend class Client;
    RealtimeChannel(RealtimeSocket* socket, QString topic);

    struct Binding {
        Event event;
        QString schema, table, filter;
        Listener listener;
        qint64 serverId = -1;
    };
    QPointer<RealtimeSocket> m_socket;
    QString m_topic;
    Status m_status = Status::Closed;
    QList<Binding> m_bindings;
    QString m_joinRef;
    QString m_tokenSent; // the access token the server last got from this channel
    bool m_joinedOnce = false;
    bool m_wanted = false;
    int m_rejoinAttempt = 0;
    int m_rejoinTimer = 0;
    int m_joinTimeoutTimer = 0;

    // Used by RealtimeSocket.
    void rejoin();
    void handleMessage(const QString& event, const QString& ref, const QCborMap& payload);
    void handleSocketClosed();
    void sendAccessToken();

    void setStatus(Status status);
    QCborMap joinPayload();
    void handleJoinReply(const QCborMap& payload);
    void deliver(const QCborMap& payload);
    void scheduleRejoin();
    void closeForGood();
    void cancelTimers();
};

} // namespace supabase
