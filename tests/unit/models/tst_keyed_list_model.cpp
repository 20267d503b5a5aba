// Replacing a list applies a keyed diff: the result equals the new list, rows that stay keep
// their identity (persistent indexes follow them), unchanged rows get no dataChanged.
#include "core/keyed_list_model.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace tavelo;

namespace {
struct Row {
    QString id;
    int value = 0;
    bool operator==(const Row&) const = default;
};
struct RowKey {
    QString operator()(const Row& r) const { return r.id; }
};
class Model : public KeyedListModel<Row, RowKey> {
public:
    using KeyedListModel::KeyedListModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return rows().at(index.row()).id;
    }
};
QList<Row> rowsOf(const QString& ids)
{
    QList<Row> out;
    for (const QChar c : ids)
        out.append({QString(c), 0});
    return out;
}
} // namespace

class TestKeyedListModel : public QObject {
    Q_OBJECT
private slots:
    void cases_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("same") << "abc"
                              << "abc";
        QTest::newRow("insert middle") << "ac"
                                       << "abc";
        QTest::newRow("remove") << "abcd"
                                << "bd";
        QTest::newRow("reverse") << "abcde"
                                 << "edcba";
        QTest::newRow("replace all") << "abc"
                                     << "xyz";
        QTest::newRow("to empty") << "abc"
                                  << "";
        QTest::newRow("from empty") << ""
                                    << "abc";
        QTest::newRow("duplicates appear") << "ab"
                                           << "abab";
        QTest::newRow("duplicates go") << "aabb"
                                       << "ab";
    }
    void cases()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        Model model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.replace(rowsOf(before));
        model.replace(rowsOf(after));
        QCOMPARE(model.rows(), rowsOf(after));
    }

    void randomReplacementsKeepIdentity()
    {
        Model model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto* rng = QRandomGenerator::global();
        QList<Row> current;
        for (int round = 0; round < 300; ++round) {
            QList<Row> next;
            const int n = rng->bounded(12);
            for (int i = 0; i < n; ++i)
                next.append({QString(QChar(u'a' + rng->bounded(10))), int(rng->bounded(3))});
            // Persistent index on a row whose key survives must still point at that key.
            QPersistentModelIndex tracked;
            QString trackedId;
            if (!current.isEmpty()) {
                tracked = model.index(0);
                trackedId = current.first().id;
            }
            model.replace(next);
            QCOMPARE(model.rows(), next);
            if (tracked.isValid())
                QCOMPARE(model.rows().at(tracked.row()).id, trackedId);
            current = next;
        }
    }

    void unchangedRowsAreNotTouched()
    {
        Model model;
        model.replace({{"a", 1}, {"b", 1}, {"c", 1}});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.replace({{"a", 1}, {"b", 2}, {"c", 1}});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toModelIndex().row(), 1);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(removed.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestKeyedListModel)
#include "tst_keyed_list_model.moc"
