// The picture dialog opens where staff last took a picture from, else in their pictures
// folder, else at home; never in the console's working folder. The real dialog, offscreen.
#include "core/async.h"
#include "platform/file_picker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tavelo;

class TestFilePicker : public QObject {
    Q_OBJECT

    QTemporaryDir m_elsewhere;

    static QString pictures() { return QDir::home().filePath(QStringLiteral("Pictures")); }
    static QString key() { return QLatin1String(SystemFilePicker::kLastPictureFolderKey); }

    // The dialog that pickOpenFile has put up, or null when none came within 5 seconds.
    static QFileDialog* shownDialog()
    {
        QFileDialog* shown = nullptr;
        QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                        shown = d;
                        return true;
                    }
                }
                return false;
            },
            5000);
        return shown;
    }
    static QCoro::Task<QString> pick(SystemFilePicker& picker)
    {
        return picker.pickOpenFile(QStringLiteral("Images (*.bmp,*.gif,*.jpeg,*.jpg,*.png)"),
                                   {QStringLiteral("*.png")});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_elsewhere.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Tavelo"));
        QCoreApplication::setApplicationName(QStringLiteral("TaveloAdmin"));
        QDir::setCurrent(m_elsewhere.path()); // the working folder, which the dialog must not use
    }
    void init()
    {
        QSettings().remove(key());
        QDir(pictures()).removeRecursively();
    }

    void startFolder_data()
    {
        QTest::addColumn<bool>("picturesFolder");
        QTest::addColumn<QString>("remembered"); // "", a folder that exists, or one that is gone
        QTest::addColumn<QString>("expected");   // "pictures", "remembered" or "home"
        QTest::newRow("first time") << true << ""
                                    << "pictures";
        QTest::newRow("no pictures folder") << false << ""
                                            << "home";
        QTest::newRow("last folder used") << true << "kept"
                                          << "remembered";
        QTest::newRow("last folder gone") << true << "gone"
                                          << "pictures";
    }
    void startFolder()
    {
        QFETCH(bool, picturesFolder);
        QFETCH(QString, remembered);
        QFETCH(QString, expected);
        if (picturesFolder)
            QVERIFY(QDir().mkpath(pictures()));
        const QString last = m_elsewhere.filePath(remembered);
        if (remembered == QLatin1String("kept"))
            QVERIFY(QDir().mkpath(last));
        if (!remembered.isEmpty())
            QSettings().setValue(key(), last);

        SystemFilePicker picker;
        auto chosen = pick(picker);
        QFileDialog* dialog = shownDialog();
        QVERIFY(dialog);
        const QString folder = expected == QLatin1String("pictures")     ? pictures()
                               : expected == QLatin1String("remembered") ? last
                                                                         : QDir::homePath();
        QCOMPARE(dialog->directory().absolutePath(), QDir(folder).absolutePath());
        dialog->reject();
        QCOMPARE(tavelo::waitFor(std::move(chosen)), QString());
        // Cancelling remembers nothing new.
        QCOMPARE(QSettings().value(key()).toString(), remembered.isEmpty() ? QString() : last);
    }

    void aChosenPictureSetsTheNextStart()
    {
        QVERIFY(QDir().mkpath(pictures()));
        const QString folder = m_elsewhere.filePath(QStringLiteral("dishes"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(QStringLiteral("soup.png"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        SystemFilePicker picker;
        auto chosen = pick(picker);
        QFileDialog* dialog = shownDialog();
        QVERIFY(dialog);
        dialog->selectFile(file);
        QMetaObject::invokeMethod(dialog, "accept"); // the Open button
        QCOMPARE(tavelo::waitFor(std::move(chosen)), file);
        QCOMPARE(QSettings().value(key()).toString(), folder);

        // The closed dialog goes first: offscreen it stays the active window, which the next
        // dialog would take as its parent and go with.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto again = pick(picker);
        dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), folder);
        dialog->reject();
        tavelo::waitFor(std::move(again));
    }
};

QTEST_MAIN(TestFilePicker)
#include "tst_file_picker.moc"
