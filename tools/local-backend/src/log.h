#pragma once

#include <QString>

namespace lb {

// Diagnostics go to stderr only: stdout carries the one ready line and nothing else.
void logLine(const QString& text);
void installQtMessageHandler();

} // namespace lb
