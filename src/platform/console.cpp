/*
 * Sends console lines either to a replaceable sink kept in a function-local static, or as UTF-8 to
 * standard output, flushing after each call.
 */
#include "console.h"

#include <cstdio>

namespace tavelo {

namespace {
std::function<void(const QString&)>& sink()
{
    static std::function<void(const QString&)> s;
    return s;
}
} // namespace

void Console::writeLine(const QString& line)
{
    // Once a sink is installed it takes every line, and standard output sees none.
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Console::writeLines(const QStringList& lines)
{
    if (sink()) {
        for (const QString& line : lines)
            sink()(line);
        return;
    }
    // All lines are joined into one buffer, so a batch reaches stdout in a single write and flush.
    QByteArray utf8;
    for (const QString& line : lines) {
        utf8 += line.toUtf8();
        utf8 += '\n';
    }
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

void Console::setSink(std::function<void(const QString&)> s)
{
    sink() = std::move(s);
}

} // namespace tavelo
