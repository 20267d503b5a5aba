#include "rest_query.h"

#include "raw_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace lb {

PgParam textParam(const QString& value)
{
    // A text parameter ends at its first NUL; what follows would silently be dropped.
    if (value.contains(QChar(0))) {
        ApiError e;
        e.status = 400;
        e.code = "22021";
        e.message = QStringLiteral("invalid byte sequence for encoding \"UTF8\": 0x00");
        throw e;
    }
    return value.toUtf8();
}

namespace {

ApiError parseError(const QString& message, const QString& details = {})
{
    ApiError e;
    e.status = 400;
    e.code = "PGRST100";
    e.message = message;
    if (!details.isEmpty())
        e.details = details;
    return e;
}

ApiError unknownColumn(const Table& table, const QString& column)
{
    // Same text PostgreSQL gives for an unknown column reference.
    ApiError e;
    e.status = 400;
    e.code = "42703";
    e.message = QStringLiteral("column %1.%2 does not exist").arg(table.name, column);
    return e;
}

ApiError unknownBodyColumn(const Table& table, const QString& column)
{
    ApiError e;
    e.status = 400;
    e.code = "PGRST204";
    e.message =
        QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(column, table.name);
    return e;
}

const Column& requireColumn(const Table& table, const QString& name)
{
    const Column* c = table.column(name);
    if (!c)
        throw unknownColumn(table, name);
    return *c;
}

// ---- select= -------------------------------------------------------------------------

// Bounds on what one select may ask for. Each embed level multiplies the work (an embed
// chained back and forth grows the query exponentially), so the nesting is refused early,
// before the parser recurses or the planner sees it.
constexpr int kMaxSelectNesting = 8;
constexpr int kMaxEmbedDepth = 4;
constexpr int kMaxEmbeds = 16;

ApiError tooComplex(const QString& what)
{
    return parseError(QStringLiteral("the select is too complex for this server: %1").arg(what));
}

struct SelectItem {
    enum class Kind { Star, Column, Embed } kind = Kind::Star;
    QString name;
    QString hint; // after '!'
    std::vector<SelectItem> children;
};

class SelectParser {
public:
    explicit SelectParser(const QString& text) : m_text(text) {}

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
        return parseError(QStringLiteral("\"failed to parse select parameter (%1)\" (line 1, column %2)")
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
        if (++m_depth > kMaxSelectNesting)
            throw tooComplex(QStringLiteral("more than %1 levels of nesting").arg(kMaxSelectNesting));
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
        name = name.trimmed();
        if (name.isEmpty())
            throw failure();
        return name;
    }

