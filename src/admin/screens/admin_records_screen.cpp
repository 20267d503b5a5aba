/*
 * Reads the order records through the repository into the record model and reports loading, count
 * and failure through the one loadingChanged signal. The constructor starts the first read; retry
 * starts another only while none runs, clearing the failure first.
 */
#include "admin_records_screen.h"

#include "core/async.h"
#include "core/repos/order_repository.h"
#include "platform/console.h"

#include <QPointer>

namespace tavelo {

AdminRecordsScreenState::AdminRecordsScreenState(QObject* parent) : QObject(parent), m_records(this)
{
    launch(_load());
}

QCoro::Task<void> AdminRecordsScreenState::_load()
{
    QPointer<AdminRecordsScreenState> self(this);
    const OrderRepository repository;
    QList<QCborMap> rows;
    std::exception_ptr error;
    try {
        rows = co_await repository.fetchRecords();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        Console::writeLine(QStringLiteral("❌ تعذر تحميل سجل الطلبات: ") + errorText(error));
    // The failure is logged even when the page is gone; after that, nothing on this object is
    // touched. A failed read keeps the rows already shown.
    if (!self)
        co_return;
    if (!error)
        m_records.replace(rows);
    m_failed = bool(error);
    m_loading = false;
    emit loadingChanged();
}

void AdminRecordsScreenState::retry()
{
    if (m_loading)
        return;
    m_loading = true;
    m_failed = false;
    emit loadingChanged();
    launch(_load());
}

} // namespace tavelo
