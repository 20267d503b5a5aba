// Order tickets on paper from the active orders page, against the local backend and a fake
// ESC/POS printer on the loopback: copies, failures and their retry, one job per order at a
// time, the automatic prints, the printer settings, and the ticket's print button as a screen
// reader presses it.
#include "admin/screens/orders/admin_home_screen.h"
#include "admin/services/app_context.h"
#include "admin/services/notices.h"
#include "admin/services/printing.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "fake_receipt_printer.h"
#include "home_page.h"
#include "test_env.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Links in the statically built QML plugin, so that the inline component in printButtonOfTheTicket
// can resolve its TaveloAdmin import. Without it, component.create would fail, and the QVERIFY2
// there would report the import error.
Q_IMPORT_QML_PLUGIN(TaveloAdminPlugin)

using namespace tavelo;
using Mode = test::FakeReceiptPrinter::Mode;

namespace {

// Returns the Printing object of the shared test context, which is the same one the pages use. The
// spies in every test connect to its signals, so a job started by a page or by auto-print shows up
// there.
Printing* printing()
{
    return &test::context().printing();
}

// The printer settings as the dialog saves them.
void usePrinter(const QString& address, Printing::AutoPrint when = Printing::AutoPrintOff, int copies = 1,
                bool driverCopy = false, int paperWidthMm = 80)
{
    // QVERIFY inside a void helper only returns from the helper, so a refused save does not stop
    // the calling test by itself. The defaults are a network printer with no name, no auto-print,
    // one copy, no driver's copy and 80 mm paper. An empty address, as the "no printer" row
    // passes, leaves no printer chosen.
    QVERIFY(printing()->saveSettings(Printing::NetworkPrinter, QString(), address, paperWidthMm, when, copies,
                                     driverCopy, QStringLiteral("مطعم تافيلو")));
}

// Depth-first search by objectName that returns the first match in pre-order. A null root yields
// null, so the nested call in printButtonOfTheTicket simply gives null while the ticket is not yet
// on screen, and the QTRY keeps polling.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// The Name text a screen reader would announce, or an empty string when the item has no accessible
// interface.
QString accessibleName(QObject* item)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

// Each test saves its own printer settings through usePrinter and inserts its own orders through
// the fixture. The fake printer listens on the loopback and records each connection and each
// ticket image it receives.
class TestPrinting : public test::BackendFixture {
    Q_OBJECT

    static test::OrderRow order(const QString& id, const QString& type)
    {
        // Each order gets a fixed phone number; callers chain the rest, such as position and
        // address in copiesInOneJob.
        return test::OrderRow(id).type(type).phone(QStringLiteral("07701234567"));
    }

    // Prints the order from the page and waits for the end of the job.
    bool printAndWait(AdminHomeScreenState& page, const QString& id)
    {
        // The spy exists before print() is called, so a job that ends inside that call is still
        // caught. The isEmpty check then skips the wait. The result is the second argument of the
        // last finished signal (the first is the order id). A 10 s wait without a signal counts as
        // failure.
        QSignalSpy finished(printing(), &Printing::finished);
        page.print(id);
        if (finished.isEmpty() && !finished.wait(10000))
            return false;
        return finished.last().at(1).toBool();
    }

private slots:
    void initTestCase()
    {
        // The 400 ms time-out is what lets the Silent rows and oneJobPerOrderAtATime end well
        // within their 5 s and 10 s waits.
        BackendFixture::initTestCase();
        // A printer that never answers is given up on quickly here.
        printing()->setNetworkTimeout(std::chrono::milliseconds(400));
    }