    SelectItem parseItem()
    {
        SelectItem item;
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('*')) {
            ++m_pos;
            return item;
        }
        item.name = parseName();
        if (item.name.contains(QLatin1String("->")) || item.name.startsWith(QLatin1String("...")))
            throw parseError(
                QStringLiteral("JSON paths and spreads in select are not supported by this server"));
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(':'))
            throw parseError(QStringLiteral("aliases and casts in select are not supported by this server"));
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

struct Embed;

struct Node {
    const Table* table = nullptr;
    std::vector<const Column*> columns;
    std::vector<Embed> embeds;
};

struct Embed {
    const Table* table = nullptr;
    bool toMany = true;
    bool inner = false;
    std::vector<std::pair<QString, QString>> on; // (column of embedded table, column of parent)
    Node node;
};

struct EmbedBudget {
    int depth = 0;
    int count = 0;
};

Embed resolveEmbed(const Catalog& cat, const Table& parent, const SelectItem& item, EmbedBudget& budget);

Node resolveNode(const Catalog& cat, const Table& table, const std::vector<SelectItem>& items,
                 EmbedBudget& budget)
{
    Node node;
    node.table = &table;
    QSet<QString> seen;
    auto addColumn = [&](const Column* c) {
        if (!seen.contains(c->name)) {
            seen.insert(c->name);
            node.columns.push_back(c);
        }
    };
    for (const auto& item : items) {
        switch (item.kind) {
        case SelectItem::Kind::Star:
            for (const auto& c : table.columns)
                addColumn(&c);
            break;
        case SelectItem::Kind::Column:
            addColumn(&requireColumn(table, item.name));
            break;
        case SelectItem::Kind::Embed:
            node.embeds.push_back(resolveEmbed(cat, table, item, budget));
            break;
        }
    }
    return node;
}

Embed resolveEmbed(const Catalog& cat, const Table& parent, const SelectItem& item, EmbedBudget& budget)
{
    if (budget.depth + 1 > kMaxEmbedDepth)
        throw tooComplex(QStringLiteral("embeds nested more than %1 levels deep").arg(kMaxEmbedDepth));
    if (++budget.count > kMaxEmbeds)
        throw tooComplex(QStringLiteral("more than %1 embedded resources").arg(kMaxEmbeds));
    const Table* target = cat.table(item.name);
    auto noRelation = [&] {
        ApiError e;
        e.status = 400;
        e.code = "PGRST200";
        e.message = QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                        .arg(parent.name, item.name);
        e.details =
            QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' in the schema "
                           "'public', but no matches were found.")
                .arg(parent.name, item.name);
        return e;
    };
    if (!target)
        throw noRelation();
    bool inner = false;
    if (item.hint == QLatin1String("inner"))
        inner = true;
    else if (!item.hint.isEmpty() && item.hint != QLatin1String("left"))
        throw parseError(
            QStringLiteral("embedding hints other than !inner and !left are not supported by this server"));

    std::vector<Embed> candidates;
    for (const auto& fk : cat.foreignKeys) {
        if (fk.fromTable == target->name && fk.toTable == parent.name) {
            Embed e; // one-to-many: the embedded rows point at the parent
            e.toMany = true;
            for (qsizetype i = 0; i < fk.fromColumns.size(); ++i)
                e.on.emplace_back(fk.fromColumns[i], fk.toColumns[i]);
            candidates.push_back(std::move(e));
        }
        if (fk.fromTable == parent.name && fk.toTable == target->name) {
            Embed e; // many-to-one: the parent points at the embedded row
            e.toMany = false;
            for (qsizetype i = 0; i < fk.fromColumns.size(); ++i)
                e.on.emplace_back(fk.toColumns[i], fk.fromColumns[i]);
            candidates.push_back(std::move(e));
        }
    }
    if (candidates.empty())
        throw noRelation();
    if (candidates.size() > 1) {
        ApiError e;
        e.status = 300;
        e.code = "PGRST201";
        e.message =
            QStringLiteral("Could not embed because more than one relationship was found for '%1' and '%2'")
                .arg(parent.name, item.name);
        throw e;
    }
    Embed e = std::move(candidates.front());
    e.table = target;
    e.inner = inner;
    ++budget.depth;
    e.node = resolveNode(cat, *target, item.children, budget);
    --budget.depth;
    return e;
}

// ---- SQL text --------------------------------------------------------------------------

class SqlWriter {
public:
    std::vector<PgParam> params;

    QByteArray bind(const QString& value)
    {
        params.emplace_back(textParam(value));
        return "$" + QByteArray::number(params.size());
    }
    QByteArray bindBytes(const QByteArray& value)
    {
        params.emplace_back(value);
        return "$" + QByteArray::number(params.size());
    }
    QByteArray newAlias() { return "t" + QByteArray::number(++m_alias); }

private:
    int m_alias = 0;
};

QByteArray qualified(const Table& t)
{
    return "\"public\"." + quoteIdent(t.name);
}

QByteArray col(const QByteArray& alias, const QString& name)
{
    return quoteIdent(QString::fromLatin1(alias)) + "." + quoteIdent(name);
}

