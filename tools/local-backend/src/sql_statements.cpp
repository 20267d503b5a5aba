/*
 * Splits a SQL script at semicolons in one left-to-right scan. Each step consumes one whole unit:
 * a line comment, a nested block comment, a quoted string, a dollar-quoted body or a single
 * character. As a result, only a bare ';' outside those units ends a statement. Consumed text
 * accumulates in current, and flush emits it trimmed, skipping empty statements. For example,
 * "select 1; -- x;\nselect ';'" gives "select 1" and "-- x;\nselect ';'".
 */
#include "sql_statements.h"

#include <QRegularExpression>
#include <algorithm>

namespace lb {

QStringList splitSqlStatements(const QString& script)
{
    QStringList out;
    QString current;
    const qsizetype n = script.size();
    auto flush = [&] {
        const QString st = current.trimmed();
        if (!st.isEmpty())
            out << st;
        current.clear();
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = script[i];
        const QChar next = i + 1 < n ? script[i + 1] : QChar();
        // By default a step takes one character; the branches below widen end to cover a whole
        // unit.
        qsizetype end = i + 1; // one past what this step takes whole
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            // A line comment runs up to its newline, and the newline is then taken by the next
            // step. With no newline, the comment runs to the end of the script.
            end = script.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            int depth = 0; // block comments nest
            end = i;
            while (end < n) {
                if (script.mid(end, 2) == QLatin1String("/*")) {
                    ++depth;
                    end += 2;
                } else if (script.mid(end, 2) == QLatin1String("*/")) {
                    end += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++end;
                }
            }
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote stays inside; E'…' strings may also escape one with a backslash.
            auto word = [&](qsizetype at) {
                return at >= 0 && (script[at].isLetterOrNumber() || script[at] == QLatin1Char('_'));
            };
            // A string allows backslash escapes only when an 'e' or 'E' directly precedes it and
            // is not itself part of a word. So "E'a\'b'" escapes its inner quote, while "name'x'"
            // does not. At i == 1, word(-1) is false.
            const bool escapes = c == QLatin1Char('\'') && i > 0 &&
                                 script[i - 1].toLower() == QLatin1Char('e') && !word(i - 2);
            end = i + 1;
            while (end < n) {
                if (escapes && script[end] == QLatin1Char('\\')) {
                    end += 2;
                } else if (script[end] == c) {
                    if (end + 1 < n && script[end + 1] == c) {
                        end += 2;
                    } else {
                        ++end;
                        break;
                    }
                } else {
                    ++end;
                }
            }
            // A trailing backslash can push end one step past n; the clamp keeps the slice within
            // the script.
            end = std::min(end, n);
        } else if (c == QLatin1Char('$')) {
            static const QRegularExpression tag(QStringLiteral("\\$([A-Za-z_][A-Za-z_0-9]*)?\\$"));
            const QRegularExpressionMatch m = tag.match(script, i, QRegularExpression::NormalMatch,
                                                        QRegularExpression::AnchorAtOffsetMatchOption);
            // $1 is a parameter and a$b$ part of a name, not quoting.
            const bool inWord =
                i > 0 && (script[i - 1].isLetterOrNumber() || script[i - 1] == QLatin1Char('_') ||
                          script[i - 1] == QLatin1Char('$'));
            // The closing tag must match exactly, so "$fn$ … $$ … $fn$" is one piece. An unclosed
            // body takes the rest of the script. When there is no match, only the '$' itself is
            // consumed.
            if (m.hasMatch() && !inWord) {
                const qsizetype close = script.indexOf(m.captured(0), i + m.capturedLength());
                end = close < 0 ? n : close + m.capturedLength();
            }
        } else if (c == QLatin1Char(';')) {
            // The semicolon is dropped rather than added to either statement.
            flush();
            i = end;
            continue;
        }
        current += script.mid(i, end - i);
        i = end;
    }
    // The final flush keeps a last statement that has no semicolon.
    flush();
    return out;
}

} // namespace lb
