/*
 * Serves the realtime websocket endpoint. upgrade checks the path, API key, serializer version and
 * connection count on the HTTP request, then hands the socket to QWebSocketServer. onNewConnection
 * wraps each accepted socket in a Session with an idle timer. Incoming Phoenix frames go through
 * onMessage to heartbeat, join, leave and token handling, and a join turns postgres_changes
 * entries into Bindings checked against the catalogue. publish formats each change once and sends
 * it to every channel whose bindings match and whose identity may see it, while a single-shot
 * timer closes channels whose token expiry has passed.
 */
#include "realtime_service.h"

#include "auth.h"
#include "log.h"
#include "raw_json.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

namespace lb {

namespace {

QByteArray errorBody(const char* message)
{
    return QByteArray("{\"error\":\"") + message + "\"}";
}

// A stable id per binding: identical parameters give identical ids, within the 27-bit range
// the hosted service's ids use.
qint64 bindingId(const QString& event, const QString& schema, const QString& table, const QString& filter)
{
    // This is 32-bit FNV-1a over the four fields joined with 0x1f, so "a"+"bc" and "ab"+"c" hash
    // different keys. The mask keeps the low 27 bits, 0 to 134217727, so distinct bindings may
    // share an id, and publish lists a shared id once.
    quint32 h = 2166136261u;
    const QByteArray key =
        (event + QChar(0x1f) + schema + QChar(0x1f) + table + QChar(0x1f) + filter).toUtf8();
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return qint64(h & 0x7ffffff);
}

// The exp claim of a token (0 when it has none). Only read from tokens whose signature
// checked out: KeyStore::verify leaves the claims out of an expired token's answer.
qint64 expiryOf(QByteArrayView token)
{
    // A token is header.payload.signature, and second is counted from just after the first dot, so
    // sliced(first + 1, second) is exactly the payload. For "h.p.s", first is 1, second is 1 and
    // the payload is "p". With fewer than two dots, the result is 0.
    const qsizetype first = token.indexOf('.');
    const qsizetype second = first < 0 ? -1 : token.sliced(first + 1).indexOf('.');
    if (second < 0)
        return 0;
    const QByteArray payload =
        QByteArray::fromBase64(token.sliced(first + 1, second).toByteArray(), QByteArray::Base64UrlEncoding);
    const auto claims = parseRawJson(payload);
    const RawJson* exp = claims && claims->isObject() ? claims->member(u"exp") : nullptr;
    // exp is read from its text as a double and truncated, so 100.9 gives 100. A missing or
    // non-numeric exp gives 0, which scheduleTokenCheck and closeExpired treat as no expiry.
    return exp && exp->kind == RawJson::Kind::Number ? qint64(exp->raw().toDouble()) : 0;
}

QString expiredMessage(qint64 expiresAt)
{
    // Clamped at zero, so an exp still ahead of the clock never shows a negative age.
    return QStringLiteral("Token has expired %1 seconds ago")
        .arg(std::max<qint64>(0, QDateTime::currentSecsSinceEpoch() - expiresAt));
}

int compareValues(const RawJson& value, const QString& wanted)
{
    // A Number compares numerically only when the wanted value parses as a number, so 10 against
    // "9" gives 1, where text comparison would give -1. Everything else compares as text: strings
    // decoded, other kinds as written.
    if (value.kind == RawJson::Kind::Number) {
        bool ok = false;
        const double w = wanted.toDouble(&ok);
        if (ok) {
            const double v = value.raw().toDouble();
            return v < w ? -1 : v > w ? 1 : 0;
        }
    }
    return QString::compare(value.scalarText(), wanted);
}

} // namespace

RealtimeService::RealtimeService(const KeyStore& keys, CatalogCache& catalog, QObject* parent)
    : QObject(parent), m_keys(keys), m_catalog(catalog),
      m_wss(
          new QWebSocketServer(QStringLiteral("tavelo-local-backend"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_wss, &QWebSocketServer::newConnection, this, &RealtimeService::onNewConnection);
    // Single-shot, because scheduleTokenCheck restarts it for the earliest expiry after each
    // change and each check.
    m_tokenCheck.setSingleShot(true);
    connect(&m_tokenCheck, &QTimer::timeout, this, &RealtimeService::closeExpired);
}

RealtimeService::~RealtimeService()
{
    closeAll();
}

std::optional<HttpResponse> RealtimeService::upgrade(const HttpRequest& head, QTcpSocket* socket)
{
    QByteArray path = head.path;
    // Trailing slashes are ignored, so "/realtime/v1/websocket//" also matches.
    while (path.endsWith('/'))
        path.chop(1);
    if (path != "/realtime/v1/websocket")
        return HttpResponse::json(404,
                                  QByteArrayLiteral("{\"message\":\"no Route matched with those values\"}"));
    // The apikey query parameter takes precedence over the x-api-key header.
    QByteArray key = queryParameter(head.query, "apikey");
    if (key.isEmpty())
        key = head.header("x-api-key");
    if (key.isEmpty()) {
        return HttpResponse::json(
            401, QByteArrayLiteral(
                     "{\"message\":\"No API key found in request\",\"hint\":\"No `apikey` request header or "
                     "url param was found.\"}"));
    }
    const TokenCheck check = m_keys.verify(key);
    switch (check.problem) {
    case TokenProblem::None:
        break;
    case TokenProblem::Expired:
        return HttpResponse::json(401, errorBody("Token has expired"));
    case TokenProblem::BadSignature:
        return HttpResponse::json(401, errorBody("Failed to validate JWT signature"));
    case TokenProblem::UnknownRole:
        return HttpResponse::json(401, errorBody("The token's role is not known"));
    default:
        return HttpResponse::json(401, errorBody("The token provided is not a valid JWT"));
    }
    const QByteArray vsn = queryParameter(head.query, "vsn");
    // An absent vsn is accepted and is served later as 1.0.0.
    if (!vsn.isEmpty() && vsn != "1.0.0" && vsn != "2.0.0")
        return HttpResponse::json(400, errorBody("Unsupported serializer version"));
    // Only sessions already in m_sessions are counted against kMaxSockets.
    if (m_sessions.size() >= size_t(kMaxSockets))
        return HttpResponse::json(503, errorBody("Too many connections"));
    // nullopt is the success case: handleConnection takes the socket, and no HTTP response is
    // built here.
    m_wss->handleConnection(socket);
    return std::nullopt;
}

void RealtimeService::onNewConnection()
{
    // The new QWebSocket carries no result of the upgrade check, so its key is read and verified
    // again from its own request.
    while (QWebSocket* ws = m_wss->nextPendingConnection()) {
        const QByteArray query = ws->requestUrl().query(QUrl::FullyEncoded).toUtf8();
        QByteArray key = queryParameter(query, "apikey");
        if (key.isEmpty())
            key = ws->request().rawHeader("x-api-key");
        const TokenCheck check = m_keys.verify(key);
        if (!check.ok()) { // checked before the handshake; cannot normally happen
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
            ws->deleteLater();
            continue;
        }
        // The hosted service's frame limit.
        ws->setMaxAllowedIncomingFrameSize(5'000'000);
        ws->setMaxAllowedIncomingMessageSize(5'000'000);
        auto session = std::make_unique<Session>();
        Session* s = session.get();
        s->socket = ws;
        s->v2 = queryParameter(query, "vsn") == "2.0.0"; // no vsn means 1.0.0
        // This is the socket's default identity; a join with its own token overrides it for that
        // channel only.
        s->who = Identity{check.role, check.claims, key, expiryOf(key)};
        s->idle.setSingleShot(true);
        s->idle.setInterval(kIdleTimeoutMs);
        // The idle timer belongs to the session and restarts on text, binary and pong traffic.
        // After kIdleTimeoutMs of silence, the socket is closed normally.
        connect(&s->idle, &QTimer::timeout, ws, [ws] { ws->close(QWebSocketProtocol::CloseCodeNormal); });
        auto touch = [s] {
            s->idle.start();
        };
        connect(ws, &QWebSocket::textMessageReceived, this, [this, s](const QString& text) {
            s->idle.start();
            onMessage(*s, text);
        });
        connect(ws, &QWebSocket::binaryMessageReceived, this, touch); // not used by postgres_changes
        connect(ws, &QWebSocket::pong, this, touch);
        // Disconnecting this service's connections first stops further messages from reaching
        // onMessage for a session that is about to be erased.
        connect(ws, &QWebSocket::disconnected, this, [this, ws] {
            // Later, never from inside a send or a publish loop that still uses the session.
            ws->disconnect(this);
            QMetaObject::invokeMethod(
                this,
                [this, ws] {
                    // Erasing destroys the Session and its timers, while the socket itself is
                    // freed later by the event loop.
                    m_sessions.erase(ws);
                    ws->deleteLater();
                },
                Qt::QueuedConnection);
        });
        s->idle.start();
        m_sessions.emplace(ws, std::move(session));
    }
}

void RealtimeService::cutOff(Session& s, const char* why)
{
    // Closed, so the client reconnects and rejoins; it reads again then.
    s.closing = true;
    logLine(QStringLiteral("realtime: closing a socket: %1").arg(QLatin1String(why)));
    QPointer<QWebSocket> ws = s.socket;
    // 1013 is the WebSocket close code for "try again later", and why goes out as the close
    // reason.
    ws->close(QWebSocketProtocol::CloseCode(1013), QString::fromLatin1(why));
    // A client that does not read will not answer the close either.
    QTimer::singleShot(1000, ws, [ws] {
        if (ws)
            ws->abort();
    });
}

void RealtimeService::send(Session& s, const QByteArray& joinRef, const QByteArray& ref, const QString& topic,
                           const QByteArray& event, const QByteArray& payload)
{
    if (!s.socket || s.closing)
        return;
    QByteArray frame;
    // A v2 frame is an array [join_ref, ref, topic, event, payload] whose refs are pasted as raw
    // JSON, such as ["1","2","realtime:x","phx_reply",{...}]. A v1 frame is an object.
    if (s.v2) {
        frame = "[" + joinRef + "," + ref + "," + jsonString(topic) + "," +
                jsonString(QString::fromUtf8(event)) + "," + payload + "]";
    } else {
        // The 1.0.0 serializer never writes join_ref.
        frame = "{\"topic\":" + jsonString(topic) + ",\"event\":" + jsonString(QString::fromUtf8(event)) +
                ",\"payload\":" + payload + ",\"ref\":" + ref + "}";
    }
    s.socket->sendTextMessage(QString::fromUtf8(frame));
    // bytesToWrite counts bytes still queued on the socket. Past kMaxQueuedBytes the session is
    // cut off instead of buffering without bound.
    if (s.socket->bytesToWrite() > kMaxQueuedBytes)
        cutOff(s, "too many unread messages");
}

void RealtimeService::reply(Session& s, const QByteArray& joinRef, const QByteArray& ref,
                            const QString& topic, bool ok, const QByteArray& response)
{
    send(s, joinRef, ref, topic, "phx_reply",
         QByteArray("{\"status\":\"") + (ok ? "ok" : "error") + "\",\"response\":" + response + "}");
}

void RealtimeService::closeChannel(Session& s, const QString& topic)
{
    auto it = s.channels.find(topic);
    if (it == s.channels.end())
        return;
    // The join ref is copied before erase because it belongs to the channel being removed. The
    // close goes out with ref equal to join_ref.
    const QByteArray jr = it->second.joinRef;
    s.channels.erase(it);
    send(s, jr, jr, topic, "phx_close", "{}");
}

void RealtimeService::onMessage(Session& s, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const auto msg = parseRawJson(utf8);
    // Refs default to the JSON text null so they can be pasted straight into frames. When present,
    // they are kept as raw JSON, quotes included.
    QByteArray joinRef = "null", ref = "null";
    QString topic, event;
    const RawJson* payload = nullptr;
    // The format is detected per message, five-element array or object, not from the session's
    // vsn.
    if (msg && msg->isArray() && msg->elements.size() == 5) {
        joinRef = msg->elements[0].raw();
        ref = msg->elements[1].raw();
        topic = msg->elements[2].string;
        event = msg->elements[3].string;
        payload = &msg->elements[4];
    } else if (msg && msg->isObject()) {
        if (const RawJson* v = msg->member(u"join_ref"))
            joinRef = v->raw();
        if (const RawJson* v = msg->member(u"ref"))
            ref = v->raw();
        if (const RawJson* v = msg->member(u"topic"))
            topic = v->string;
        if (const RawJson* v = msg->member(u"event"))
            event = v->string;
        payload = msg->member(u"payload");
    }
    // topic and event come from .string, so non-string values leave them empty and the message is
    // dropped.
    if (topic.isEmpty() || event.isEmpty() || !payload || !payload->isObject()) {
        logLine(QStringLiteral("realtime: ignored a malformed message"));
        return;
    }

    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("heartbeat"))
            reply(s, "null", ref, topic, true, "{}");
        return;
    }
    if (event == QLatin1String("phx_join"))
        return handleJoin(s, topic, joinRef, ref, *payload);
    if (event == QLatin1String("phx_leave")) {
        // A leave from an earlier join of the topic (another join_ref) is ignored, as Phoenix
        // does: it must not end the join that replaced it. A leave for an unknown topic is ok.
        const auto joined = s.channels.find(topic);
        // A leave with a null join_ref always ends the channel.
        if (joined != s.channels.end() && joinRef != "null" && joinRef != joined->second.joinRef)
            return;
        // The reply carries the leave's refs; the close that follows carries ref = join_ref.
        reply(s, joinRef, ref, topic, true, "{}");
        closeChannel(s, topic);
        return;
    }
    auto it = s.channels.find(topic);
    if (it == s.channels.end()) {
        // Any event other than join, leave and heartbeat on a topic that was never joined gets an
        // error reply.
        reply(s, joinRef, ref, topic, false, "{\"reason\":\"unmatched topic\"}");
        return;
    }
    Channel& ch = it->second;
    if (event == QLatin1String("access_token")) {
        // A new token replaces the channel's role and claims for every change from now on;
        // the same token again, null, or a publishable key changes nothing. No reply.
        const RawJson* token = payload->member(u"access_token");
        if (!token || !token->isString() || token->string.startsWith(QLatin1String("sb_")))
            return;
        const QByteArray jwt = token->string.toUtf8();
        if (jwt == ch.who.token)
            return;
        const TokenCheck check = m_keys.verify(jwt);
        if (!check.ok()) {
            // A bad token ends the channel: the client gets a system error first, then phx_close.
            systemError(s, topic,
                        check.problem == TokenProblem::Expired ? expiredMessage(expiryOf(jwt))
                                                               : QStringLiteral("Invalid token"));
            closeChannel(s, topic);
            return;
        }
        ch.who = Identity{check.role, check.claims, jwt, expiryOf(jwt)};
        // The new token may expire sooner than the one the timer was set for, so the timer is
        // rescheduled.
        scheduleTokenCheck();
        return;
    }
    // broadcast and presence are not served; their pushes are accepted and dropped
}

