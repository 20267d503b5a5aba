#pragma once

#include "platform/printing/ticket_slip.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <exception>
#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace tavelo {

class Clock;
class Notices;

// Order tickets on paper, for the whole console: the printer settings (in the settings store),
// one queue per printer, the orders being printed and those whose last print failed. Pages hand
// over a slip ready to print; rendering and sending run on a worker, so printing never holds
// up an order or the list. Every order is printed automatically at most once per process.
class Printing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Ids of the orders whose last print failed (until one succeeds), and of those queued or
    // being printed. The tickets show a retry, or wait.
    Q_PROPERTY(QStringList failedOrders READ failedOrders NOTIFY failedOrdersChanged)
    Q_PROPERTY(QStringList printingOrders READ printingOrders NOTIFY printingOrdersChanged)
    Q_PROPERTY(bool testPrinting READ testPrinting NOTIFY testPrintingChanged)
    // The saved settings, as the dialog opens with them.
    Q_PROPERTY(PrinterKind printerKind READ printerKind NOTIFY settingsChanged)
    Q_PROPERTY(QString printerName READ printerName NOTIFY settingsChanged)
    Q_PROPERTY(QString printerAddress READ printerAddress NOTIFY settingsChanged)
    Q_PROPERTY(int paperWidthMm READ paperWidthMm NOTIFY settingsChanged)
    Q_PROPERTY(AutoPrint autoPrint READ autoPrint NOTIFY settingsChanged)
    Q_PROPERTY(int copies READ copies NOTIFY settingsChanged)
    Q_PROPERTY(bool driverCopy READ driverCopy NOTIFY settingsChanged)
    Q_PROPERTY(QString restaurantName READ restaurantName NOTIFY settingsChanged)
public:
    enum PrinterKind {
        SystemPrinter,  // "system": a printer installed on this computer
        NetworkPrinter, // "escpos": a receipt printer on a TCP port
    };
    Q_ENUM(PrinterKind)
    enum AutoPrint {
        AutoPrintOff, // "off"
        OnArrival,    // "arrival": the orders the page announces as new
        OnAccept,     // "accept": once the order is accepted
    };
    Q_ENUM(AutoPrint)

    static constexpr auto kPrinterKindKey = "printer_kind";
    static constexpr auto kPrinterNameKey = "printer_name";
    static constexpr auto kPrinterAddressKey = "printer_address";
    static constexpr auto kPaperWidthKey = "paper_width_mm";
    static constexpr auto kAutoPrintKey = "auto_print";
    static constexpr auto kCopiesKey = "print_copies";
    static constexpr auto kDriverCopyKey = "print_driver_copy";
    static constexpr auto kRestaurantNameKey = "restaurant_name";
    static constexpr int kMaxCopies = 3;

    // The settings as stored: text values, anything unknown read as its default.
    struct Settings {
        PrinterKind kind = NetworkPrinter;
        QString printerName;
        QString printerAddress; // "host:port"; "" when none is set
        PaperWidth paperWidth = PaperWidth::mm80;
        AutoPrint autoPrint = AutoPrintOff;
        int copies = 1;
        bool driverCopy = false; // a delivery gets one more copy, marked for the driver
        QString restaurantName;  // printed at the top; "" leaves the line out

        static Settings load();
        // Throws SettingsStoreError when the store cannot be written.
        void save() const;
        bool operator==(const Settings&) const = default;
    };

    // Failures are told through `notices`; the test print is dated by `clock`.
    Printing(Notices& notices, Clock& clock);
    // The views' printing: their engine's context's.
    static Printing* create(QQmlEngine* engine, QJSEngine*);

    const Settings& settings() const { return m_settings; }
    QStringList failedOrders() const { return m_failed; }
    QStringList printingOrders() const { return m_printing; }
    bool testPrinting() const { return m_testPrinting; }
    PrinterKind printerKind() const { return m_settings.kind; }
    QString printerName() const { return m_settings.printerName; }
    QString printerAddress() const { return m_settings.printerAddress; }
    int paperWidthMm() const { return paperMillimetres(m_settings.paperWidth); }
    AutoPrint autoPrint() const { return m_settings.autoPrint; }
    int copies() const { return m_settings.copies; }
    bool driverCopy() const { return m_settings.driverCopy; }
    QString restaurantName() const { return m_settings.restaurantName; }

    // The printers installed on this computer, and the one the system prints on by default.
    Q_INVOKABLE QStringList systemPrinters() const;
    Q_INVOKABLE QString defaultSystemPrinter() const;

    // The dialog's values, checked and stored. Refused (settingsRefused with the reason,
    // nothing stored) when they are not valid or the store cannot be written.
    Q_INVOKABLE bool saveSettings(tavelo::Printing::PrinterKind kind, const QString& printerName,
                                  const QString& printerAddress, int paperWidthMm,
                                  tavelo::Printing::AutoPrint when, int copies, bool driverCopy,
                                  const QString& restaurantName);
    // A sample ticket on the dialog's values, saved or not; the result is a notice.
    Q_INVOKABLE void testPrint(tavelo::Printing::PrinterKind kind, const QString& printerName,
                               const QString& printerAddress, int paperWidthMm, int copies,
                               const QString& restaurantName);

    // Prints the order's slip with the saved settings: its copies, and one more for the driver
    // of a delivery when asked. Ignored (false) while a print of this order is queued or under
    // way, so a retry can never send a ticket twice.
    bool print(const QString& orderId, TicketSlip slip, bool delivery);
    // Whether the order is due for its automatic print at this moment of its life: the setting
    // asks for it and it has not been printed automatically before.
    bool wantsAutoPrint(AutoPrint when, const QString& orderId) const;
    // Prints it once, as print() does; never again automatically.
    void printAutomatically(const QString& orderId, TicketSlip slip, bool delivery);

    // How long a network printer may keep a job waiting (tests shorten it).
    void setNetworkTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

signals:
    void failedOrdersChanged();
    void printingOrdersChanged();
    void testPrintingChanged();
    void settingsChanged();
    void settingsSaved();
    void settingsRefused(const QString& reason);
    // A print of the order ended, well or not.
    void finished(const QString& orderId, bool printed);
    // The test print ended; message is the notice shown.
    void testPrintFinished(bool printed, const QString& message);

private:
    struct Job {
        QString orderId; // "" for the test print
        Settings printer;
        TicketSlip slip;
        bool driverCopy = false;
    };

    // Why these values cannot be used; "" when they can.
    static QString problemWith(const Settings& settings);
    // The slip with the settings' restaurant name on it.
    Job jobFor(const QString& orderId, const Settings& printer, TicketSlip slip, bool delivery) const;
    void enqueue(Job job);
    QCoro::Task<void> drain(QString printer);
    void finish(const Job& job, std::exception_ptr error);
    void fail(const QString& orderId, const QString& number, const QString& reason);
    void setPrinting(const QString& orderId, bool printing);
    void setFailed(const QString& orderId, bool failed);

    Notices& m_notices;
    Clock& m_clock;
    Settings m_settings;
    std::chrono::milliseconds m_timeout = std::chrono::seconds(5);
    QHash<QString, QList<Job>> m_queues; // by printer; a printer with a queue has a worker on it
    QStringList m_printing;
    QStringList m_failed;
    QSet<QString> m_autoPrinted;
    bool m_testPrinting = false;
};

} // namespace tavelo