    // Expected tickets are the copies, plus one only for a delivery order with the driver's copy
    // on. So delivery with 2 copies and the driver's copy gives 3, while takeaway with 3 copies
    // and the driver's copy stays at 3.
    void copiesInOneJob_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("driverCopy");
        QTest::addColumn<int>("paperWidthMm");
        QTest::addColumn<int>("tickets");
        QTest::newRow("one copy") << "takeaway" << 1 << false << 80 << 1;
        QTest::newRow("three copies, no driver for a takeaway") << "takeaway" << 3 << true << 58 << 3;
        QTest::newRow("delivery with the driver's copy") << "delivery" << 2 << true << 80 << 3;
        QTest::newRow("delivery without it") << "delivery" << 2 << false << 58 << 2;
    }
    void copiesInOneJob()
    {
        QFETCH(QString, type);
        QFETCH(int, copies);
        QFETCH(bool, driverCopy);
        QFETCH(int, paperWidthMm);
        QFETCH(int, tickets);
        test::FakeReceiptPrinter printer;
        usePrinter(printer.address(), Printing::AutoPrintOff, copies, driverCopy, paperWidthMm);
        // The first eight characters of the data tag go into the id, so the "one copy" row prints
        // order "c0p1e5-one copy".
        const QString id = QStringLiteral("c0p1e5-") + QString::fromLatin1(QTest::currentDataTag()).left(8);
        // Every row carries a position and a delivery address, whatever its type, so only the
        // order type decides whether the driver's copy is added.
        insertOrder(
            order(id, type).position(33.3, 44.4).address(QStringLiteral("[delivery] شارع 14 GPS(1,2)")));
        insertLine(id, QStringLiteral("شاورما"), QStringLiteral("2500"), 2);
        const auto page = test::shownHomePage();

        // All copies travel over one connection, which is why the count is 1 even for three
        // tickets.
        QVERIFY(printAndWait(*page, id));
        QCOMPARE(printer.connections(), 1);
        // QTRY is needed because the fake printer may still be decoding images after the job has
        // reported its end.
        QTRY_COMPARE(printer.tickets().size(), tickets);
        const QList<QImage> got = printer.tickets();
        // Ticket width in dots follows the paper: 576 for 80 mm and 384 for 58 mm.
        for (const QImage& ticket : got)
            QCOMPARE(ticket.width(), paperWidthMm == 80 ? 576 : 384);
        // The copies are one picture; the driver's own carries its footer.
        for (int i = 1; i < copies; ++i)
            QCOMPARE(got[i], got[0]);
        // The driver's copy is the last ticket and must differ from the customer copies.
        if (tickets > copies)
            QVERIFY(got.last() != got.first());
        // A successful job leaves the order neither among the failed orders nor among those still
        // printing.
        QVERIFY(!printing()->failedOrders().contains(id));
        QVERIFY(printing()->printingOrders().isEmpty());
    }

    void failureThenRetry_data()
    {
        // With mode -1 the printer still starts in Normal mode, but its address is never saved, so
        // nothing reaches it.
        QTest::addColumn<int>("mode"); // -1: no printer set
        QTest::addColumn<QString>("reason");
        QTest::newRow("paper out") << int(Mode::PaperOut) << "نفد الورق من الطابعة";
        QTest::newRow("never answers") << int(Mode::Silent) << "الطابعة لا تستجيب";
        QTest::newRow("closes at once") << int(Mode::CloseAtOnce) << "قطعت الطابعة الاتصال";
        QTest::newRow("no printer") << -1 << "لم يتم اختيار طابعة، افتح إعدادات الطباعة";
    }
    void failureThenRetry()
    {
        QFETCH(int, mode);
        QFETCH(QString, reason);
        test::FakeReceiptPrinter printer(mode < 0 ? Mode::Normal : Mode(mode));
        usePrinter(mode < 0 ? QString() : printer.address());
        // For the -1 row the id is "fa11ed-0"; the other rows use the mode plus one.
        const QString id = QStringLiteral("fa11ed-") + QString::number(mode + 1);
        insertOrder(order(id, QStringLiteral("dinein")));
        const auto page = test::shownHomePage();
        // The capture starts before the print so that it catches the error line written to the
        // console.
        test::ConsoleCapture console;
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        QSignalSpy failed(printing(), &Printing::failedOrdersChanged);

        QVERIFY(!printAndWait(*page, id));
        // The notice shows only the id's leading part, "#fa11ed", followed by the reason from the
        // row.
        const QString message = QStringLiteral("تعذر طباعة الطلب #fa11ed: ") + reason;
        // Exactly one notice, one console line starting with "❌ " and one failedOrdersChanged
        // signal per failure; more would mean duplicate reporting.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), message);
        QCOMPARE(console.startingWith(QStringLiteral("❌")), QStringList{QStringLiteral("❌ ") + message});
        QVERIFY(printing()->failedOrders().contains(id));
        QCOMPARE(failed.size(), 1);
        QVERIFY(printer.tickets().isEmpty());

        // The retry resaves a working printer, which matters for the -1 row that had none. A
        // successful reprint removes the order from the failed list.
        printer.setMode(Mode::Normal);
        usePrinter(printer.address());
        QVERIFY(printAndWait(*page, id));
        QTRY_COMPARE(printer.tickets().size(), 1);
        QVERIFY(!printing()->failedOrders().contains(id));
    }

