/*
 * Turns printer settings and order slips into print jobs and reports how each one ends. The
 * settings are read from QSettings once, at construction, and are replaced only when saveSettings
 * has validated the new values and written them. print, printAutomatically and testPrint each
 * build a Job and enqueue it under a key for its printer. The first job for a key starts a drain
 * coroutine, which takes the jobs one at a time, renders and sends each through offThread, and
 * hands the outcome to finish. finish and fail keep the printing and failed id lists up to date
 * and report through Notices and signals. The test print is marked by an empty order id and has
 * its own flag.
 */
#include "printing.h"

#include "admin/services/app_context.h"
#include "admin/services/notices.h"
#include "core/async.h"
#include "core/off_thread.h"
#include "core/storage.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/printing/escpos.h"
#include "platform/printing/network_printer.h"
#include "platform/printing/system_printer.h"
#include "platform/printing/ticket_render.h"

#include <QQmlEngine>
#include <QSettings>

namespace tavelo {

namespace {

// How long each printing notice stays on screen, in milliseconds.
constexpr int kNoticeMs = 4000;

const QString kSystem = QStringLiteral("system");
const QString kEscPos = QStringLiteral("escpos");

QString noPrinterReason()
{
    return QStringLiteral("لم يتم اختيار طابعة، افتح إعدادات الطباعة");
}

QString badAddressReason()
{
    return QStringLiteral("عنوان الطابعة غير صالح، اكتبه بالشكل host:port");
}

// load compares these texts against known values, so a key that is absent or holds an unknown
// value leaves its field at the default.
QString storedText(const QSettings& settings, const char* key)
{
    return settings.value(QLatin1String(key)).toString(); // "" when absent
}

// Adds or removes an order id; true when the list changed.
bool setMember(QStringList& ids, const QString& orderId, bool member)
{
    // Adding an id that is already present, or removing one that is absent, returns false, so the
    // callers emit no change signal.
    if (member == ids.contains(orderId))
        return false;
    if (member)
        ids.append(orderId);
    else
        ids.removeOne(orderId);
    return true;
}

bool hasPrinter(const Printing::Settings& settings)
{
    // A system printer is chosen by name and a network printer by address. The other kind's field
    // is ignored, so a leftover name does not count while the kind is network.
    return settings.kind == Printing::SystemPrinter ? !settings.printerName.isEmpty()
                                                    : !settings.printerAddress.isEmpty();
}

// Which queue a job waits in: one printer prints one job at a time.
QString printerKey(const Printing::Settings& settings)
{
    // The key is prefixed by the kind, so a system printer and a network address with the same
    // text get separate queues. A network printer keys as "escpos:" followed by its address.
    return settings.kind == Printing::SystemPrinter ? kSystem + u':' + settings.printerName
                                                    : kEscPos + u':' + settings.printerAddress;
}

// Only 58 and 80 map to a width. Any other number gives nullopt, which saveSettings refuses and
// testPrint replaces with 80 mm.
std::optional<PaperWidth> paperWidthFor(int millimetres)
{
    if (millimetres == 58)
        return PaperWidth::mm58;
    if (millimetres == 80)
        return PaperWidth::mm80;
    return std::nullopt;
}

// What the test print puts on paper: every part of a real ticket, the QR code included.
TicketSlip sampleSlip(const QString& restaurantName, const QDateTime& now)
{
    // Every field is fixed except the restaurant name and the time, so a test print changes only
    // with the dialog's name and the clock.
    TicketSlip slip;
    slip.restaurantName = restaurantName;
    slip.number = QStringLiteral("#000000");
    slip.typeLabel = QStringLiteral("توصيل");
    slip.dateTime = now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    slip.customerName = QStringLiteral("زبون تجريبي");
    slip.phone = QStringLiteral("07700000000");
    slip.address = QStringLiteral("عنوان تجريبي، شارع 14");
    slip.lines = {{QStringLiteral("2x"), QStringLiteral("صنف تجريبي"), QStringLiteral("5000 IQD")},
                  {QStringLiteral("1x"), QStringLiteral("Sample item"), QStringLiteral("1500 IQD")}};
    slip.total = QStringLiteral("6500 IQD");
    slip.routeAddress = QStringLiteral("google.navigation:q=33.3152,44.3661");
    slip.footer = QStringLiteral("طباعة تجريبية");
    return slip;
}

} // namespace

Printing::Settings Printing::Settings::load()
{
    Settings out;
    const QSettings settings;
    // If the store cannot be read, every field keeps its default rather than holding a mix of read
    // and default values.
    if (settings.status() != QSettings::NoError)
        return out;
    // Only the exact text "system" selects a system printer. Anything else, including an absent
    // key, keeps the network default.
    if (storedText(settings, kPrinterKindKey) == kSystem)
        out.kind = SystemPrinter;
    out.printerName = storedText(settings, kPrinterNameKey);
    out.printerAddress = storedText(settings, kPrinterAddressKey);
    // Only "58" selects the narrow paper; every other stored text leaves 80 mm.
    if (storedText(settings, kPaperWidthKey) == QLatin1String("58"))
        out.paperWidth = PaperWidth::mm58;
    const QString when = storedText(settings, kAutoPrintKey);
    if (when == QLatin1String("arrival"))
        out.autoPrint = OnArrival;
    else if (when == QLatin1String("accept"))
        out.autoPrint = OnAccept;
    const QString copies = storedText(settings, kCopiesKey);
    // Only "2" or "3" are taken. "1", "4" or unreadable text keep the default of one copy, which
    // keeps the stored count within 1 to kMaxCopies.
    if (copies == QLatin1String("2") || copies == QLatin1String("3"))
        out.copies = copies.toInt();
    // Only the exact text "true" turns the driver copy on.
    out.driverCopy = storedText(settings, kDriverCopyKey) == QLatin1String("true");
    out.restaurantName = storedText(settings, kRestaurantNameKey);
    return out;
}

void Printing::Settings::save() const
{
    // The array is indexed by the AutoPrint value, so its order must match the enum (off, arrival,
    // accept), and these texts must match the ones load accepts.
    static const char* const kWhen[] = {"off", "arrival", "accept"};
    QSettings settings;
    settings.setValue(QLatin1String(kPrinterKindKey), kind == SystemPrinter ? kSystem : kEscPos);
    settings.setValue(QLatin1String(kPrinterNameKey), printerName);
    settings.setValue(QLatin1String(kPrinterAddressKey), printerAddress);
    // The width is stored as its millimetre count in text, the form load compares against "58".
    settings.setValue(QLatin1String(kPaperWidthKey), QString::number(paperMillimetres(paperWidth)));
    settings.setValue(QLatin1String(kAutoPrintKey), QString::fromLatin1(kWhen[autoPrint]));
    settings.setValue(QLatin1String(kCopiesKey), QString::number(copies));
    settings.setValue(QLatin1String(kDriverCopyKey),
                      driverCopy ? QStringLiteral("true") : QStringLiteral("false"));
    settings.setValue(QLatin1String(kRestaurantNameKey), restaurantName);
    // sync writes the values now, so a failed write shows in status before save returns and can be
    // thrown.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw SettingsStoreError("settings store is not writable: " + settings.fileName().toStdString());
}

Printing::Printing(Notices& notices, Clock& clock)
    : m_notices(notices), m_clock(clock), m_settings(Settings::load())
{
}

Printing* Printing::create(QQmlEngine* engine, QJSEngine*)
{
    Printing* printing = &AppContext::required(engine).printing();
    // The context owns it, not the engine.
    QQmlEngine::setObjectOwnership(printing, QQmlEngine::CppOwnership);
    return printing;
}

QStringList Printing::systemPrinters() const
{
    return systemPrinterNames();
}

QString Printing::defaultSystemPrinter() const
{
    return defaultSystemPrinterName();
}

// The address is parsed only when it is not empty, so an empty address passes here. Whether a
// printer is chosen at all is checked by hasPrinter. A copy count of 0 or 4 is refused.
QString Printing::problemWith(const Settings& settings)
{
    if (!settings.printerAddress.isEmpty() && !NetworkPrinterAddress::parse(settings.printerAddress))
        return badAddressReason();
    if (settings.copies < 1 || settings.copies > kMaxCopies)
        return QStringLiteral("عدد النسخ من 1 إلى 3");
    return {};
}

bool Printing::saveSettings(PrinterKind kind, const QString& printerName, const QString& printerAddress,
                            int paperWidthMm, AutoPrint when, int copies, bool driverCopy,
                            const QString& restaurantName)
{
    Settings next;
    // Any kind other than SystemPrinter, including an out-of-range value from QML, becomes
    // NetworkPrinter. In the same way, an unknown auto-print value becomes off.
    next.kind = kind == SystemPrinter ? SystemPrinter : NetworkPrinter;
    next.printerName = printerName;
    next.printerAddress = printerAddress.trimmed();
    next.autoPrint = when == OnArrival || when == OnAccept ? when : AutoPrintOff;
    next.copies = copies;
    next.driverCopy = driverCopy;
    next.restaurantName = restaurantName.trimmed();
    // Address and copies are checked first. The paper-width reason is used only when those pass,
    // so a single reason is reported at a time.
    QString problem = problemWith(next);
    const std::optional<PaperWidth> width = paperWidthFor(paperWidthMm);
    if (!width && problem.isEmpty())
        problem = QStringLiteral("عرض الورق 58 أو 80 مم");
    if (problem.isEmpty()) {
        // width is present here, because a missing width would have set problem.
        next.paperWidth = *width;
        // Stored as the printer takes it: "192.168.1.50" becomes "192.168.1.50:9100".
        if (!next.printerAddress.isEmpty())
            next.printerAddress = NetworkPrinterAddress::parse(next.printerAddress)->toString();
        // The store is written before m_settings changes. A failed write therefore leaves the
        // settings in memory as they were, and the dialog gets settingsRefused.
        try {
            next.save();
        } catch (const SettingsStoreError& e) {
            Console::writeLine(QStringLiteral("❌ تعذر حفظ إعدادات الطباعة: ") + QString::fromUtf8(e.what()));
            problem = QStringLiteral("تعذر حفظ إعدادات الطباعة");
        }
    }
    if (!problem.isEmpty()) {
        emit settingsRefused(problem);
        return false;
    }
    // settingsChanged is emitted only when a value differs. settingsSaved follows every accepted
    // save, including one that changes nothing.
    if (!(next == m_settings)) {
        m_settings = next;
        emit settingsChanged();
    }
    emit settingsSaved();
    return true;
}

void Printing::testPrint(PrinterKind kind, const QString& printerName, const QString& printerAddress,
                         int paperWidthMm, int copies, const QString& restaurantName)
{
    // Only one test print runs at a time. Further requests while it runs are dropped, with no
    // notice and no signal.
    if (m_testPrinting)
        return;
    Settings printer;
    printer.kind = kind == SystemPrinter ? SystemPrinter : NetworkPrinter;
    printer.printerName = printerName;
    printer.printerAddress = printerAddress.trimmed();
    // An unknown width falls back to 80 mm instead of being refused. autoPrint and driverCopy stay
    // at their defaults, so a test print has no driver copy.
    printer.paperWidth = paperWidthFor(paperWidthMm).value_or(PaperWidth::mm80);
    printer.copies = copies;
    QString problem = problemWith(printer);
    if (problem.isEmpty() && !hasPrinter(printer))
        problem = QStringLiteral("اختر طابعة أو اكتب عنوانها أولاً");
    if (!problem.isEmpty()) {
        const QString message = QStringLiteral("تعذرت الطباعة التجريبية: ") + problem;
        m_notices.show(message, kNoticeMs);
        emit testPrintFinished(false, message);
        return;
    }
    // The flag is set before the job is queued, and finish clears it. The job's orderId stays
    // empty, which is how finish recognises the test job.
    m_testPrinting = true;
    emit testPrintingChanged();
    Job job;
    job.printer = printer;
    job.slip = sampleSlip(restaurantName.trimmed(), m_clock.nowLocal());
    enqueue(std::move(job));
}

bool Printing::print(const QString& orderId, TicketSlip slip, bool delivery)
{
    // An empty id is refused because finish treats an empty id as the test print.
    if (orderId.isEmpty() || m_printing.contains(orderId))
        return false;
    // With no printer chosen, the order is marked failed at once and nothing is queued. True is
    // still returned, because the request was handled.
    if (!hasPrinter(m_settings)) {
        fail(orderId, slip.number, noPrinterReason());
        return true;
    }
    // The order is marked as printing before it is queued, so a second print of it is refused
    // until finish clears the mark.
    setPrinting(orderId, true);
    enqueue(jobFor(orderId, m_settings, std::move(slip), delivery));
    return true;
}

bool Printing::wantsAutoPrint(AutoPrint when, const QString& orderId) const
{
    // A request for AutoPrintOff is always false, even when the setting itself is off.
    return when != AutoPrintOff && m_settings.autoPrint == when && !m_autoPrinted.contains(orderId);
}

void Printing::printAutomatically(const QString& orderId, TicketSlip slip, bool delivery)
{
    if (m_autoPrinted.contains(orderId))
        return;
    // The id is recorded before printing, so an order whose print is refused or fails is never
    // printed automatically again. Only a manual print can follow.
    m_autoPrinted.insert(orderId);
    print(orderId, std::move(slip), delivery);
}

Printing::Job Printing::jobFor(const QString& orderId, const Settings& printer, TicketSlip slip,
                               bool delivery) const
{
    Job job;
    job.orderId = orderId;
    job.printer = printer;
    job.slip = std::move(slip);
    // The saved restaurant name replaces whatever name the page put on the slip.
    job.slip.restaurantName = printer.restaurantName;
    // A driver copy is added only for a delivery, and only when the settings ask for it.
    job.driverCopy = delivery && printer.driverCopy;
    return job;
}

void Printing::enqueue(Job job)
{
    const QString key = printerKey(job.printer);
    // No entry for the key means no drain is running. drain removes the entry when its queue
    // empties, so each key has at most one drain.
    const bool idle = !m_queues.contains(key);
    m_queues[key].append(std::move(job));
    if (idle)
        launch(drain(key));
}

QCoro::Task<void> Printing::drain(QString printer)
{
    // The service lives as long as the process: no guard is needed across the awaits.
    for (;;) {
        // The queue is looked up again on every round, because enqueue may have appended to it
        // while this drain was suspended.
        auto queue = m_queues.find(printer);
        if (queue == m_queues.end() || queue->isEmpty()) {
            // Removing the key before returning lets the next enqueue start a new drain.
            m_queues.remove(printer);
            co_return;
        }
        const Job job = queue->takeFirst();
        // The job and the timeout are captured by copy, so the worker reads no member of the
        // service.
        const std::chrono::milliseconds timeout = m_timeout;
        // Render and send on a worker; every copy goes in the one job (one connection).
        auto work = [job, timeout] {
            TicketSlip driver = job.slip;
            driver.footer = QStringLiteral("نسخة السائق");
            const int width = paperDots(job.printer.paperWidth);
            if (job.printer.kind == SystemPrinter) {
                // A system printer gets the slip with its copy count, then the driver slip as a
                // separate print of one copy.
                printOnSystemPrinter(job.printer.printerName, job.slip, job.printer.paperWidth,
                                     job.printer.copies);
                if (job.driverCopy)
                    printOnSystemPrinter(job.printer.printerName, driver, job.printer.paperWidth, 1);
                return;
            }
            const std::optional<NetworkPrinterAddress> address =
                NetworkPrinterAddress::parse(job.printer.printerAddress);
            // A thrown error here becomes the job's error and reaches finish like a failed send.
            if (!address)
                throw PrintError(badAddressReason().toStdString());
            const QByteArray one = escpos::printJob(toPrinterBitmap(renderTicket(job.slip, width)));
            // With copies 2 and a driver copy, the rendered ticket bytes go twice and the driver
            // ticket once, all in a single send.
            QByteArray bytes = one.repeated(job.printer.copies);
            if (job.driverCopy)
                bytes += escpos::printJob(toPrinterBitmap(renderTicket(driver, width)));
            sendToNetworkPrinter(*address, bytes, timeout);
        };
        // Worker errors are caught and handed to finish, so the loop moves on to the next job
        // instead of ending the drain.
        std::exception_ptr error;
        try {
            co_await offThread(std::move(work));
        } catch (...) {
            error = std::current_exception();
        }
        finish(job, error);
    }
}

void Printing::finish(const Job& job, std::exception_ptr error)
{
    // The test job gets its own report: its flag is cleared and its result appears as a notice and
    // as testPrintFinished, but no order lists change.
    if (job.orderId.isEmpty()) {
        m_testPrinting = false;
        emit testPrintingChanged();
        const QString message = error ? QStringLiteral("تعذرت الطباعة التجريبية: ") + errorText(error)
                                      : QStringLiteral("تمت الطباعة التجريبية");
        if (error)
            Console::writeLine(QStringLiteral("❌ ") + message);
        m_notices.show(message, kNoticeMs);
        emit testPrintFinished(!error, message);
        return;
    }
    // The printing mark is cleared before reporting, so listeners to finished already see the
    // order as not printing.
    setPrinting(job.orderId, false);
    if (error) {
        fail(job.orderId, job.slip.number, errorText(error));
        return;
    }
    // A successful print clears any earlier failure mark on the order.
    setFailed(job.orderId, false);
    emit finished(job.orderId, true);
}

// Shared by the no-printer case and by job errors. It logs, shows a notice, marks the order as
// failed and emits finished with false.
void Printing::fail(const QString& orderId, const QString& number, const QString& reason)
{
    const QString message = QStringLiteral("تعذر طباعة الطلب ") + number + QStringLiteral(": ") + reason;
    Console::writeLine(QStringLiteral("❌ ") + message);
    m_notices.show(message, kNoticeMs);
    setFailed(orderId, true);
    emit finished(orderId, false);
}

void Printing::setPrinting(const QString& orderId, bool printing)
{
    if (setMember(m_printing, orderId, printing))
        emit printingOrdersChanged();
}

void Printing::setFailed(const QString& orderId, bool failed)
{
    if (setMember(m_failed, orderId, failed))
        emit failedOrdersChanged();
}

} // namespace tavelo
