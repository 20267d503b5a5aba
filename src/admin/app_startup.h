#pragma once

class QGuiApplication;

namespace tavelo {

// What every window of the console needs before QML loads: names for the settings store,
// fonts (text, emoji, icons), Qt's Arabic texts, right-to-left direction. Tests call it too.
void prepareUserInterface(QGuiApplication& app);

// The start-up sequence: toolkit, backend connection, then the window.
int runAdmin(int argc, char** argv);

} // namespace tavelo
