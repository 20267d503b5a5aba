#pragma once

#include "admin/screens/records/record_list_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace tavelo {

// State of the order records page: the records, read once per visit, and whether that read
// has finished or failed. A failed read says so (never an endless spinner) and can be retried.
class AdminRecordsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int count READ count NOTIFY loadingChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY loadingChanged)
    Q_PROPERTY(tavelo::RecordListModel* records READ records CONSTANT)
public:
    // Starts the read.
    explicit AdminRecordsScreenState(QObject* parent = nullptr);

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    // Reads the records again after a failed read.
    Q_INVOKABLE void retry();
    int count() const { return m_records.rowCount(); }
    RecordListModel* records() { return &m_records; }

    QCoro::Task<void> _load();

signals:
    void loadingChanged();

private:
    bool m_loading = true;
    bool m_failed = false;
    RecordListModel m_records;
};

} // namespace tavelo