void RealtimeService::handleJoin(Session& s, const QString& topic, const QByteArray& joinRef,
                                 const QByteArray& ref, const RawJson& payload)
{
    if (!topic.startsWith(QLatin1String("realtime:"))) {
        reply(s, joinRef, ref, topic, false, "{\"reason\":\"unmatched topic\"}");
        return;
    }
    // 9 is the length of "realtime:", so "realtime:room1" gives "room1".
    const QString subTopic = topic.mid(9);
    if (subTopic.isEmpty()) {
        reply(s, joinRef, ref, topic, false,
              "{\"reason\":\"TopicNameRequired: You must provide a topic name\"}");
        return;
    }
    // An invalid access_token in the join fails the join before any existing channel on the topic
    // is closed.
    Identity who = s.who;
    if (const RawJson* token = payload.member(u"access_token");
        token && token->isString() && !token->string.startsWith(QLatin1String("sb_"))) {
        const QByteArray jwt = token->string.toUtf8();
        const TokenCheck check = m_keys.verify(jwt);
        if (!check.ok()) {
            const QString reason =
                check.problem == TokenProblem::Expired
                    ? QStringLiteral("InvalidJWTToken: ") + expiredMessage(expiryOf(jwt))
                    : QStringLiteral("InvalidJWTToken: The token provided is not a valid JWT");
            reply(s, joinRef, ref, topic, false, "{\"reason\":" + jsonString(reason) + "}");
            return;
        }
        who = Identity{check.role, check.claims, jwt, expiryOf(jwt)};
    }
    // A rejoin of a topic already joined does not count against kMaxChannelsPerSocket. The old
    // channel gets phx_close before the new one is stored.
    if (s.channels.count(topic)) {
        closeChannel(s, topic); // a second join replaces the first
    } else if (s.channels.size() >= size_t(kMaxChannelsPerSocket)) {
        reply(s, joinRef, ref, topic, false, "{\"reason\":\"ChannelRateLimitReached: Too many channels\"}");
        return;
    }

    Channel ch;
    ch.topic = topic;
    ch.joinRef = joinRef;
    ch.who = std::move(who);
    QList<QByteArray> echoed;
    QStringList problems;
    const RawJson* config = payload.member(u"config");
    const RawJson* changes = config && config->isObject() ? config->member(u"postgres_changes") : nullptr;
    auto catalog = m_catalog.get();
    // The catalogue is reloaded at most once per join: the first binding that names a table
    // missing from it triggers the reload, and every binding is then checked against the reloaded
    // catalogue.
    if (changes && changes->isArray() && m_reloadCatalog) {
        for (const RawJson& item : changes->elements) {
            const RawJson* table = item.isObject() ? item.member(u"table") : nullptr;
            if (table && table->isString() && !table->string.isEmpty() &&
                table->string != QLatin1String("*") && !catalog->table(table->string)) {
                catalog = m_reloadCatalog(); // made since the catalogue was read, perhaps
                break;
            }
        }
    }
    if (changes && changes->isArray()) {
        for (const RawJson& item : changes->elements) {
            if (!item.isObject())
                continue;
            auto text = [&](const char16_t* key) {
                const RawJson* v = item.member(key);
                return v && v->isString() ? v->string : QString();
            };
            Binding b;
            // A missing or unknown event becomes "*", which matches every change type. The id
            // below still hashes the event and schema as sent, not their normalised forms.
            const QString event = text(u"event").toUpper();
            b.event = (event == QLatin1String("INSERT") || event == QLatin1String("UPDATE") ||
                       event == QLatin1String("DELETE"))
                          ? event
                          : QStringLiteral("*");
            b.schema = text(u"schema").isEmpty() ? QStringLiteral("public") : text(u"schema");
            b.table = text(u"table");
            const QString filterText = text(u"filter");
            b.id = bindingId(text(u"event"), text(u"schema"), b.table, filterText);
            if (!filterText.isEmpty()) {
                // A filter has the form column=op.value. "id=eq.5" gives column id, op eq and
                // values [5]. "id=in.(1, 2)" gives values 1 and 2, each trimmed. Without '=', eq
                // is -1, the column stays empty, and the filter is rejected.
                const qsizetype eq = filterText.indexOf(QLatin1Char('='));
                const qsizetype dot = filterText.indexOf(QLatin1Char('.'), eq + 1);
                Filter f;
                if (eq > 0 && dot > eq) {
                    f.column = filterText.left(eq);
                    f.op = filterText.mid(eq + 1, dot - eq - 1);
                    const QString value = filterText.mid(dot + 1);
                    if (f.op == QLatin1String("in") && value.startsWith(QLatin1Char('(')) &&
                        value.endsWith(QLatin1Char(')'))) {
                        for (const QString& v : value.mid(1, value.size() - 2).split(QLatin1Char(',')))
                            f.values << v.trimmed();
                    } else {
                        f.values << value;
                    }
                }
                static const QStringList ops{
                    QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("lt"), QStringLiteral("lte"),
                    QStringLiteral("gt"), QStringLiteral("gte"), QStringLiteral("in")};
                // A bad filter does not fail the join: the binding stays inactive, is still echoed
                // with its id, and the problem goes into the system message.
                if (f.column.isEmpty() || !ops.contains(f.op) ||
                    (f.op == QLatin1String("in") && f.values.size() > 100)) {
                    b.active = false;
                    problems << QStringLiteral("Error parsing `filter` params: %1").arg(filterText);
                } else {
                    b.filter = f;
                }
            }
            // Only the public schema is checked against the catalogue. Schema "*" is accepted as
            // is, and any other named schema counts as unknown.
            const bool known =
                b.schema == QLatin1String("*") ||
                (b.schema == QLatin1String("public") &&
                 (b.table.isEmpty() || b.table == QLatin1String("*") || catalog->table(b.table)));
            if (b.active && !known) {
                b.active = false;
                problems << QStringLiteral(
                                "Unable to subscribe to changes with given parameters. Please check Realtime "
                                "is enabled for the given connect parameters: [schema: %1, table: %2, "
                                "filters: [%3]]")
                                .arg(b.schema, b.table, filterText);
            }
            ch.bindings.push_back(b);
            // Echo the binding exactly as sent, with its id appended.
            QByteArray raw = item.raw();
            // The echo is rebuilt from the binding's source text: the closing brace and any space
            // before it are cut, then "id":N is appended, with a comma unless the object was
            // empty. {"event":"*"} becomes {"event":"*","id":N}.
            raw.chop(1);
            while (!raw.isEmpty() && QChar::isSpace(raw.back()))
                raw.chop(1);
            echoed << raw + (raw.endsWith('{') ? "" : ",") + "\"id\":" + QByteArray::number(b.id) + "}";
        }
    }
    const bool hasChanges = !ch.bindings.empty();
    // The channel is stored before scheduling so that scheduleTokenCheck sees its expiry.
    s.channels[topic] = std::move(ch);
    scheduleTokenCheck();
    reply(s, joinRef, ref, topic, true, "{\"postgres_changes\":[" + echoed.join(',') + "]}");
    // A join without bindings gets only the reply. With bindings, a system message follows, whose
    // status is error if any binding was rejected.
    if (hasChanges) {
        const QByteArray status = problems.isEmpty() ? "ok" : "error";
        const QString message = problems.isEmpty() ? QStringLiteral("Subscribed to PostgreSQL")
                                                   : problems.join(QLatin1String("; "));
        send(s, joinRef, "null", topic, "system",
             "{\"extension\":\"postgres_changes\",\"status\":\"" + status +
                 "\",\"message\":" + jsonString(message) + ",\"channel\":" + jsonString(subTopic) + "}");
    }
}

