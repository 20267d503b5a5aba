/*
 * Holds the record rows as CBOR maps and turns them into text only when a view asks for a role.
 * replace() resets the whole list for a new filter. append() adds a page at the end with an insert
 * notification, so views keep their scroll position. data() reads id, created_at, total_price and
 * status through the record_texts helpers.
 */
#include "record_list_model.h"

#include "admin/screens/records/record_texts.h"
#include "models/row_reading.h"

namespace tavelo {

namespace {
const QString kId = QStringLiteral("id");
const QString kCreatedAt = QStringLiteral("created_at");
const QString kTotalPrice = QStringLiteral("total_price");
const QString kStatus = QStringLiteral("status");
} // namespace

int RecordListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invalid root index has rows, so any valid parent has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

void RecordListModel::replace(const QList<QCborMap>& rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void RecordListModel::append(const QList<QCborMap>& rows)
{
    if (rows.isEmpty())
        return;
    // The insert range starts after the current last row. For example, 50 rows plus a page of 25
    // announces rows 50 to 74. The empty-page return above keeps this from announcing a range
    // whose last row comes before its first.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size()) - 1);
    m_rows.append(rows);
    endInsertRows();
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const QCborMap& row = rows().at(index.row());
    switch (role) {
    case CardNumberRole:
        return recordNumberForCard(row.value(kId));
    // DisplayRole gives the table's longer number, so a plain text view shows eight characters of
    // the id.
    case Qt::DisplayRole:
    case TableNumberRole:
        return recordNumberForTable(row.value(kId));
    case DateTextRole:
        return recordDateText(row.value(kCreatedAt));
    case AmountTextRole:
        return recordAmountText(row.value(kTotalPrice));
    case StatusLabelRole:
        return recordStatusLabel(row.value(kStatus));
    case CancelledRole:
        return recordIsCancelled(row.value(kStatus));
    default:
        return {};
    }
}

QHash<int, QByteArray> RecordListModel::roleNames() const
{
    return {{CardNumberRole, "cardNumber"}, {TableNumberRole, "tableNumber"}, {DateTextRole, "dateText"},
            {AmountTextRole, "amountText"}, {StatusLabelRole, "statusLabel"}, {CancelledRole, "cancelled"}};
}

} // namespace tavelo
