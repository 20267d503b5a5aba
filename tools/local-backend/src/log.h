#pragma once

#include <QString>

namespace lb {

// Diagnostics go to stderr only: stdout carries the one ready line and nothing else.
// Never blocks: lines are written by a thread of their own.
void logLine(const QString& text);
// Waits (at most timeoutMs) until the lines so far are written; before exiting.
void flushLog(int timeoutMs = 1000);
void installQtMessageHandler();

} // namespace lb
