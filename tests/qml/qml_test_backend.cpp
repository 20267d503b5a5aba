/*
 * Forwards QML test calls to the local backend, the fixed clock and the fake file picker that the
 * set-up passes in, without owning any of them. SQL, keys and fault rules go straight through to
 * the backend. The connect methods rebuild the console's connection through test::connectConsole,
 * and the signed-out and service-key variants then reset and restart the account. A picture server
 * is made only when first asked for and lives as long as this object. The accessibility helpers
 * switch Qt accessibility on before each lookup.
 */
#include "qml_test_backend.h"

#include "admin/services/app_context.h"

#include "admin/services/account.h"
#include "core/async.h"
#include "fakes.h"
#include "local_backend.h"
#include "picture_server.h"
#include "test_env.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QQmlEngine>

namespace tavelo::test {

// The three pointers are not owned and must outlive this object; in tst_qml the clock and picker
// belong to Setup and the backend is the process-wide one.
QmlTestBackend::QmlTestBackend(LocalBackend* backend, FixedClock* clock, FakeFilePicker* picker,
                               QObject* parent)
    : QObject(parent), m_backend(backend), m_clock(clock), m_picker(picker)
{
}

// Defaulted here rather than in the header, because here PictureServer is a complete type and the
// unique_ptr can delete it.
QmlTestBackend::~QmlTestBackend() = default;

QmlTestBackend* QmlTestBackend::create(QQmlEngine* engine, QJSEngine*)
{
    auto* backend = engine->findChild<QmlTestBackend*>(QString(), Qt::FindDirectChildrenOnly);
    if (!backend)
        qFatal("TestBackend: the test set-up made none for this engine");
    // The engine deletes it as its child, after the singletons, not as one of them.
    QJSEngine::setObjectOwnership(backend, QJSEngine::CppOwnership);
    return backend;
}

bool QmlTestBackend::isRunning() const
{
    return m_backend->isRunning();
}
QString QmlTestBackend::url() const
{
    return m_backend->url();
}
void QmlTestBackend::exec(const QString& sql, const QVariantList& params)
{
    m_backend->exec(sql, params);
}
QString QmlTestBackend::scalar(const QString& sql, const QVariantList& params)
{
    return m_backend->scalar(sql, params);
}
void QmlTestBackend::reset()
{
    m_backend->reset();
}
void QmlTestBackend::connectConsole(bool serviceKey)
{
    test::connectConsole(m_backend, serviceKey);
}
void QmlTestBackend::connectSignedOut()
{
    test::connectConsole(m_backend, false);
    // The account is reset only after the new connection is in place, and start() is awaited, so
    // the QML test goes on only once the account has started.
    test::context().account().resetForTesting();
    tavelo::waitFor(test::context().account().start());
}
void QmlTestBackend::connectWithServiceKey()
{
    test::connectConsole(m_backend, true);
    test::context().account().resetForTesting();
    tavelo::waitFor(test::context().account().start());
}
QString QmlTestBackend::staffEmail() const
{
    return m_backend->staffEmail();
}
QString QmlTestBackend::staffPassword() const
{
    return m_backend->staffPassword();
}
QString QmlTestBackend::anonKey() const
{
    return m_backend->anonKey();
}
void QmlTestBackend::setSaveFile(const QString& name)
{
    // An empty name leaves saveAnswer a null string, which cancels the dialog; "out.csv" becomes
    // the scratch folder's path plus "/out.csv".
    m_picker->saveAnswer = name.isEmpty() ? QString() : scratchDir() + u'/' + name;
}

void QmlTestBackend::setPickedFile(const QString& path)
{
    m_picker->answer = path;
}
void QmlTestBackend::setClockMs(double ms)
{
    // QML numbers arrive as double, and the cast drops any fraction, so 1500.9 becomes 1500.
    m_clock->ms = qint64(ms);
}

void QmlTestBackend::setClockLocal(double ms)
{
    m_clock->local = QDateTime::fromMSecsSinceEpoch(qint64(ms));
}

void QmlTestBackend::holdNextUpload(int ms)
{
    // For ms 250 the body is {"delay_ms":250,"count":1}, so the delay applies to a single upload
    // only.
    m_backend->admin(QStringLiteral("faults/storage"),
                     QStringLiteral("{\"delay_ms\":%1,\"count\":1}").arg(ms).toUtf8());
}

void QmlTestBackend::fault(const QString& rule)
{
    m_backend->admin(QStringLiteral("faults/rest"), rule.toUtf8());
}

void QmlTestBackend::clearFaults()
{
    m_backend->admin(QStringLiteral("faults"), QByteArray(), "DELETE");
}

QString QmlTestBackend::writeImage(const QString& fileName)
{
    // A small solid image, enough for a file that decodes as a picture.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString path = scratchDir() + u'/' + fileName;
    image.save(path, "PNG");
    return path;
}

QString QmlTestBackend::endlessPictureUrl()
{
    // The server starts on the first call and is reused by later ones, so every call gives an
    // address on the same server.
    if (!m_pictures)
        m_pictures = std::make_unique<PictureServer>();
    return m_pictures->url(QStringLiteral("/endless.png"));
}

namespace {
QAccessibleActionInterface* actionsOf(QObject* item)
{
    // Accessibility is switched on first, so that Qt Quick items build their accessible interfaces
    // even when no assistive technology is attached.
    QAccessible::setActive(true);
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->actionInterface() : nullptr;
}
} // namespace

QStringList QmlTestBackend::accessibleActions(QObject* item)
{
    QAccessibleActionInterface* actions = actionsOf(item);
    return actions ? actions->actionNames() : QStringList();
}

bool QmlTestBackend::doAccessibleAction(QObject* item, const QString& action)
{
    QAccessibleActionInterface* actions = actionsOf(item);
    // The action must be among the offered names; otherwise nothing runs and the caller gets
    // false.
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

QString QmlTestBackend::accessibleName(QObject* item)
{
    // The same activation as in actionsOf, for the same reason.
    QAccessible::setActive(true);
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace tavelo::test
