#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <numeric>
#include <utility>
#include <vector>

namespace tavelo {

// A list model whose rows are replaced whole, but applied as a keyed diff: rows whose key
// stays keep their place (moved if needed) and are only told about changed data, so views
// keep their delegates and scroll position. Key(T) gives the key, rows are compared with ==.
//
// Long lists cost signals per change, not per row: filling an empty model is one insert,
// emptying it one removal, and neighbouring rows that come or go together share one signal.
// Rows to move are found through a hash, so the diff stays O(n log n) for any reordering.
// A list with the same keys in the same places (a refresh that changed nothing, or only data)
// is compared in place, without the hashes.
//
// replace() tells which rows came in or changed (their places in the new list, in order), so a
// caller that reacts to those does not compare the lists a second time.
template <typename T, typename Key> class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const QList<T>& rows() const { return m_rows; }

    // Places in `next` of the rows that are new or whose data changed, ascending.
    using Changes = QList<qsizetype>;

    Changes replace(const QList<T>& next)
    {
        Changes changes;
        if (m_rows.isEmpty()) {
            if (next.isEmpty())
                return changes;
            beginInsertRows({}, 0, int(next.size()) - 1);
            m_rows = next;
            endInsertRows();
            changes.resize(next.size());
            std::iota(changes.begin(), changes.end(), qsizetype(0));
            return changes;
        }
        if (next.isEmpty()) {
            beginRemoveRows({}, 0, int(m_rows.size()) - 1);
            m_rows.clear();
            endRemoveRows();
            return changes;
        }
        if (sameKeys(next)) {
            for (qsizetype i = 0; i < next.size(); ++i)
                if (updateAt(i, next[i]))
                    changes.append(i);
            return changes;
        }
        removeSurplus(next);
        arrange(next, changes);
        return changes;
    }

private:
    using K = std::decay_t<decltype(Key{}(std::declval<const T&>()))>;

    bool sameKeys(const QList<T>& next) const
    {
        if (next.size() != m_rows.size())
            return false;
        for (qsizetype i = 0; i < next.size(); ++i)
            if (!(Key{}(m_rows[i]) == Key{}(next[i])))
                return false;
        return true;
    }

    // Rows whose key is gone, or surplus duplicates (the last ones), leave; each run of
    // neighbours in one signal.
    void removeSurplus(const QList<T>& next)
    {
        QHash<K, int> wanted;
        wanted.reserve(next.size());
        for (const T& row : next)
            ++wanted[Key{}(row)];
        QHash<K, int> kept;
        kept.reserve(m_rows.size());
        for (const T& row : std::as_const(m_rows))
            ++kept[Key{}(row)];
        std::vector<bool> goes(m_rows.size(), false);
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            const K key = Key{}(std::as_const(m_rows)[i]);
            int& count = kept[key];
            if (count > wanted.value(key)) {
                --count;
                goes[i] = true;
            }
        }
        for (qsizetype last = m_rows.size() - 1; last >= 0; --last) {
            if (!goes[last])
                continue;
            qsizetype first = last;
            while (first > 0 && goes[first - 1])
                --first;
            beginRemoveRows({}, int(first), int(last));
            m_rows.remove(first, last - first + 1);
            endRemoveRows();
            last = first;
        }
    }

    // Walks the new order. Rows [0, i) are final; the old rows not yet placed keep their
    // relative order behind them, so an old row's current place is i plus the number of
    // unplaced old rows before it (a Fenwick tree over their original places).
    void arrange(const QList<T>& next, Changes& changes)
    {
        const qsizetype oldCount = m_rows.size();
        // key -> smallest unplaced original place; nextSame chains the places of one key.
        QHash<K, qsizetype> firstOf;
        firstOf.reserve(oldCount);
        std::vector<qsizetype> nextSame(oldCount, -1);
        for (qsizetype s = oldCount - 1; s >= 0; --s) {
            const K key = Key{}(std::as_const(m_rows)[s]);
            auto it = firstOf.find(key);
            if (it == firstOf.end()) {
                firstOf.insert(key, s);
            } else {
                nextSame[s] = *it;
                *it = s;
            }
        }
        std::vector<int> tree(oldCount + 1, 0);
        auto add = [&](qsizetype s, int delta) {
            for (qsizetype k = s + 1; k <= oldCount; k += k & -k)
                tree[k] += delta;
        };
        auto before = [&](qsizetype s) { // unplaced old rows with an original place < s
            int sum = 0;
            for (qsizetype k = s; k > 0; k -= k & -k)
                sum += tree[k];
            return sum;
        };
        for (qsizetype s = 0; s < oldCount; ++s)
            add(s, 1);
        auto takeOld = [&](const K& key) -> qsizetype {
            auto it = firstOf.find(key);
            if (it == firstOf.end() || *it < 0)
                return -1;
            const qsizetype s = *it;
            *it = nextSame[s];
            return s;
        };
        auto isOld = [&](const K& key) {
            return firstOf.value(key, -1) >= 0;
        };

        for (qsizetype i = 0; i < next.size();) {
            const K key = Key{}(next[i]);
            const qsizetype s = takeOld(key);
            if (s < 0) {
                // A run of new rows goes in with one signal.
                qsizetype end = i + 1;
                while (end < next.size() && !isOld(Key{}(next[end])))
                    ++end;
                beginInsertRows({}, int(i), int(end) - 1);
                m_rows.insert(i, end - i, next[i]);
                for (qsizetype k = i + 1; k < end; ++k)
                    m_rows[k] = next[k];
                endInsertRows();
                for (qsizetype k = i; k < end; ++k)
                    changes.append(k);
                i = end;
                continue;
            }
            const qsizetype from = i + before(s);
            add(s, -1);
            if (from != i) {
                beginMoveRows({}, int(from), int(from), {}, int(i));
                m_rows.move(from, i);
                endMoveRows();
            }
            if (updateAt(i, next[i]))
                changes.append(i);
            ++i;
        }
    }

    bool updateAt(qsizetype i, const T& row)
    {
        // Compared through a const reference: the list may still share its data with the one
        // it was filled from, and an unchanged row is no reason to copy it.
        if (std::as_const(m_rows)[i] == row)
            return false;
        m_rows[i] = row;
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at);
        return true;
    }

    QList<T> m_rows;
};

} // namespace tavelo