// The select list of a node read from `alias`, with its embeds as lateral joins. Rows of an
// embed are aggregated as jsonb (like PostgREST, so their keys come in jsonb order).
QByteArray selectList(const Node& node, const QByteArray& alias, SqlWriter& w, QByteArray& joins,
                      QByteArray& conditions)
{
    QList<QByteArray> items;
    for (const Column* c : node.columns)
        items << col(alias, c->name);
    for (const Embed& e : node.embeds) {
        const QByteArray ea = w.newAlias();
        QByteArray innerJoins, innerConditions;
        const QByteArray innerList = selectList(e.node, ea, w, innerJoins, innerConditions);
        QByteArray where;
        for (const auto& [child, parent] : e.on)
            where += (where.isEmpty() ? "" : " AND ") + col(ea, child) + " = " + col(alias, parent);
        where += innerConditions;
        const QByteArray row = quoteIdent(QString::fromLatin1(ea + "_row"));
        const QByteArray agg = quoteIdent(QString::fromLatin1(ea + "_agg"));
        const QByteArray inner = "SELECT " + (innerList.isEmpty() ? QByteArray("NULL") : innerList) +
                                 " FROM " + qualified(*e.table) + " AS " +
                                 quoteIdent(QString::fromLatin1(ea)) + innerJoins + " WHERE " + where;
        if (e.toMany) {
            joins += " LEFT JOIN LATERAL (SELECT json_agg(" + row + ")::jsonb AS \"body\" FROM (" + inner +
                     ") AS " + row + ") AS " + agg + " ON TRUE";
            items << "COALESCE(" + agg + ".\"body\", '[]'::jsonb) AS " + quoteIdent(e.table->name);
        } else {
            joins += " LEFT JOIN LATERAL (SELECT to_jsonb(" + row + ") AS \"body\" FROM (" + inner +
                     " LIMIT 1) AS " + row + ") AS " + agg + " ON TRUE";
            items << agg + ".\"body\" AS " + quoteIdent(e.table->name);
        }
        if (e.inner)
            conditions += " AND " + agg + ".\"body\" IS NOT NULL";
    }
    return items.join(", ");
}

struct Filter {
    const Column* column = nullptr;
    QString op;
    bool negate = false;
    QStringList values;
};

QStringList parseInList(const QString& list, const QString& whole)
{
    if (!list.startsWith(QLatin1Char('(')) || !list.endsWith(QLatin1Char(')')))
        throw parseError(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 4)").arg(whole));
    const QString inner = list.mid(1, list.size() - 2);
    QStringList out;
    if (inner.isEmpty())
        return out;
    qsizetype i = 0;
    for (;;) {
        QString value;
        if (i < inner.size() && inner[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < inner.size()) {
                const QChar c = inner[i++];
                if (c == QLatin1Char('\\') && i < inner.size()) {
                    value += inner[i++];
                } else if (c == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed || (i < inner.size() && inner[i] != QLatin1Char(',')))
                throw parseError(
                    QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 4)").arg(whole));
        } else {
            while (i < inner.size() && inner[i] != QLatin1Char(','))
                value += inner[i++];
        }
        out << value;
        if (i >= inner.size())
            return out;
        ++i; // ','
    }
}

Filter parseFilter(const Table& table, const QString& key, const QString& value)
{
    Filter f;
    f.column = &requireColumn(table, key);
    QString rest = value;
    if (rest.startsWith(QLatin1String("not."))) {
        f.negate = true;
        rest = rest.mid(4);
    }
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (dot < 0)
        throw parseError(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column %2)")
                             .arg(value)
                             .arg(value.size() + 1),
                         QStringLiteral("unexpected end of input expecting operator"));
    f.op = rest.left(dot);
    const QString operand = rest.mid(dot + 1);
    static const QSet<QString> simple{QStringLiteral("eq"),   QStringLiteral("neq"),  QStringLiteral("gt"),
                                      QStringLiteral("gte"),  QStringLiteral("lt"),   QStringLiteral("lte"),
                                      QStringLiteral("like"), QStringLiteral("ilike")};
    if (simple.contains(f.op)) {
        // Everything after the operator is the value, verbatim: no quoting for these.
        f.values << operand;
    } else if (f.op == QLatin1String("is")) {
        const QString v = operand.toLower();
        if (v != QLatin1String("null") && v != QLatin1String("not_null") && v != QLatin1String("true") &&
            v != QLatin1String("false") && v != QLatin1String("unknown"))
            throw parseError(
                QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 4)").arg(value),
                QStringLiteral("unexpected \"%1\" expecting null, not_null, true, false or unknown")
                    .arg(operand));
        f.values << v;
    } else if (f.op == QLatin1String("in")) {
        f.values = parseInList(operand, value);
    } else {
        throw parseError(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(value),
                         QStringLiteral("operator \"%1\" is not supported by this server").arg(f.op));
    }
    return f;
}

