/*
 * Parses a select= string into a tree of SelectItem by recursive descent. parseList reads
 * comma-separated items and parseItem reads a star, a column or an embed; an embed's parentheses
 * call parseList again. Every step shares one read position, m_pos, and the nesting counter,
 * m_depth. parse succeeds only when the whole text is consumed. Each error is thrown as an
 * ApiError, and parse failures report the 1-based column where reading stopped.
 */
#include "select_parser.h"

namespace lb {

namespace {

// Holds a reference to the text, so the string must outlive the parser; parseSelect keeps both
// within one call.
class SelectParser {
public:
    explicit SelectParser(const QString& text) : m_text(text) {}

    // A leftover character fails here. For example, in "a,b)" parseList reads a and b and stops at
    // ')' at index 3, so the error reports column 4.
    std::vector<SelectItem> parse()
    {
        auto items = parseList();
        if (m_pos != m_text.size())
            throw failure();
        return items;
    }

private:
    ApiError failure() const
    {
        return queryError(QStringLiteral("\"failed to parse select parameter (%1)\" (line 1, column %2)")
                              .arg(m_text)
                              .arg(m_pos + 1));
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }

    std::vector<SelectItem> parseList()
    {
        // The top-level list counts as level 1, so eight list levels are allowed. The check runs
        // before any deeper call, which bounds recursion. A throw leaves m_depth raised, but the
        // parser is then discarded.
        if (++m_depth > kMaxSelectNesting)
            throw selectTooComplex(QStringLiteral("more than %1 levels of nesting").arg(kMaxSelectNesting));
        std::vector<SelectItem> items;
        for (;;) {
            skipSpace();
            items.push_back(parseItem());
            skipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            --m_depth;
            return items;
        }
    }

    QString parseName()
    {
        skipSpace();
        QString name;
        // A quoted name runs to the next quote with no escape. It may contain , ( ) ! or :, and it
        // may be empty. A missing closing quote fails.
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('"')) {
            ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != QLatin1Char('"'))
                name += m_text[m_pos++];
            if (m_pos >= m_text.size())
                throw failure();
            ++m_pos;
            return name;
        }
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')') ||
                c == QLatin1Char('!') || c == QLatin1Char(':') || c == QLatin1Char('"'))
                break;
            name += c;
            ++m_pos;
        }
        // An unquoted name keeps its inner spaces but loses the outer ones. An empty name, as in
        // ",," or "()", is a failure.
        name = name.trimmed();
        if (name.isEmpty())
            throw failure();
        return name;
    }

    SelectItem parseItem()
    {
        SelectItem item;
        // A star is recognised only as the first character of an item, after spaces. It yields the
        // default Star item with no name.
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('*')) {
            ++m_pos;
            return item;
        }
        item.name = parseName();
        // "a->b" reaches this check as one name, because '-' and '>' do not end a name.
        if (item.name.contains(QLatin1String("->")) || item.name.startsWith(QLatin1String("...")))
            throw queryError(
                QStringLiteral("JSON paths and spreads in select are not supported by this server"));
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(':'))
            throw queryError(QStringLiteral("aliases and casts in select are not supported by this server"));
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('!')) {
            ++m_pos;
            item.hint = parseName();
            skipSpace();
        }
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('(')) {
            ++m_pos;
            item.kind = SelectItem::Kind::Embed;
            skipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(')')) {
                item.children.push_back(SelectItem{}); // "rel()" reads as "rel(*)"
            } else {
                item.children = parseList();
            }
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != QLatin1Char(')'))
                throw failure();
            ++m_pos;
        } else {
            // A hint with no parenthesised list after it, such as "col!inner", is a parse failure.
            if (!item.hint.isEmpty())
                throw failure();
            item.kind = SelectItem::Kind::Column;
        }
        return item;
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

} // namespace

std::vector<SelectItem> parseSelect(const QString& text)
{
    return SelectParser(text).parse();
}

ApiError selectTooComplex(const QString& what)
{
    return queryError(QStringLiteral("the select is too complex for this server: %1").arg(what));
}

} // namespace lb
