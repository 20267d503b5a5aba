#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace lb {

// Faults that tests switch on through the admin route. Used on the event loop's thread only.
struct RestFault {
    int id = 0;
    QString table;     // empty: every table
    QByteArray method; // empty: every method
    int delayMs = 0;
    int status = 0; // 0: no failure, only the delay
    QByteArray code;
    QString message;
    int remaining = -1; // -1: until cleared
};

class FaultRegistry {
public:
    int addRest(RestFault fault);
    // The first rule matching this request; counts it against the rule's remaining uses.
    std::optional<RestFault> takeRest(const QString& table, const QByteArray& method);
    void clearRest() { m_rest.clear(); }

    void refuseUploads(int count) { m_storageRefusals = count; }
    // Holds the next uploads for delayMs before they are handled (or refused).
    void delayUploads(int count, int delayMs)
    {
        m_uploadDelays = count;
        m_uploadDelayMs = delayMs;
    }
    void clearStorage()
    {
        m_storageRefusals = 0;
        m_uploadDelays = 0;
    }
    bool takeStorageRefusal();
    int takeUploadDelay(); // 0: none armed

    QJsonObject describe() const;

private:
    std::vector<RestFault> m_rest;
    int m_nextId = 1;
    int m_storageRefusals = 0; // -1: until cleared
    int m_uploadDelays = 0;    // -1: until cleared
    int m_uploadDelayMs = 0;
};

} // namespace lb