QByteArray filterSql(const Filter& f, const QByteArray& alias, SqlWriter& w)
{
    const QByteArray c = col(alias, f.column->name);
    QByteArray expr;
    if (f.op == QLatin1String("is")) {
        const QString& v = f.values.front();
        expr = c + (v == QLatin1String("null")       ? " IS NULL"
                    : v == QLatin1String("not_null") ? " IS NOT NULL"
                    : v == QLatin1String("true")     ? " IS TRUE"
                    : v == QLatin1String("false")    ? " IS FALSE"
                                                     : " IS UNKNOWN");
    } else if (f.op == QLatin1String("in")) {
        if (f.values.isEmpty()) {
            expr = "FALSE";
        } else {
            QList<QByteArray> ps;
            for (const auto& v : f.values)
                ps << w.bind(v);
            expr = c + " IN (" + ps.join(", ") + ")";
        }
    } else if (f.op == QLatin1String("like") || f.op == QLatin1String("ilike")) {
        QString pattern = f.values.front();
        pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
        expr = c + (f.op == QLatin1String("like") ? " LIKE " : " ILIKE ") + w.bind(pattern);
    } else {
        static const QHash<QString, QByteArray> ops{
            {QStringLiteral("eq"), "="},   {QStringLiteral("neq"), "<>"}, {QStringLiteral("gt"), ">"},
            {QStringLiteral("gte"), ">="}, {QStringLiteral("lt"), "<"},   {QStringLiteral("lte"), "<="}};
        expr = c + " " + ops.value(f.op) + " " + w.bind(f.values.front());
    }
    return f.negate ? "NOT (" + expr + ")" : expr;
}

struct OrderTerm {
    const Column* column = nullptr;
    bool desc = false;
    int nulls = 0; // 0 default, 1 first, 2 last
};

std::vector<OrderTerm> parseOrder(const Table& table, const QString& text)
{
    std::vector<OrderTerm> terms;
    for (const QString& term : text.split(QLatin1Char(','))) {
        if (term.contains(QLatin1Char('(')))
            throw parseError(
                QStringLiteral("ordering by embedded resources is not supported by this server"));
        const QStringList parts = term.trimmed().split(QLatin1Char('.'));
        OrderTerm t;
        t.column = &requireColumn(table, parts.first());
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString& m = parts[i];
            if (m == QLatin1String("asc"))
                t.desc = false;
            else if (m == QLatin1String("desc"))
                t.desc = true;
            else if (m == QLatin1String("nullsfirst"))
                t.nulls = 1;
            else if (m == QLatin1String("nullslast"))
                t.nulls = 2;
            else
                throw parseError(
                    QStringLiteral("\"failed to parse order (%1)\" (line 1, column %2)").arg(text).arg(1),
                    QStringLiteral("unexpected \"%1\" expecting \"asc\", \"desc\", \"nullsfirst\" or "
                                   "\"nullslast\"")
                        .arg(m));
        }
        terms.push_back(t);
    }
    return terms;
}

qint64 parseCount(const QString& name, const QString& text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < 0)
        throw parseError(
            QStringLiteral("\"failed to parse %1 parameter (%2)\" (line 1, column 1)").arg(name, text));
    return v;
}

QStringList parseColumnsParam(const Table& table, const QString& text)
{
    QStringList out;
    for (QString c : text.split(QLatin1Char(','))) {
        c = c.trimmed();
        if (c.size() >= 2 && c.startsWith(QLatin1Char('"')) && c.endsWith(QLatin1Char('"')))
            c = c.mid(1, c.size() - 2);
        const Column* column = table.column(c);
        if (!column)
            throw unknownBodyColumn(table, c);
        if (!out.contains(column->name))
            out << column->name;
    }
    return out;
}

