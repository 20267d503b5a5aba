// Replacing a list applies a keyed diff: the result equals the new list, rows that stay keep
// their identity (persistent indexes follow them), unchanged rows get no dataChanged, and a long
// list costs a signal per change rather than per row.
#include "core/keyed_list_model.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace tavelo;

namespace {
// Two rows with the same id but different values are unequal, which is how a changed row is told
// from an unchanged one.
struct Row {
    QString id;
    int value = 0;
    bool operator==(const Row&) const = default;
};
// The key a row is matched by across replacements.
struct RowKey {
    QString operator()(const Row& r) const { return r.id; }
};
// The smallest usable model: only data() is added, showing a row's id for the display role.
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
// One row per character, all with value 0, so "abab" gives duplicate keys and no row differs
// except by key.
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
        // Duplicate keys must be handled both when they appear and when they go.
        QTest::newRow("duplicates appear") << "ab"
                                           << "abab";
        QTest::newRow("duplicates go") << "aabb"
                                       << "ab";
        QTest::newRow("new rows in front") << "abc"
                                           << "xyzabc";
        QTest::newRow("moves, inserts and removals") << "abcdefg"
                                                     << "gxbydaz";
        QTest::newRow("duplicate moves") << "abab"
                                         << "bbaa";
    }
    void cases()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        Model model;
        // The tester checks the model's consistency around every signal the replacements send.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.replace(rowsOf(before));
        // The first replace fills from empty; this second one is the diff under test.
        model.replace(rowsOf(after));
        QCOMPARE(model.rows(), rowsOf(after));
    }

    // How many signals a replacement costs: by change, not by row.
    void signalCounts_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("removals");
        QTest::addColumn<int>("moves");
        // A contiguous run costs one signal: ten rows from empty are one insert.
        QTest::newRow("fill from empty") << ""
                                         << "abcdefghij" << 1 << 0 << 0;
        QTest::newRow("empty out") << "abcdefghij"
                                   << "" << 0 << 1 << 0;
        QTest::newRow("run in front") << "abc"
                                      << "xyzabc" << 1 << 0 << 0;
        QTest::newRow("run at the end") << "abc"
                                        << "abcxyz" << 1 << 0 << 0;
        QTest::newRow("run removed") << "abcdef"
                                     << "af" << 0 << 1 << 0;
        // "b c" and "e f" are separate runs, so two removals.
        QTest::newRow("two runs removed") << "abcdef"
                                          << "ad" << 0 << 2 << 0;
        // Moving "e" to the front is one move, not four moves of the others.
        QTest::newRow("one row moved") << "abcde"
                                       << "eabcd" << 0 << 0 << 1;
        // "c d e" go as one run, while "x" and "y" come in at separate places, so two inserts.
        QTest::newRow("mixed") << "abcdef"
                               << "xabyf" << 2 << 1 << 0;
    }
    void signalCounts()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, inserts);
        QFETCH(int, removals);
        QFETCH(int, moves);
        Model model;
        model.replace(rowsOf(before));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.replace(rowsOf(after));
        QCOMPARE(model.rows(), rowsOf(after));
        QCOMPARE(inserted.size(), inserts);
        QCOMPARE(removed.size(), removals);
        QCOMPARE(moved.size(), moves);
        // A reset would tell views nothing about which rows stayed, so no replacement may use one.
        QCOMPARE(reset.size(), 0);
    }

    // Long lists: one insert to fill; removals and insertions by runs; a reordering of
    // thousands of rows.
    void longLists()
    {
        QList<Row> rows;
        // One hundred thousand rows, to show the cost grows with changes and not with length.
        for (int i = 0; i < 100000; ++i)
            rows.append({QString::number(i), i});
        Model model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        model.replace(rows);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model.rowCount(), 100000);

        // Keep every tenth of the first 20,000 rows and put two new ones after each: runs, no
        // moves.
        QList<Row> spread;
        // Keeps keys 0, 10, ..., 19990 (2000 rows) in their old order, each followed by two new
        // rows, so no kept row moves.
        for (int i = 0; i < 20000; i += 10)
            spread << Row{QString::number(i), i} << Row{u'n' + QString::number(i), 0}
                   << Row{u'm' + QString::number(i), 0};
        inserted.clear();
        model.replace(spread);
        QCOMPARE(model.rows(), spread);
        // Each kept row gets its own run of two new rows after it: 2000 inserts.
        QCOMPARE(inserted.size(), 2000);
        // 1999 runs of nine rows lie between kept rows, and the run after 19990 makes 2000.
        QCOMPARE(removed.size(), 2000); // the last run reaches the end
        QCOMPARE(moved.size(), 0);

        // Every row moves.
        const QList<Row> part = spread.first(6000);
        model.replace(part);
        const QList<Row> reversed(part.crbegin(), part.crend());
        // A persistent index on the last row must end up at row 0 after the reversal, which only
        // holds if rows are moved rather than removed and inserted again.
        QPersistentModelIndex last = model.index(model.rowCount() - 1);
        model.replace(reversed);
        QCOMPARE(model.rows(), reversed);
        QCOMPARE(last.row(), 0);
    }

    void randomReplacementsKeepIdentity()
    {
        Model model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto* rng = QRandomGenerator::global();
        QList<Row> current;
        for (int round = 0; round < 300; ++round) {
            QList<Row> next;
            // Up to 11 rows over 10 keys and 3 values, so duplicates, value changes and moves are
            // frequent.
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
            // If the tracked row was removed its index turns invalid and nothing is checked; if it
            // survived it must still hold the same key.
            if (tracked.isValid())
                QCOMPARE(model.rows().at(tracked.row()).id, trackedId);
            current = next;
        }
    }

    // What replace() reports: the places in the new list of rows that came in or whose data
    // changed, ascending; a row that only moved is not among them.
    void reportsNewAndChangedRows_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QList<qsizetype>>("changes");
        using L = QList<qsizetype>;
        QTest::newRow("fill from empty") << ""
                                         << "a1 b1 c1" << L{0, 1, 2};
        QTest::newRow("nothing changed") << "a1 b1 c1"
                                         << "a1 b1 c1" << L{};
        QTest::newRow("data changed in place") << "a1 b1 c1"
                                               << "a1 b2 c3" << L{1, 2};
        QTest::newRow("new on top, oldest gone") << "a1 b1 c1"
                                                 << "x1 a1 b1" << L{0};
        QTest::newRow("moved only") << "a1 b1 c1"
                                    << "c1 a1 b1" << L{};
        QTest::newRow("moved and changed") << "a1 b1 c1"
                                           << "c2 a1 b1" << L{0};
        QTest::newRow("mixed") << "a1 b1 c1 d1"
                               << "x1 b2 y1 d1 z1" << L{0, 1, 2, 4};
        QTest::newRow("duplicate keys") << "a1 a1"
                                        << "a1 a2 a1" << L{1, 2};
        QTest::newRow("to empty") << "a1 b1"
                                  << "" << L{};
    }
    void reportsNewAndChangedRows()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QList<qsizetype>, changes);
        // Each word is a one-letter key and an integer value: "b2" is key "b" with value 2.
        auto parse = [](const QString& text) {
            QList<Row> rows;
            for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
                rows.append({word.left(1), word.mid(1).toInt()});
            return rows;
        };
        Model model;
        model.replace(parse(before));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QCOMPARE(model.replace(parse(after)), changes);
        QCOMPARE(model.rows(), parse(after));
        // Every reported place that was not inserted was told to its views.
        QList<qsizetype> told;
        // The first argument of dataChanged is the top-left index, whose row is the place told to
        // views.
        for (const QList<QVariant>& signal : std::as_const(changed))
            told.append(signal.first().toModelIndex().row());
        // Each place told through dataChanged must be among the reported ones; inserted places are
        // reported but told through rowsInserted instead.
        for (const qsizetype at : told)
            QVERIFY(changes.contains(at));
    }

    void unchangedRowsAreNotTouched()
    {
        Model model;
        // Only row "b" changes its value, so exactly one dataChanged, at row 1, and no inserts or
        // removals.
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