bool RealtimeService::matches(const Binding& b, const ChangeEvent& ev) const
{
    // Bindings made inactive by a bad filter or an unknown table never match.
    if (!b.active)
        return false;
    if (b.schema != QLatin1String("*") && b.schema != ev.schema)
        return false;
    // An empty table or "*" matches every table.
    if (!b.table.isEmpty() && b.table != QLatin1String("*") && b.table != ev.table)
        return false;
    if (b.event != QLatin1String("*") && b.event != ev.type)
        return false;
    if (!b.filter)
        return true;
    // Filters look at the new row, and at the old one (primary key only) for a DELETE.
    const std::optional<RawJson>& row = ev.type == QLatin1String("DELETE") ? ev.parsedOld : ev.parsedRecord;
    // A column missing from the row, or null in it, never matches, not even for neq.
    const RawJson* value = row ? row->member(b.filter->column) : nullptr;
    if (!value || value->isNull())
        return false;
    const Filter& f = *b.filter;
    if (f.op == QLatin1String("in")) {
        for (const QString& v : f.values) {
            if (compareValues(*value, v) == 0)
                return true;
        }
        return false;
    }
    // Every accepted filter other than in holds exactly one value, so front() always exists.
    const int c = compareValues(*value, f.values.front());
    if (f.op == QLatin1String("eq"))
        return c == 0;
    if (f.op == QLatin1String("neq"))
        return c != 0;
    if (f.op == QLatin1String("lt"))
        return c < 0;
    if (f.op == QLatin1String("lte"))
        return c <= 0;
    if (f.op == QLatin1String("gt"))
        return c > 0;
    return c >= 0; // gte
}

