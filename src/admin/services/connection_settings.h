#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace tavelo {

class Account;

// The connection settings page: the project's address and anonymous key as stored, a test that
// tells apart what can be wrong, and saving, which connects anew without a restart.
class ConnectionSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString url READ url NOTIFY storedChanged)
    Q_PROPERTY(QString anonKey READ anonKey NOTIFY storedChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(Outcome outcome READ outcome NOTIFY resultChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
public:
    enum Outcome { NoResult, Passed, Problem };
    Q_ENUM(Outcome)

    // Saving ends the session of `account` on the old project.
    explicit ConnectionSettings(Account& account);
    // The views' settings page: their engine's context's.
    static ConnectionSettings* create(QQmlEngine* engine, QJSEngine*);

    QString url() const;
    QString anonKey() const;
    bool working() const { return m_working; }
    Outcome outcome() const { return m_outcome; }
    QString resultText() const { return m_resultText; }

    QCoro::Task<bool> testNow(QString url, QString anonKey);
    // Stores the pair and connects with it; the signed-in session of the old project ends.
    QCoro::Task<bool> saveNow(QString url, QString anonKey);

    Q_INVOKABLE void test(const QString& url, const QString& anonKey);
    Q_INVOKABLE void save(const QString& url, const QString& anonKey);
    Q_INVOKABLE void clearResult();

signals:
    void storedChanged();
    void workingChanged();
    void resultChanged();
    void saved();

private:
    void setWorking(bool working);
    void setResult(Outcome outcome, const QString& text);
    bool m_working = false;
    Outcome m_outcome = NoResult;
    QString m_resultText;
    quint64 m_generation = 0;
    Account& m_account;
};

} // namespace tavelo
