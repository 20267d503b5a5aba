#pragma once

#include "admin/services/account.h"

#include <optional>

class QGuiApplication;
class QQmlApplicationEngine;

namespace tavelo {

class AppContext;

// What every window of the console needs before QML loads: names for the settings store,
// fonts (text, emoji, icons), Qt's Arabic texts, right-to-left direction. Tests call it too.
void prepareUserInterface(QGuiApplication& app);

// Steps 2 and 3 of the start-up: the backend connection, then the window, whose views work
// with `context`. On a failure of the connection it shows the one Arabic message and returns
// false; the window is not shown. With credentials (read from standard input by
// --sign-in-stdin), a console without a kept session signs in with them, as if they had been
// typed.
bool connectAndShow(QQmlApplicationEngine& engine, AppContext& context,
                    std::optional<Account::Credentials> credentials = std::nullopt);

// The start-up sequence: toolkit, backend connection, then the window.
int runAdmin(int argc, char** argv);

} // namespace tavelo