struct Body {
    QByteArray arrayText; // always a JSON array of objects
    QStringList keys;     // checked column names, first-seen order
    int rows = 0;
};

ApiError invalidBody(const QString& message = QStringLiteral("Empty or invalid json"))
{
    ApiError e;
    e.status = 400;
    e.code = "PGRST102";
    e.message = message;
    return e;
}

Body parseBody(const Table& table, const QByteArray& text, bool allowArray, const QStringList& columnsParam,
               bool hasColumnsParam)
{
    // Only checked and looked at for its keys here: the text itself goes to PostgreSQL, so
    // no tree of it is built (a large body would cost many times its size).
    Body body;
    QStringList firstKeys, firstSorted;
    std::optional<ApiError> problem;
    const auto kind = scanJson(text, [&](const QStringList* keys) {
        if (!keys) {
            problem = invalidBody(QStringLiteral("All object keys must match"));
            return false;
        }
        if (body.rows == 0) {
            firstKeys = *keys;
            firstSorted = *keys;
            firstSorted.sort();
        } else if (!hasColumnsParam) {
            QStringList sorted = *keys;
            sorted.sort();
            if (sorted != firstSorted) {
                problem = invalidBody(QStringLiteral("All object keys must match"));
                return false;
            }
        }
        ++body.rows;
        return true;
    });
    if (problem)
        throw *problem;
    if (!kind || !(*kind == RawJson::Kind::Object || (allowArray && *kind == RawJson::Kind::Array)))
        throw invalidBody();
    body.arrayText = *kind == RawJson::Kind::Object ? "[" + text + "]" : text;
    if (hasColumnsParam) {
        body.keys = columnsParam;
        return body;
    }
    for (const QString& k : firstKeys) {
        const Column* c = table.column(k);
        if (!c)
            throw unknownBodyColumn(table, k);
        if (!body.keys.contains(c->name))
            body.keys << c->name;
    }
    return body;
}

QByteArray aggregateSql(bool singleObject)
{
    return singleObject ? QByteArray("coalesce((json_agg(\"pgrst_t\")->0)::text, 'null')")
                        : QByteArray("coalesce(json_agg(\"pgrst_t\"), '[]')::text");
}

} // namespace

