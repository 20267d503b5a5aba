#pragma once

#include <QAbstractListModel>
#include <QList>

namespace tavelo {

// A list model whose rows are replaced whole, but applied as a keyed diff: rows whose key
// stays keep their place (moved if needed) and are only told about changed data, so views
// keep their delegates and scroll position. Key(T) gives the key, rows are compared with ==.
template <typename T, typename Key> class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const QList<T>& rows() const { return m_rows; }

    void replace(const QList<T>& next)
    {
        // 1. Rows whose key is gone (or that are surplus duplicates) leave, from the back.
        QHash<decltype(Key{}(next.first())), int> wanted;
        for (const T& row : next)
            ++wanted[Key{}(row)];
        QHash<decltype(Key{}(next.first())), int> kept;
        for (int i = 0; i < m_rows.size(); ++i)
            ++kept[Key{}(m_rows[i])];
        for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
            const auto key = Key{}(m_rows[i]);
            if (kept.value(key) > wanted.value(key)) {
                --kept[key];
                beginRemoveRows({}, i, i);
                m_rows.removeAt(i);
                endRemoveRows();
            }
        }
        // 2. Walk the new order: keep, move up, or insert; then refresh changed data.
        for (int i = 0; i < next.size(); ++i) {
            const auto key = Key{}(next[i]);
            if (i < m_rows.size() && Key{}(m_rows[i]) == key) {
                updateAt(i, next[i]);
                continue;
            }
            int from = -1;
            for (int j = i + 1; j < m_rows.size(); ++j) {
                if (Key{}(m_rows[j]) == key) {
                    from = j;
                    break;
                }
            }
            if (from >= 0) {
                beginMoveRows({}, from, from, {}, i);
                m_rows.move(from, i);
                endMoveRows();
                updateAt(i, next[i]);
            } else {
                beginInsertRows({}, i, i);
                m_rows.insert(i, next[i]);
                endInsertRows();
            }
        }
    }

private:
    void updateAt(int i, const T& row)
    {
        if (m_rows[i] == row)
            return;
        m_rows[i] = row;
        const QModelIndex at = index(i);
        emit dataChanged(at, at);
    }

    QList<T> m_rows;
};

} // namespace tavelo