void RealtimeService::publish(const ChangeEvent& ev)
{
    if (m_sessions.empty())
        return;
    // The data object is built once per change and shared by every matching channel.
    QByteArray data;
    {
        auto catalog = m_catalog.get();
        // A change to a table the catalogue does not know triggers a reload. If the table is still
        // missing, columns stays empty.
        if (!catalog->table(ev.table) && m_reloadCatalog)
            catalog = m_reloadCatalog(); // published since the catalogue was read
        QList<QByteArray> columns;
        if (const Table* t = catalog->table(ev.table)) {
            for (const auto& c : t->columns)
                columns << "{\"name\":" + jsonString(c.name) + ",\"type\":" + jsonString(c.typeName) + "}";
        }
        data = "{\"schema\":" + jsonString(ev.schema) + ",\"table\":" + jsonString(ev.table) +
               ",\"commit_timestamp\":" + jsonString(ev.commitTimestamp) +
               ",\"type\":" + jsonString(ev.type) + ",\"columns\":[" + columns.join(',') + "]";
        // record and old_record are pasted in as JSON text, so they must already be valid JSON. An
        // empty one is left out.
        if (!ev.record.isEmpty())
            data += ",\"record\":" + ev.record;
        if (!ev.oldRecord.isEmpty())
            data += ",\"old_record\":" + ev.oldRecord;
        data += ",\"errors\":null}";
    }
    // Asked once per change and distinct role and claims (channels of one user share them),
    // and only when a binding of that subscriber matched.
    std::map<std::pair<QString, QByteArray>, bool> visibleTo;
    auto visible = [&](const Identity& who) {
        if (!m_visible)
            return true;
        const auto key = std::make_pair(who.role, who.claims);
        auto it = visibleTo.find(key);
        if (it == visibleTo.end())
            it = visibleTo.emplace(key, m_visible(who.role, who.claims, ev)).first;
        return it->second;
    };
    for (auto& [ws, session] : m_sessions) {
        if (session->closing)
            continue;
        for (auto& [topic, ch] : session->channels) {
            QList<qint64> ids;
            for (const Binding& b : ch.bindings) {
                // Ids are deduplicated, so bindings that share an id are listed once per message.
                if (!ids.contains(b.id) && matches(b, ev))
                    ids << b.id;
            }
            if (ids.isEmpty() || !visible(ch.who))
                continue;
            QByteArray idList;
            for (qint64 id : ids)
                idList += (idList.isEmpty() ? "" : ",") + QByteArray::number(id);
            send(*session, "null", "null", topic, "postgres_changes",
                 "{\"ids\":[" + idList + "],\"data\":" + data + "}");
        }
    }
}

