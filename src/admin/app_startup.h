#pragma once

class QGuiApplication;
class QQmlApplicationEngine;

namespace tavelo {

// What every window of the console needs before QML loads: names for the settings store,
// fonts (text, emoji, icons), Qt's Arabic texts, right-to-left direction. Tests call it too.
void prepareUserInterface(QGuiApplication& app);

// Steps 2 and 3 of the start-up: the backend connection, then the window. On a failure of the
// connection it shows the one Arabic message and returns false; the window is not shown.
bool connectAndShow(QQmlApplicationEngine& engine);

// The start-up sequence: toolkit, backend connection, then the window.
int runAdmin(int argc, char** argv);

} // namespace tavelo
