/*
 * Hands out the process-wide platform services. Each accessor returns the replacement passed to
 * its setter, else a system instance built lazily in a function-local static.
 */
#include "platform.h"

namespace tavelo {

namespace {
// Service name under which the console's secrets live in the user's keyring.
constexpr auto kKeyringService = "Tavelo Admin";

Keyring* g_keyring = nullptr;
Clock* g_clock = nullptr;
UrlLauncher* g_launcher = nullptr;
FilePicker* g_picker = nullptr;
NewOrderAlert* g_alert = nullptr;
} // namespace

Keyring& Platform::keyring()
{
    // The system instance is built on the first call even when a replacement is installed.
    static SystemKeyring real{QString::fromLatin1(kKeyringService)};
    return g_keyring ? *g_keyring : real;
}

Clock& Platform::clock()
{
    static SystemClock real;
    return g_clock ? *g_clock : real;
}

UrlLauncher& Platform::urlLauncher()
{
    static SystemUrlLauncher real;
    return g_launcher ? *g_launcher : real;
}

FilePicker& Platform::filePicker()
{
    static SystemFilePicker real;
    return g_picker ? *g_picker : real;
}

NewOrderAlert& Platform::newOrderAlert()
{
    static SystemNewOrderAlert real;
    return g_alert ? *g_alert : real;
}

// Setters store the raw pointer without taking ownership, so the object must outlive its use;
// passing nullptr brings back the system instance.
void Platform::setKeyring(Keyring* keyring)
{
    g_keyring = keyring;
}
void Platform::setClock(Clock* clock)
{
    g_clock = clock;
}
void Platform::setUrlLauncher(UrlLauncher* launcher)
{
    g_launcher = launcher;
}
void Platform::setFilePicker(FilePicker* picker)
{
    g_picker = picker;
}

void Platform::setNewOrderAlert(NewOrderAlert* alert)
{
    g_alert = alert;
}

} // namespace tavelo