void RealtimeService::systemError(Session& s, const QString& topic, const QString& message)
{
    const auto it = s.channels.find(topic);
    if (it == s.channels.end())
        return;
    // The frame uses the channel's own join_ref with a null ref, and channel names the sub-topic
    // after "realtime:".
    send(s, it->second.joinRef, "null", topic, "system",
         "{\"extension\":\"system\",\"status\":\"error\",\"message\":" + jsonString(message) +
             ",\"channel\":" + jsonString(topic.mid(9)) + "}");
}

void RealtimeService::scheduleTokenCheck()
{
    // Next check: when the first token runs out, and never more than five minutes away.
    qint64 first = 0;
    for (const auto& [ws, session] : m_sessions)
        for (const auto& [topic, ch] : session->channels)
            if (ch.who.expiresAt > 0 && (first == 0 || ch.who.expiresAt < first))
                first = ch.who.expiresAt;
    if (first == 0) {
        m_tokenCheck.stop();
        return;
    }
    // A token expiring in 90 seconds gives a 90000 ms wait. A past expiry clamps to 0 and checks
    // at once. A longer wait is capped at kTokenCheckMs, so the timer fires at least that often.
    const qint64 wait = first * 1000 - QDateTime::currentMSecsSinceEpoch();
    m_tokenCheck.start(int(std::clamp<qint64>(wait, 0, kTokenCheckMs)));
}

