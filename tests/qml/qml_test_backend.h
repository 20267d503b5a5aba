#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace tavelo::test {

class FixedClock;
class FakeFilePicker;
class LocalBackend;
class PictureServer;

// What QML tests may do to the world around the views: SQL on the local backend, the
// connection's keys, the "picked" file and the clock. QML reaches it as the singleton
// TestBackend of the module TaveloTest.
class QmlTestBackend : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TestBackend)
    QML_SINGLETON
public:
    QmlTestBackend(LocalBackend* backend, FixedClock* clock, FakeFilePicker* picker,
                   QObject* parent = nullptr);
    ~QmlTestBackend() override;

    // The one the test set-up made as a child of this engine; the engine does not own it.
    static QmlTestBackend* create(QQmlEngine* engine, QJSEngine*);

    Q_INVOKABLE bool isRunning() const;
    Q_INVOKABLE QString url() const;
    Q_INVOKABLE void exec(const QString& sql, const QVariantList& params = {});
    Q_INVOKABLE QString scalar(const QString& sql, const QVariantList& params = {});
    Q_INVOKABLE void reset();
    // Connect as the console would: with the service key, or with the anonymous key only.
    Q_INVOKABLE void connectConsole(bool serviceKey);
    // Connect with the anonymous key only and nobody signed in, as a staff computer starts.
    Q_INVOKABLE void connectSignedOut();
    // Connected with a service key, the account started (no sign-in).
    Q_INVOKABLE void connectWithServiceKey();
    // The backend's staff account (made with every new data folder).
    Q_INVOKABLE QString staffEmail() const;
    Q_INVOKABLE QString staffPassword() const;
    Q_INVOKABLE QString anonKey() const;
    Q_INVOKABLE void setPickedFile(const QString& path);
    // What the save dialog answers: a file of this name in the test's scratch folder; "" cancels.
    Q_INVOKABLE void setSaveFile(const QString& name);
    // The console's local date and time (what "today" is), in ms since the epoch.
    Q_INVOKABLE void setClockLocal(double ms);
    Q_INVOKABLE void setClockMs(double ms);
    // Holds the next upload for ms on the backend before handling it (fault route).
    Q_INVOKABLE void holdNextUpload(int ms);
    // A REST fault rule of the local backend (its JSON form); clearFaults() removes them all.
    Q_INVOKABLE void fault(const QString& rule);
    Q_INVOKABLE void clearFaults();
    Q_INVOKABLE QString writeImage(const QString& fileName);
    // Address of a picture on the loopback whose answer never ends (past the download ceiling).
    Q_INVOKABLE QString endlessPictureUrl();
    // What a screen reader reaches through Qt's accessibility interface: the action names an
    // item offers, and one of them done as assistive technology does it (false when the item
    // has no accessible interface or does not offer that action).
    Q_INVOKABLE QStringList accessibleActions(QObject* item);
    Q_INVOKABLE bool doAccessibleAction(QObject* item, const QString& action);
    // The accessible name and whether the item is in the accessible tree at all.
    Q_INVOKABLE QString accessibleName(QObject* item);

private:
    LocalBackend* m_backend;
    FixedClock* m_clock;
    FakeFilePicker* m_picker;
    std::unique_ptr<PictureServer> m_pictures;
};

} // namespace tavelo::test
