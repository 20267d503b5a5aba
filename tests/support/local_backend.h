#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>

namespace tavelo::test {

// A failed statement, with its SQLSTATE ("40P01" for a deadlock).
struct SqlError : std::runtime_error {
    SqlError(const std::string& what, QByteArray state) : std::runtime_error(what), sqlState(std::move(state))
    {
    }
    QByteArray sqlState;
};

// A local backend over its own PostgreSQL cluster, started for this test process on a free
// port, stopped with it.
class LocalBackend {
public:
    enum class Seed { Empty, Demo };

    // One per test process, started on first use. Fails the calling test if it cannot start.
    static LocalBackend& shared(Seed seed = Seed::Empty);

    explicit LocalBackend(Seed seed);
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    bool isRunning() const { return m_ok; }
    QString error() const { return m_error; }

    QString url() const { return m_url; }
    QString anonKey() const { return m_anonKey; }
    QString serviceKey() const { return m_serviceKey; }
    QString pg() const { return m_pg; }
    // The staff account every new data folder gets.
    QString staffEmail() const { return m_staffEmail; }
    QString staffPassword() const { return m_staffPassword; }

    // Direct SQL as the database owner (bypasses row-level security). Throws std::runtime_error.
    void exec(const QString& sql, const QVariantList& params = {});
    // Rows of a query, each cell as text (null → null QString).
    QList<QStringList> query(const QString& sql, const QVariantList& params = {});
    QString scalar(const QString& sql, const QVariantList& params = {});

    // Empties every table (the demo data too).
    void truncateAll();
    // What each test starts from: no fault injected, every table empty.
    void reset();

    // Admin route of the backend (fault injection): POST {url}/__admin/{path} with a JSON body.
    // Gives the answer's body.
    QByteArray admin(const QString& path, const QByteArray& jsonBody, const QByteArray& method = "POST");

private:
    struct Connection;
    Connection& connection();

    QProcess m_process;
    QString m_dataDir;
    bool m_ok = false;
    QString m_error, m_url, m_anonKey, m_serviceKey, m_pg, m_staffEmail, m_staffPassword;
    std::unique_ptr<Connection> m_conn;
};

} // namespace tavelo::test
