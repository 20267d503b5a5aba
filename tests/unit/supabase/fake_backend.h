#pragma once

// Test doubles shared by the client library tests: an HTTP server and a Phoenix WebSocket
// server on 127.0.0.1 (port 0) that record what they receive and answer what the test says,
// a clock the test advances by hand, and a helper that runs a task to its end.
// Frames and bodies are decoded here with QJsonDocument, not with the library's own parser,
// so a field the library misreads cannot pass on both ends.

#include "manual_timers.h"
#include "supabase/backend_error.h"
#include "supabase/timer_source.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace fake {

// ---------------------------------------------------------------------------------------
// Running a task to its end.

template <class T> struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Value> value;
    std::optional<supabase::BackendError> error;
    bool finished = false;
    std::function<void()> onFinished;
};

template <class T> QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value = true;
        } else {
            out->value = co_await task;
        }
    } catch (const supabase::BackendError& e) {
        out->error = e;
    }
    out->finished = true;
    if (out->onFinished)
        out->onFinished();
}

// Runs the event loop until the task ends or timeoutMs pass; check finished.
template <class T> Outcome<T> await(QCoro::Task<T>&& task, int timeoutMs = 10000)
{
    auto out = std::make_shared<Outcome<T>>();
    capture(std::move(task), out);
    if (!out->finished) {
        QEventLoop loop;
        out->onFinished = [&loop] {
            loop.quit();
        };
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        out->onFinished = nullptr;
    }
    return *out;
}

// ---------------------------------------------------------------------------------------
// HTTP

struct Request {
    QByteArray method;
    QString path;        // decoded
    QByteArray rawPath;  // as sent
    QByteArray rawQuery; // as sent, without "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

struct Reply {
    int status = 200;
    QByteArray body = "[]";
    QByteArray contentType = "application/json; charset=utf-8";
    bool hang = false; // never answer
};

class HttpServer : public QAbstractHttpServer {
public:
    HttpServer() { m_port = listen(QHostAddress::LocalHost, 0); }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

    QList<Request> requests;
    Reply reply;                                  // the answer to every request...
    std::function<Reply(const Request&)> handler; // ...unless this is set

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        Request r;
        r.method = methodName(request.method());
        r.path = request.url().path();
        r.rawPath = request.url().path(QUrl::FullyEncoded).toUtf8();
        r.rawQuery = request.url().query(QUrl::FullyEncoded).toUtf8();
        r.headers = request.headers();
        r.body = request.body();
        requests.append(r);

        const Reply answer = handler ? handler(r) : reply;
        if (answer.hang) {
            m_held.append(socket);
            return true;
        }
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(QHttpServerResponder::StatusCode(answer.status));
        responder.writeHeader("Content-Type", answer.contentType);
        responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
        responder.writeBody(answer.body);
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    static QByteArray methodName(QHttpServerRequest::Method method)
    {
        switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        default:
            return "OTHER";
        }
    }

    quint16 m_port = 0;
    QList<QPointer<QTcpSocket>> m_held;
};

// ---------------------------------------------------------------------------------------
// Realtime

// Frames are [join_ref, ref, topic, event, payload].
inline QString eventOf(const QJsonArray& frame)
{
    return frame.at(3).toString();
}

class RealtimeServer {
public:
    RealtimeServer() : m_server(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
        QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server, [this] { accept(); });
    }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

    // Stop listening (connections are refused) and listen again on the same port.
    void refuse() { m_server.close(); }
    bool resume() { return m_server.listen(QHostAddress::LocalHost, m_port); }

    QWebSocket* current() const { return m_connections.isEmpty() ? nullptr : m_connections.last().data(); }
    int connectionCount() const { return m_connectionCount; }
    bool connected() const { return current() && current()->state() == QAbstractSocket::ConnectedState; }
    QUrl lastRequestUrl() const { return m_lastUrl; }

    QList<QJsonArray> frames;          // every text frame received, in order
    QList<QPair<int, QString>> closes; // close code and reason of every connection that ended

    QList<QJsonArray> framesWith(const QString& event) const
    {
        QList<QJsonArray> out;
        for (const QJsonArray& f : frames)
            if (eventOf(f) == event)
                out.append(f);
        return out;
    }
    QJsonArray lastWith(const QString& event) const
    {
        const auto all = framesWith(event);
        return all.isEmpty() ? QJsonArray() : all.last();
    }

    void send(const QByteArray& text)
    {
        if (QWebSocket* ws = current())
            ws->sendTextMessage(QString::fromUtf8(text));
    }
    void sendBinary(const QByteArray& bytes)
    {
        if (QWebSocket* ws = current())
            ws->sendBinaryMessage(bytes);
    }
    void sendFrame(const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic,
                   const QString& event, const QJsonObject& payload)
    {
        send(QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}).toJson(QJsonDocument::Compact));
    }
    // Answers a phx_join frame: ok, its bindings echoed with the given ids.
    void replyJoinOk(const QJsonArray& join, const QList<int>& ids)
    {
        QJsonArray changes;
        const QJsonArray asked = join.at(4)
                                     .toObject()
                                     .value(QLatin1String("config"))
                                     .toObject()
                                     .value(QLatin1String("postgres_changes"))
                                     .toArray();
        for (int i = 0; i < asked.size(); ++i) {
            QJsonObject item = asked.at(i).toObject();
            item.insert(QStringLiteral("id"), ids.value(i));
            changes.append(item);
        }
        sendFrame(join.at(0), join.at(1), join.at(2).toString(), QStringLiteral("phx_reply"),
                  QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                              {QStringLiteral("response"),
                               QJsonObject{{QStringLiteral("postgres_changes"), changes}}}});
    }
    // Drops the TCP connection without a close frame (a network failure).
    void abortConnection()
    {
        if (QWebSocket* ws = current())
            ws->abort();
    }

private:
    void accept()
    {
        while (QWebSocket* ws = m_server.nextPendingConnection()) {
            ++m_connectionCount;
            m_lastUrl = ws->requestUrl();
            m_connections.append(ws);
            QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this](const QString& text) {
                frames.append(QJsonDocument::fromJson(text.toUtf8()).array());
            });
            QObject::connect(ws, &QWebSocket::disconnected, ws, [this, ws] {
                closes.append({ws->closeCode(), ws->closeReason()});
                ws->deleteLater();
            });
        }
    }

    QWebSocketServer m_server;
    quint16 m_port = 0;
    QList<QPointer<QWebSocket>> m_connections;
    int m_connectionCount = 0;
    QUrl m_lastUrl;
};

// A clock of the test's own (shared with the integration tests).
using Timers = tavelo::test::ManualTimers;

} // namespace fake