QByteArray ApiError::body() const
{
    QJsonObject o; // QJsonObject sorts its keys, which is the order PostgREST writes them in
    o.insert(QStringLiteral("code"), QString::fromUtf8(code));
    o.insert(QStringLiteral("details"), details ? QJsonValue(*details) : QJsonValue());
    o.insert(QStringLiteral("hint"), hint ? QJsonValue(*hint) : QJsonValue());
    o.insert(QStringLiteral("message"), message);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Prefer Prefer::parse(const QByteArray& header)
{
    Prefer p;
    for (const QByteArray& raw : header.split(',')) {
        const QByteArray token = raw.trimmed();
        if (token == "return=representation") {
            p.ret = Return::Representation;
            p.returnGiven = true;
        } else if (token == "return=minimal") {
            p.ret = Return::Minimal;
            p.returnGiven = true;
        } else if (token == "return=headers-only") {
            p.ret = Return::HeadersOnly;
            p.returnGiven = true;
        } else if (token == "resolution=merge-duplicates") {
            p.resolution = Resolution::MergeDuplicates;
        } else if (token == "resolution=ignore-duplicates") {
            p.resolution = Resolution::IgnoreDuplicates;
        } else if (token == "count=exact") {
            p.count = Count::Exact;
        } else if (token == "count=planned") {
            p.count = Count::Planned;
        } else if (token == "count=estimated") {
            p.count = Count::Estimated;
        }
    }
    return p;
}

ApiError rangeNotSatisfiable(qint64 offset, qint64 total)
{
    ApiError e;
    e.status = 416;
    e.code = "PGRST103";
    e.message = QStringLiteral("Requested range not satisfiable");
    e.details =
        QStringLiteral("An offset of %1 was requested, but there are only %2 rows.").arg(offset).arg(total);
    return e;
}

Page pageOf(const RestCall& call, std::optional<qint64> limit, std::optional<qint64> offset)
{
    // [first, last] of the query, then of the header; the page is their intersection.
    qint64 first = offset.value_or(0);
    std::optional<qint64> last;
    if (limit)
        last = first + *limit - 1;
    static const QRegularExpression rangeForm(QStringLiteral("^([0-9]{1,15})-([0-9]{0,15})$"));
    const QRegularExpressionMatch m = rangeForm.match(QString::fromLatin1(call.rangeHeader.trimmed()));
    if (m.hasMatch()) { // anything else is ignored, as PostgREST ignores it
        const qint64 from = m.captured(1).toLongLong();
        std::optional<qint64> to;
        if (!m.captured(2).isEmpty())
            to = m.captured(2).toLongLong();
        if (to && *to < from) {
            ApiError e;
            e.status = 416;
            e.code = "PGRST103";
            e.message = QStringLiteral("Requested range not satisfiable");
            e.details = QStringLiteral(
                "The lower boundary must be lower than or equal to the upper boundary in the Range header.");
            throw e;
        }
        first = std::max(first, from);
        if (to)
            last = last ? std::min(*last, *to) : *to;
    }
    Page page;
    page.offset = first;
    if (last)
        page.limit = std::max<qint64>(0, *last - first + 1);
    if (call.maxRows > 0)
        page.limit = std::min(page.limit.value_or(call.maxRows), call.maxRows);
    return page;
}

SqlPlan planRestCall(const Catalog& catalog, const Table& table, const RestCall& call)
{
    QString selectText = QStringLiteral("*");
    std::vector<Filter> filters;
    std::vector<OrderTerm> order;
    std::optional<qint64> limit, offset;
    std::optional<QString> onConflict, columnsParam;
    for (const auto& [key, value] : call.params) {
        if (key == QLatin1String("select")) {
            selectText = value.trimmed().isEmpty() ? QStringLiteral("*") : value;
        } else if (key == QLatin1String("order")) {
            auto terms = parseOrder(table, value);
            order.insert(order.end(), terms.begin(), terms.end());
        } else if (key == QLatin1String("limit")) {
            limit = parseCount(key, value);
        } else if (key == QLatin1String("offset")) {
            offset = parseCount(key, value);
        } else if (key == QLatin1String("on_conflict")) {
            onConflict = value;
        } else if (key == QLatin1String("columns")) {
            columnsParam = value;
        } else if (key == QLatin1String("or") || key == QLatin1String("and") ||
                   key == QLatin1String("not.or") || key == QLatin1String("not.and")) {
            throw parseError(QStringLiteral("logical filters (or/and) are not supported by this server"));
        } else if (key.contains(QLatin1Char('.'))) {
            throw parseError(
                QStringLiteral("filters and options on embedded resources (%1) are not supported by this "
                               "server")
                    .arg(key));
        } else {
            filters.push_back(parseFilter(table, key, value));
        }
    }

    EmbedBudget budget;
    const Node node = resolveNode(catalog, table, SelectParser(selectText).parse(), budget);
    SqlWriter w;
    SqlPlan plan;
    const bool isRead = call.method == "GET" || call.method == "HEAD";
    const bool representation = call.prefer.ret == Prefer::Return::Representation;

    if (isRead) {
        QByteArray joins, conditions;
        const QByteArray list = selectList(node, "t0", w, joins, conditions);
        QByteArray where;
        for (const auto& f : filters)
            where += (where.isEmpty() ? " WHERE " : " AND ") + filterSql(f, "t0", w);
        if (!conditions.isEmpty())
            where += (where.isEmpty() ? QByteArray(" WHERE TRUE") : QByteArray()) + conditions;
        QByteArray orderBy;
        for (const auto& t : order) {
            orderBy += (orderBy.isEmpty() ? " ORDER BY " : ", ") + col("t0", t.column->name) +
                       (t.desc ? " DESC" : " ASC") +
                       (t.nulls == 1   ? " NULLS FIRST"
                        : t.nulls == 2 ? " NULLS LAST"
                                       : "");
        }
        const Page rows = pageOf(call, limit, offset);
        QByteArray page;
        if (rows.limit)
            page += " LIMIT " + w.bindBytes(QByteArray::number(*rows.limit));
        if (rows.offset > 0)
            page += " OFFSET " + w.bindBytes(QByteArray::number(rows.offset));
        // The count sees the same rows without the page; embeds matter only for !inner.
        const QByteArray total = call.prefer.count == Prefer::Count::None
                                     ? QByteArray("NULL::bigint")
                                     : "(SELECT count(*) FROM " + qualified(table) + " AS \"t0\"" +
                                           (conditions.isEmpty() ? QByteArray() : joins) + where + ")";
        plan.sql = "SELECT " + aggregateSql(call.singleObject) + ", count(*), " + total + " FROM (SELECT " +
                   (list.isEmpty() ? QByteArray("") : list) + " FROM " + qualified(table) + " AS \"t0\"" +
                   joins + where + orderBy + page + ") AS \"pgrst_t\"";
        plan.params = std::move(w.params);
        plan.offset = rows.offset;
        return plan;
    }

    if (limit || offset)
        throw parseError(QStringLiteral("limit and offset on writes are not supported by this server"));
    plan.isWrite = true;
    QByteArray mutation;
    bool upsert = false;

    if (call.method == "POST") {
        QStringList cols;
        bool hasCols = false;
        if (columnsParam) {
            cols = parseColumnsParam(table, *columnsParam);
            hasCols = true;
        }
        if (!filters.empty())
            throw parseError(QStringLiteral("filters on an insert are not supported by this server"));
        const Body body = parseBody(table, call.body, true, cols, hasCols);
        const QByteArray payload = w.bindBytes(body.arrayText);
        QList<QByteArray> quoted;
        for (const auto& k : body.keys)
            quoted << quoteIdent(k);
        if (body.keys.isEmpty()) {
            // Objects without keys: one row of defaults each.
            mutation = "INSERT INTO " + qualified(table) + " AS \"t0\" SELECT FROM json_array_elements(" +
                       payload + "::json)";
        } else {
            mutation = "INSERT INTO " + qualified(table) + " AS \"t0\" (" + quoted.join(", ") + ") SELECT " +
                       quoted.join(", ") + " FROM json_populate_recordset(NULL::" + qualified(table) + ", " +
                       payload + "::json)";
        }
        if (call.prefer.resolution != Prefer::Resolution::None) {
            QStringList target = table.primaryKey;
            if (onConflict) {
                target.clear();
                for (const QString& c : onConflict->split(QLatin1Char(',')))
                    target << requireColumn(table, c.trimmed()).name;
            }
            if (!target.isEmpty()) {
                upsert = true;
                QList<QByteArray> t;
                for (const auto& c : target)
                    t << quoteIdent(c);
                mutation += " ON CONFLICT (" + t.join(", ") + ")";
                if (call.prefer.resolution == Prefer::Resolution::IgnoreDuplicates || body.keys.isEmpty()) {
                    mutation += " DO NOTHING";
                } else {
                    QList<QByteArray> sets;
                    for (const auto& k : body.keys)
                        sets << quoteIdent(k) + " = EXCLUDED." + quoteIdent(k);
                    mutation += " DO UPDATE SET " + sets.join(", ");
                }
            }
        }
    } else if (call.method == "PATCH") {
        const Body body = parseBody(table, call.body, false, {}, false);
        QByteArray where;
        for (const auto& f : filters)
            where += (where.isEmpty() ? " WHERE " : " AND ") + filterSql(f, "t0", w);
        if (body.keys.isEmpty()) {
            // Nothing to change: no row is touched.
            mutation = "SELECT * FROM " + qualified(table) + " AS \"t0\" WHERE FALSE";
        } else {
            const QByteArray payload = w.bindBytes(call.body);
            QList<QByteArray> sets;
            for (const auto& k : body.keys)
                sets << quoteIdent(k) + " = \"pgrst_body\"." + quoteIdent(k);
            mutation = "UPDATE " + qualified(table) + " AS \"t0\" SET " + sets.join(", ") +
                       " FROM (SELECT * FROM json_populate_record(NULL::" + qualified(table) + ", " +
                       payload + "::json)) AS \"pgrst_body\"" + where;
        }
    } else if (call.method == "DELETE") {
        QByteArray where;
        for (const auto& f : filters)
            where += (where.isEmpty() ? " WHERE " : " AND ") + filterSql(f, "t0", w);
        mutation = "DELETE FROM " + qualified(table) + " AS \"t0\"" + where;
    } else {
        ApiError e;
        e.status = 405;
        e.code = "PGRST117";
        e.message = QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(call.method));
        throw e;
    }

    const bool returnsRows = !mutation.startsWith("SELECT");
    mutation += returnsRows ? QByteArray(" RETURNING \"t0\".*") : QByteArray();
    mutation += returnsRows ? (upsert ? QByteArray(", (\"t0\".xmax = 0) AS \"pgrst__inserted\"")
                                      : QByteArray(", TRUE AS \"pgrst__inserted\""))
                            : QByteArray("");
    const QByteArray insertedCount =
        returnsRows ? QByteArray("(SELECT count(*) FROM \"pgrst_source\" WHERE \"pgrst__inserted\")")
                    : QByteArray("0");
    if (representation) {
        QByteArray joins, conditions;
        const QByteArray list = selectList(node, "t0", w, joins, conditions);
        plan.sql = "WITH \"pgrst_source\" AS (" + mutation + ") SELECT " + aggregateSql(call.singleObject) +
                   ", (SELECT count(*) FROM \"pgrst_source\"), " + insertedCount + " FROM (SELECT " + list +
                   " FROM \"pgrst_source\" AS \"t0\"" + joins +
                   (conditions.isEmpty() ? QByteArray() : " WHERE TRUE" + conditions) + ") AS \"pgrst_t\"";
    } else {
        plan.sql = "WITH \"pgrst_source\" AS (" + mutation +
                   ") SELECT NULL::text, (SELECT count(*) FROM \"pgrst_source\"), " + insertedCount;
    }
    plan.params = std::move(w.params);
    plan.upsert = upsert;
    return plan;
}

