/*
 * Routes Console's output into a list for as long as the capture lives: the constructor installs a
 * sink that appends each line, and the destructor sets an empty sink. Tests then read the lines,
 * test for one, or filter them by prefix.
 */
#pragma once

#include "platform/console.h"

#include <QStringList>

namespace tavelo::test {

// Collects console lines while alive.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        // The sink holds this, so it has to be removed before m_lines goes away, and the
        // destructor does that.
        Console::setSink([this](const QString& line) { m_lines.append(line); });
    }
    ~ConsoleCapture() { Console::setSink({}); }
    const QStringList& lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    bool contains(const QString& line) const { return m_lines.contains(line); }
    // The matching lines keep the order in which they were written.
    QStringList startingWith(const QString& prefix) const
    {
        QStringList out;
        for (const auto& l : m_lines)
            if (l.startsWith(prefix))
                out.append(l);
        return out;
    }

private:
    QStringList m_lines;
};

} // namespace tavelo::test