    // A second request while the first is queued or under way is no second job, however the
    // printer ends the first; once it has ended, printing again is allowed.
    void oneJobPerOrderAtATime()
    {
        // In Silent mode the first job hangs until the 400 ms time-out ends it.
        test::FakeReceiptPrinter printer(Mode::Silent);
        usePrinter(printer.address());
        insertOrder(order(QStringLiteral("0nce0001"), QStringLiteral("takeaway")));
        const auto page = test::shownHomePage();
        QSignalSpy finished(printing(), &Printing::finished);
        page->print(QStringLiteral("0nce0001"));
        page->print(QStringLiteral("0nce0001")); // the retry race: pressed again at once
        // Pressed twice, the order appears once among the printing orders.
        QCOMPARE(printing()->printingOrders(), QStringList{QStringLiteral("0nce0001")});
        // 5 s is ample for the 400 ms time-out.
        QVERIFY(finished.wait(5000));
        // The third print is requested before the mode switches back; the fake printer prints it
        // once it is in Normal mode. Two connections in total prove that the doubled press opened
        // none.
        page->print(QStringLiteral("0nce0001")); // ended with its time-out: a retry may go
        printer.setMode(Mode::Normal);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(printer.connections(), 2);
        QTRY_COMPARE(printer.tickets().size(), 1);
    }

    void autoPrintOnArrival()
    {
        test::FakeReceiptPrinter printer;
        usePrinter(printer.address(), Printing::OnArrival);
        // This order exists before the page opens, so it must not be printed on arrival.
        insertOrder(order(QStringLiteral("start001"), QStringLiteral("takeaway")));
        auto page = test::shownHomePage();
        QVERIFY2(printing()->printingOrders().isEmpty(), "the list the page opened with");

        QSignalSpy finished(printing(), &Printing::finished);
        // Only an order inserted after the page is shown counts as arriving and is printed.
        insertOrder(order(QStringLiteral("arrive01"), QStringLiteral("delivery")));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished[0][0].toString(), QStringLiteral("arrive01"));
        QTRY_COMPARE(printer.tickets().size(), 1);

        // The same list again, a refresh, a reconnect, a new page: nothing is printed again.
        page->_onDelivered(page->currentOrders());
        // Delivering the same list again prints nothing already seen.
        QVERIFY(printing()->printingOrders().isEmpty());
        // A full reload of the orders also prints nothing again.
        tavelo::waitFor(page->_loadOrders());
        QVERIFY(printing()->printingOrders().isEmpty());
        QSignalSpy shown(page.get(), &AdminHomeScreenState::ordersShown);
        // At least one backend socket must be closed. The page shows the orders again after
        // reconnecting, and that too prints nothing.
        QVERIFY(dropSockets() > 0);
        QVERIFY(shown.wait(10000));
        QVERIFY(printing()->printingOrders().isEmpty());
        // A fresh page treats the orders already present as its starting list. One connection so
        // far means arrive01 was the only job.
        page.reset();
        page = test::shownHomePage();
        QVERIFY(printing()->printingOrders().isEmpty());
        QCOMPARE(printer.connections(), 1);

