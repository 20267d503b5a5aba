#pragma once

#include <QAbstractListModel>
#include <QCborMap>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace tavelo {

// The rows of order_records as the page lists them, read a page at a time: the views ask the
// page's state for the next page as they scroll near the end, and it answers with append().
// (Not fetchMore: Qt Quick's views ask for it once after every reset, not as they scroll, so
// the page reads as the view scrolls instead.) Texts are worked out when a view asks for a
// row, so only the rows in view cost anything.
class RecordListModel : public QAbstractListModel {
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
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<QCborMap>& rows() const { return m_rows; }
    // The whole list anew (a new filter, a new visit).
    void replace(const QList<QCborMap>& rows);
    // The next page behind the rows there are.
    void append(const QList<QCborMap>& rows);

private:
    QList<QCborMap> m_rows;
};

} // namespace tavelo