ApiError apiErrorFromPg(const PgError& pg, bool anonRole)
{
    ApiError e;
    e.code = pg.sqlstate;
    e.message = pg.message;
    if (!pg.detail.isEmpty())
        e.details = pg.detail;
    if (!pg.hint.isEmpty())
        e.hint = pg.hint;
    const QByteArray& s = pg.sqlstate;
    auto starts = [&](const char* p) {
        return s.startsWith(p);
    };
    if (s.isEmpty()) {
        e.status = 503;
        e.code = "PGRST001";
        e.message = QStringLiteral("Database client error. Retrying the connection.");
        e.details = pg.message;
    } else if (s == "42501") {
        e.status = anonRole ? 401 : 403;
    } else if (s == "23503" || s == "23505") {
        e.status = 409;
    } else if (s == "42P01" || s == "42883") {
        e.status = 404;
    } else if (s == "25006") {
        e.status = 405;
    } else if (s == "P0001") {
        e.status = 400;
    } else if (starts("08") || starts("53")) {
        e.status = 503;
    } else if (starts("0L") || starts("0P") || starts("28")) {
        e.status = 403;
    } else if (starts("09") || starts("25") || starts("2D") || starts("38") || starts("39") || starts("3B") ||
               starts("40") || starts("54") || starts("55") || starts("57") || starts("58") || starts("F0") ||
               starts("HV") || starts("P0") || starts("XX") || s == "42P17") {
        e.status = 500;
    } else {
        e.status = 400;
    }
    return e;
}

} // namespace lb