void RealtimeService::closeExpired()
{
    // A channel whose token ran out is told so and closed; its client must refresh the token
    // and join again.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int closed = 0;
    for (auto& [ws, session] : m_sessions) {
        // Topics are collected first because closeChannel erases from the map being walked.
        std::vector<QString> expired;
        for (const auto& [topic, ch] : session->channels)
            if (ch.who.expiresAt > 0 && ch.who.expiresAt <= now)
                expired.push_back(topic);
        for (const QString& topic : expired) {
            // The message is built before closeChannel erases the channel it reads.
            systemError(*session, topic, expiredMessage(session->channels[topic].who.expiresAt));
            closeChannel(*session, topic);
            ++closed;
        }
    }
    if (closed > 0)
        logLine(QStringLiteral("realtime: %1 channels closed: token expired").arg(closed));
    // Rescheduled even when nothing closed, so the timer keeps following the earliest remaining
    // expiry.
    scheduleTokenCheck();
}

void RealtimeService::reportGap()
{
    int told = 0;
    for (auto& [ws, session] : m_sessions) {
        std::vector<QString> topics;
        for (const auto& [topic, ch] : session->channels) {
            // Only channels with postgres_changes bindings are affected. Each is removed without
            // phx_close and sent phx_error, with ref equal to join_ref.
            if (!ch.bindings.empty())
                topics.push_back(topic);
        }
        for (const QString& topic : topics) {
            const QByteArray jr = session->channels[topic].joinRef;
            session->channels.erase(topic);
            send(*session, jr, jr, topic, "phx_error", "{}");
            ++told;
        }
    }
    if (told > 0)
        logLine(QStringLiteral("realtime: %1 channels told to rejoin after lost changes").arg(told));
}

