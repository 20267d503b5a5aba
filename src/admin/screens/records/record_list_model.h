#pragma once

#include "core/keyed_list_model.h"

#include <QCborMap>
#include <QtQml/qqmlregistration.h>

namespace tavelo {

struct RecordKey {
    QString operator()(const QCborMap& row) const;
};

// The rows of order_records as the page lists them. Texts are worked out when a view asks for
// a row, so only the rows in view cost anything.
class RecordListModel : public KeyedListModel<QCborMap, RecordKey> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        CardNumberRole = Qt::UserRole + 1, // "طلب #demo-.."
        TableNumberRole,                   // "#demo-090..."
        DateTextRole,                      // "2024-03-05 14:07:09" or "-"
        AmountTextRole,                    // "750 IQD"
        StatusLabelRole,                   // "مكتمل" / "ملغي"
        CancelledRole,                     // bool: the badge's colours
    };
    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace tavelo
