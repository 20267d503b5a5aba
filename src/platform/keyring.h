#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace tavelo {

// A failure of the credential store itself (no Secret Service, locked, refused). An entry that
// does not exist is not a failure: read() yields nullopt.
class KeyringError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Protected per-user credential store.
class Keyring {
public:
    virtual ~Keyring() = default;
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    virtual QCoro::Task<void> write(const QString& key, const QString& value) = 0;
};

// The system keyring through qtkeychain (Secret Service on Linux). No plain-text fallback.
class SystemKeyring : public Keyring {
public:
    explicit SystemKeyring(QString service);
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;

private:
    QString m_service;
};

} // namespace tavelo