int RealtimeService::dropAll()
{
    // Sockets are gathered as QPointers first, so an abort skips any socket already deleted.
    // Sessions are removed later by the queued disconnect handler, so the count is the number of
    // sockets present at the call.
    std::vector<QPointer<QWebSocket>> sockets;
    for (auto& [ws, s] : m_sessions)
        sockets.emplace_back(ws);
    for (auto& ws : sockets) {
        if (ws)
            ws->abort();
    }
    return int(sockets.size());
}

int RealtimeService::closeTopic(const QString& topic)
{
    int closed = 0;
    for (auto& [ws, s] : m_sessions)
        if (s->channels.count(topic)) {
            // The count is the number of sockets that had the topic; each gets phx_close for it.
            closeChannel(*s, topic);
            ++closed;
        }
    return closed;
}

void RealtimeService::closeAll()
{
    std::vector<QPointer<QWebSocket>> sockets;
    for (auto& [ws, s] : m_sessions)
        sockets.emplace_back(ws);
    for (auto& ws : sockets) {
        if (ws) {
            // Signals are cut before closing, so the disconnected handler cannot queue an erase
            // for sessions cleared here.
            ws->disconnect(this);
            ws->close(QWebSocketProtocol::CloseCodeGoingAway);
            ws->deleteLater();
        }
    }
    // Clearing destroys every Session and its timers at once, while the sockets are freed later
    // through deleteLater.
    m_sessions.clear();
}

} // namespace lb
