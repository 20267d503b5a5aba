/*
 * Holds the failures that tests arm: REST rules matched by table and method, plus counters that
 * refuse or delay storage uploads. The take methods are called once per request and use up counted
 * rules, while a count of -1 never runs out. describe reports the armed state as JSON.
 */
#include "faults.h"

#include <QJsonArray>

namespace lb {

int FaultRegistry::addRest(RestFault fault)
{
    // Ids come from a counter that only grows, so an id is never reused, even after clearRest.
    fault.id = m_nextId++;
    m_rest.push_back(fault);
    return fault.id;
}

std::optional<RestFault> FaultRegistry::takeRest(const QString& table, const QByteArray& method)
{
    // Rules are tried in the order they were added; the first match wins.
    for (auto it = m_rest.begin(); it != m_rest.end(); ++it) {
        if ((!it->table.isEmpty() && it->table != table) ||
            (!it->method.isEmpty() && it->method.compare(method, Qt::CaseInsensitive) != 0))
            continue;
        RestFault hit = *it;
        // Only a positive count is spent, and the returned copy still holds the count from before.
        // With remaining 2, the first call leaves 1 and the second erases the rule. A count of 0
        // or -1 never expires.
        if (it->remaining > 0 && --it->remaining == 0)
            m_rest.erase(it);
        return hit;
    }
    return std::nullopt;
}

bool FaultRegistry::takeStorageRefusal()
{
    if (m_storageRefusals == 0)
        return false;
    // A negative count refuses without limit.
    if (m_storageRefusals > 0)
        --m_storageRefusals;
    return true;
}

int FaultRegistry::takeUploadDelay()
{
    if (m_uploadDelays == 0)
        return 0;
    // With a delay count of 3, three calls return m_uploadDelayMs and the fourth returns 0.
    if (m_uploadDelays > 0)
        --m_uploadDelays;
    return m_uploadDelayMs;
}

QJsonObject FaultRegistry::describe() const
{
    QJsonArray rest;
    for (const auto& f : m_rest) {
        rest.append(
            QJsonObject{{QStringLiteral("id"), f.id},
                        {QStringLiteral("table"), f.table.isEmpty() ? QJsonValue() : QJsonValue(f.table)},
                        {QStringLiteral("method"),
                         f.method.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(f.method))},
                        {QStringLiteral("delay_ms"), f.delayMs},
                        {QStringLiteral("status"), f.status},
                        {QStringLiteral("count"), f.remaining}});
    }
    return QJsonObject{{QStringLiteral("rest"), rest},
                       {QStringLiteral("storage_refusals"), m_storageRefusals},
                       {QStringLiteral("upload_delays"), m_uploadDelays},
                       {QStringLiteral("upload_delay_ms"), m_uploadDelayMs}};
}

} // namespace lb
