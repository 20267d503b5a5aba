#pragma once

#include "clock.h"
#include "file_picker.h"
#include "keyring.h"
#include "new_order_alert.h"
#include "url_launcher.h"

namespace tavelo {

// The platform services the console uses, one real implementation each. Tests install their
// own (non-owning) and put back nullptr to return to the real one.
class Platform {
public:
    static Keyring& keyring();
    static Clock& clock();
    static UrlLauncher& urlLauncher();
    static FilePicker& filePicker();
    static NewOrderAlert& newOrderAlert();

    static void setKeyring(Keyring* keyring);
    static void setClock(Clock* clock);
    static void setUrlLauncher(UrlLauncher* launcher);
    static void setFilePicker(FilePicker* picker);
    static void setNewOrderAlert(NewOrderAlert* alert);
};

} // namespace tavelo
