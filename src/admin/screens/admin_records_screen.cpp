#include "admin_records_screen.h"

#include "core/async.h"
#include "core/repos/order_repository.h"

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
    const QList<QCborMap> rows = co_await repository.fetchRecords();
    if (!self)
        co_return;
    m_records.replace(rows);
    m_loading = false;
    emit loadingChanged();
}

} // namespace tavelo