        // The new page prints what arrives after it opened.
        insertOrder(order(QStringLiteral("arrive02"), QStringLiteral("takeaway")));
        // An order inserted after the second page opened is printed, making it the second ticket.
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.last()[0].toString(), QStringLiteral("arrive02"));
        QTRY_COMPARE(printer.tickets().size(), 2);
    }

    void autoPrintOnAccept()
    {
        test::FakeReceiptPrinter printer;
        usePrinter(printer.address(), Printing::OnAccept);
        const QString id = QStringLiteral("acce0001");
        const auto page = test::shownHomePage();
        insertOrder(order(id, QStringLiteral("takeaway")));
        // Waiting until the page holds the order makes the empty printing list a check that
        // arrival alone does not print in OnAccept mode.
        QTRY_COMPARE(page->currentOrders().size(), 1);
        QVERIFY2(printing()->printingOrders().isEmpty(), "not on arrival");

        // With PATCH on orders answering 503 the accept fails, and no print may start, so printing
        // follows only an accept the backend has taken.
        fault(R"({"table":"orders","method":"PATCH","status":503})");
        QVERIFY(!tavelo::waitFor(page->_approve(id)));
        QVERIFY(printing()->printingOrders().isEmpty());
        clearFaults();

        QSignalSpy finished(printing(), &Printing::finished);
        QVERIFY(tavelo::waitFor(page->_approve(id)));
        QTRY_COMPARE(finished.size(), 1); // may have ended while the list was read again
        QTRY_COMPARE(printer.tickets().size(), 1);
        QVERIFY(tavelo::waitFor(page->_approve(id))); // accepted again: printed once all the same
        QVERIFY(printing()->printingOrders().isEmpty());
        // Two successful accepts and still a single connection.
        QCOMPARE(printer.connections(), 1);
    }

    void testPrint()
    {
        test::FakeReceiptPrinter printer;
        // The saved address is empty on purpose: testPrint uses only the values passed to it.
        usePrinter(QString()); // unsaved values are what counts
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        QSignalSpy done(printing(), &Printing::testPrintFinished);
        // These arguments ask for 58 mm paper and 2 copies, hence two tickets 384 dots wide.
        printing()->testPrint(Printing::NetworkPrinter, QString(), printer.address(), 58, 2,
                              QStringLiteral("مطعم"));
        QVERIFY(done.wait(10000));
        QCOMPARE(notices.last()[0].toString(), QStringLiteral("تمت الطباعة التجريبية"));
        QTRY_COMPARE(printer.tickets().size(), 2);
        QCOMPARE(printer.tickets()[0].width(), 384);

        // With paper out, the failure notice carries the same reason the print jobs use.
        printer.setMode(Mode::PaperOut);
        printing()->testPrint(Printing::NetworkPrinter, QString(), printer.address(), 80, 1, QString());
        QVERIFY(done.wait(10000));
        QCOMPARE(notices.last()[0].toString(),
                 QStringLiteral("تعذرت الطباعة التجريبية: نفد الورق من الطابعة"));
        // No wait before the check: an address that does not parse is refused and reported before
        // testPrint returns.
        printing()->testPrint(Printing::NetworkPrinter, QString(), QStringLiteral("printer:port"), 80, 1,
                              QString());
        QCOMPARE(notices.last()[0].toString(),
                 QStringLiteral("تعذرت الطباعة التجريبية: عنوان الطابعة غير صالح، اكتبه بالشكل host:port"));
    }

    void settingsRoundTrip()
    {
        QSignalSpy changed(printing(), &Printing::settingsChanged);
        // The name and address are trimmed before they are stored. An address without a port is
        // given 9100, and the kind and auto-print values are stored as the words "system" and
        // "accept".
        QVERIFY(printing()->saveSettings(Printing::SystemPrinter, QStringLiteral("Kitchen"),
                                         QStringLiteral(" 192.168.1.50 "), 58, Printing::OnAccept, 3, true,
                                         QStringLiteral(" مطعم الريف ")));
        // At least one settingsChanged signal, not exactly one.
        QVERIFY(changed.size() >= 1);
        const QSettings stored;
        const QList<std::pair<const char*, QString>> expected{
            {Printing::kPrinterKindKey, QStringLiteral("system")},
            {Printing::kPrinterNameKey, QStringLiteral("Kitchen")},
            {Printing::kPrinterAddressKey, QStringLiteral("192.168.1.50:9100")},
            {Printing::kPaperWidthKey, QStringLiteral("58")},
            {Printing::kAutoPrintKey, QStringLiteral("accept")},
            {Printing::kCopiesKey, QStringLiteral("3")},
            {Printing::kDriverCopyKey, QStringLiteral("true")},
            {Printing::kRestaurantNameKey, QStringLiteral("مطعم الريف")},
        };
        for (const auto& [key, text] : expected)
            QCOMPARE(stored.value(QLatin1String(key)).toString(), text);
        // What load() reads back equals the in-memory settings.
        QCOMPARE(Printing::Settings::load(), printing()->settings());

        // Refused: the reason, and nothing stored.
        QSignalSpy refused(printing(), &Printing::settingsRefused);
        // Refused addresses: a non-numeric port, a port above 65535, and a host with a space.
        for (const QString& address :
             {QStringLiteral("printer:port"), QStringLiteral("10.0.0.7:70000"), QStringLiteral("a b:9100")}) {
            QVERIFY(!printing()->saveSettings(Printing::NetworkPrinter, QString(), address, 80,
                                              Printing::AutoPrintOff, 1, false, QString()));
            QCOMPARE(refused.last()[0].toString(),
                     QStringLiteral("عنوان الطابعة غير صالح، اكتبه بالشكل host:port"));
        }
        // Each refusal emits settingsRefused once. The stored and in-memory settings keep the
        // earlier system printer.
        QCOMPARE(refused.size(), 3);
        QCOMPARE(Printing::Settings::load(), printing()->settings());
        QCOMPARE(printing()->printerKind(), Printing::SystemPrinter);

        // What the store holds that the console does not know reads as the default.
        {
            // The inner scope destroys this QSettings before load() reads the store.
            QSettings settings;
            settings.setValue(QLatin1String(Printing::kPrinterKindKey), QStringLiteral("laser"));
            settings.setValue(QLatin1String(Printing::kPaperWidthKey), QStringLiteral("72"));
            settings.setValue(QLatin1String(Printing::kAutoPrintKey), QStringLiteral("always"));
            settings.setValue(QLatin1String(Printing::kCopiesKey), QStringLiteral("4"));
            settings.setValue(QLatin1String(Printing::kDriverCopyKey), QStringLiteral("yes"));
        }
        // Each value that is not recognised falls back on its own: the kind to network, paper to
        // 80 mm, auto-print to off, copies to 1 and the driver's copy to false. 4 copies is
        // outside what load accepts, while 3 was kept.
        const Printing::Settings read = Printing::Settings::load();
        QCOMPARE(read.kind, Printing::NetworkPrinter);
        QCOMPARE(read.paperWidth, PaperWidth::mm80);
        QCOMPARE(read.autoPrint, Printing::AutoPrintOff);
        QCOMPARE(read.copies, 1);
        QCOMPARE(read.driverCopy, false);
    }

    // The ticket's print button as a screen reader reads and presses it.
    void printButtonOfTheTicket()
    {
        test::FakeReceiptPrinter printer;
        usePrinter(printer.address());
        insertOrder(order(QStringLiteral("b7e4a1-view"), QStringLiteral("takeaway")));
        QQmlEngine engine;
        // The import path must include qrc:/qt/qml for the TaveloAdmin import to be found.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Attaching the test context gives the QML page the same Printing object the spies watch.
        test::context().attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport TaveloAdmin\n"
                          "Window { width: 1200; height: 800; visible: true\n"
                          "    AdminHomeScreen { anchors.fill: parent } }",
                          QUrl());
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        QQuickItem* root = qobject_cast<QQuickWindow*>(window.get())->contentItem();
        QQuickItem* button = nullptr;
        // Polls for up to 10 s until both the ticket named after the order id and its print button
        // exist.
        QTRY_VERIFY_WITH_TIMEOUT((button = findItem(findItem(root, QStringLiteral("ticket_b7e4a1-view")),
                                                    QStringLiteral("printButton"))),
                                 10000);
        // The button's accessible name uses only the id's leading part, "#b7e4a1".
        QCOMPARE(accessibleName(button), QStringLiteral("طباعة #b7e4a1"));

        // Pressing through the accessible action is the path a screen reader takes, not a mouse
        // click.
        QAccessibleActionInterface* action = QAccessible::queryAccessibleInterface(button)->actionInterface();
        QVERIFY(action);
        action->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(printer.tickets().size(), 1);

        // A failed print leaves the retry on the ticket.
        printer.setMode(Mode::CloseAtOnce);
        // The spy is made before the press so it records the failed job's end; the button's name
        // then switches to the retry label.
        QSignalSpy finished(printing(), &Printing::finished);
        action->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(finished.wait(10000));
        QCOMPARE(accessibleName(button), QStringLiteral("إعادة طباعة #b7e4a1"));
    }
};

// QTEST_MAIN, unlike the GUI-less main of the picture test, gives the QQuickWindow in
// printButtonOfTheTicket the GUI application it needs.
QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
