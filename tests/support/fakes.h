#pragma once

#include "platform/platform.h"

#include <QList>
#include <QMap>
#include <QUrl>
#include <functional>

namespace tavelo::test {

class FixedClock : public Clock {
public:
    qint64 ms = 1'700'000'000'000;
    qint64 us = 1'700'000'000'000'000;
    QDateTime local = QDateTime(QDate(2025, 3, 7), QTime(18, 5, 9, 123));
    qint64 nowMs() const override { return ms; }
    qint64 nowUs() const override { return us; }
    QDateTime nowLocal() const override { return local; }
};

// The native dialog cannot run offscreen: tests say what the user "picks".
class FakeFilePicker : public FilePicker {
public:
    QString answer; // "" = cancelled
    QString lastFilterLabel;
    QStringList lastPatterns;
    int calls = 0;
    QCoro::Task<QString> pickOpenFile(const QString& label, const QStringList& patterns) override
    {
        ++calls;
        lastFilterLabel = label;
        lastPatterns = patterns;
        co_return QString(answer); // a copy: QCoro moves from a co_returned lvalue
    }
    QString saveAnswer; // "" = cancelled
    QString lastSuggestedName;
    int saveCalls = 0;
    QCoro::Task<QString> pickSaveFile(const QString& label, const QStringList& patterns,
                                      const QString& suggestedName) override
    {
        ++saveCalls;
        lastFilterLabel = label;
        lastPatterns = patterns;
        lastSuggestedName = suggestedName;
        co_return QString(saveAnswer);
    }
};

// The map application and browser cannot run here.
class FakeUrlLauncher : public UrlLauncher {
public:
    std::function<bool(const QUrl&)> openable = [](const QUrl&) {
        return false;
    };
    QList<QUrl> asked, opened;
    QCoro::Task<bool> canOpen(const QUrl& url) override
    {
        asked.append(url);
        co_return openable(url);
    }
    QCoro::Task<bool> open(const QUrl& url) override
    {
        opened.append(url);
        co_return true;
    }
};

// No sound card and no notification service in a test session: records what would have been
// played and posted.
class RecordingNewOrderAlert : public NewOrderAlert {
public:
    struct Notice {
        QString summary, body;
        bool operator==(const Notice&) const = default;
    };
    int chimes = 0;
    QList<Notice> notices;
    void playChime() override { ++chimes; }
    void notify(const QString& summary, const QString& body) override { notices.append({summary, body}); }
};

// A keyring that is not there (no Secret Service): every call fails.
class BrokenKeyring : public Keyring {
public:
    QCoro::Task<std::optional<QString>> read(const QString&) override
    {
        throw KeyringError("The name org.freedesktop.secrets was not provided by any .service files");
        co_return std::nullopt;
    }
    QCoro::Task<void> write(const QString&, const QString&) override
    {
        throw KeyringError("The name org.freedesktop.secrets was not provided by any .service files");
        co_return;
    }
};

// Installs a platform double for the lifetime of a scope.
template <typename T> class Installed {
public:
    Installed(T* object, void (*setter)(T*)) : m_setter(setter) { m_setter(object); }
    ~Installed() { m_setter(nullptr); }

private:
    void (*m_setter)(T*);
};

} // namespace tavelo::test
