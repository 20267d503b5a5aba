#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace tavelo {

// The one sink of diagnostic console lines: plain text, one line each, no level or time stamp.
// Lines go to standard output; tests install a capture.
class Console {
public:
    static void writeLine(const QString& line);
    // Several lines in one write: a refresh of a long order list writes a line per order.
    static void writeLines(const QStringList& lines);
    // Replaces the sink (tests). Pass {} to go back to standard output.
    static void setSink(std::function<void(const QString&)> sink);
};

} // namespace tavelo
