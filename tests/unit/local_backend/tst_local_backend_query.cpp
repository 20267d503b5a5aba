// The local backend's readers of a REST request: select=, filters, order=, limit/offset and
// Range, Prefer, the body with columns= and on_conflict=, and the query string as a whole.
// Each case gives what is read, or the exact PostgREST error the client gets.
#include "catalog_fixture.h"
#include "filter_parser.h"
#include "order_parser.h"
#include "page_parser.h"
#include "prefer_header.h"
#include "rest_query.h"
#include "select_parser.h"
#include "select_resolver.h"
#include "write_parser.h"

#include <QTest>

using namespace lb;

namespace {

// Renders a parsed select list: star as *, each name in brackets so spaces and quotes stay
// visible, and an embed with its !hint and its children in parentheses, recursing as deep as the
// tree goes. For id,order_items(name) this gives [id],[order_items]([name]).
QString render(const std::vector<SelectItem>& items)
{
    QStringList out;
    for (const SelectItem& item : items) {
        switch (item.kind) {
        case SelectItem::Kind::Star:
            out << QStringLiteral("*");
            break;
        case SelectItem::Kind::Column:
            out << QLatin1Char('[') + item.name + QLatin1Char(']');
            break;
        case SelectItem::Kind::Embed:
            out << QLatin1Char('[') + item.name + QLatin1Char(']') +
                       (item.hint.isEmpty() ? QString() : QLatin1Char('!') + item.hint) + QLatin1Char('(') +
                       render(item.children) + QLatin1Char(')');
            break;
        }
    }
    return out.join(QLatin1Char(','));
}

// Columns by name; an embed as table, "many"/"one", "inner" when so, and its join.
QString render(const SelectNode& node)
{
    QStringList out;
    for (const Column* c : node.columns)
        out << c->name;
    for (const Embed& e : node.embeds) {
        QStringList on;
        // Each pair is a column of the embedded table, then the outer table's column it joins to.
        // orders embedding order_items gives order_id=id; order_items embedding food_items gives
        // id=food_id.
        for (const auto& [child, parent] : e.on)
            on << child + QLatin1Char('=') + parent;
        out << QStringLiteral("%1 %2%3 on %4 {%5}")
                   .arg(e.table->name, e.toMany ? QStringLiteral("many") : QStringLiteral("one"),
                        e.inner ? QStringLiteral(" inner") : QString(), on.join(QLatin1Char('&')),
                        render(e.node));
    }
    return out.join(QLatin1Char(','));
}

// Values are joined by |, so in.(a,b) shows as [a|b], a value holding a comma stays one value, and
// an empty list shows as [].
QString render(const Filter& f)
{
    return QStringLiteral("%1 %2%3 [%4]")
        .arg(f.column->name, f.negate ? QStringLiteral("not ") : QString(), f.op,
             f.values.join(QStringLiteral("|")));
}

// Nulls placement is shown only when set; otherwise a term is just its column and asc or desc.
QString render(const std::vector<OrderTerm>& terms)
{
    QStringList out;
    for (const OrderTerm& t : terms)
        out << t.column->name + (t.desc ? QStringLiteral(" desc") : QStringLiteral(" asc")) +
                   (t.nulls == OrderTerm::Nulls::First  ? QStringLiteral(" nulls first")
                    : t.nulls == OrderTerm::Nulls::Last ? QStringLiteral(" nulls last")
                                                        : QString());
    return out.join(QStringLiteral(", "));
}

// levels counts the star as one level. nested(3) is order_items(order_items(*)), two embeds around
// the star, so nested(8) is the deepest input select_data accepts.
QString nested(int levels)
{
    return QStringLiteral("order_items(").repeated(levels - 1) + QLatin1Char('*') +
           QStringLiteral(")").repeated(levels - 1);
}

// Dereferences the catalogue lookup unchecked, so only names present in testCatalog are passed.
const Table& table(const Catalog& catalog, const char* name)
{
    return *catalog.table(QString::fromLatin1(name));
}

using Params = QList<QPair<QString, QString>>;

} // namespace

// Every case reads against this one fixture catalogue, built when the test object is made.
class TestLocalBackendQuery : public QObject {
    Q_OBJECT
    const Catalog m_catalog = testCatalog();

private slots:
    // read holds the rendering on success or, through outcome, the described ApiError, so accepted
    // and refused inputs share one column.
    void select_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        QTest::newRow("star") << "*"
                              << "*";
        // Spaces and tabs around names are trimmed.
        QTest::newRow("columns, spaces around") << " id ,\tstatus "
                                                << "[id],[status]";
        // Inside double quotes, commas and parentheses are part of the name.
        QTest::newRow("quoted name keeps what is inside") << "\"odd, (name)\""
                                                          << "[odd, (name)]";
        QTest::newRow("embed") << "id,order_items(name)"
                               << "[id],[order_items]([name])";
        // An embed with nothing between its parentheses is read as if it held *.
        QTest::newRow("empty embed reads as star") << "order_items()"
                                                   << "[order_items](*)";
        // A hint follows ! on an embed, and each nested embed keeps its own hint.
        QTest::newRow("hints and nesting") << "*,order_items!inner(name,food_items!left(*))"
                                           << "*,[order_items]!inner([name],[food_items]!left(*))";
        QTest::newRow("eight levels")
            << nested(8)
            << QStringLiteral("[order_items](").repeated(7) + "*" + QStringLiteral(")").repeated(7);

        // Error positions are 1-based. id, fails at column 4, just past the end where another name
        // was expected; an empty select fails at column 1.
        QTest::newRow("trailing comma")
            << "id,"
            << "400 PGRST100: \"failed to parse select parameter (id,)\" (line 1, column 4)";
        QTest::newRow("empty") << ""
                               << "400 PGRST100: \"failed to parse select parameter ()\" (line 1, column 1)";
        // Running out of input reports the column after the last character: these 19 characters
        // give column 20, and "open, 5 characters, gives column 6.
        QTest::newRow("unclosed embed")
            << "id,order_items(name"
            << "400 PGRST100: \"failed to parse select parameter (id,order_items(name)\" (line 1, column 20)";
        QTest::newRow("unclosed quote")
            << "\"open"
            << "400 PGRST100: \"failed to parse select parameter (\"open)\" (line 1, column 6)";
        // id!inner is read whole before the hint on a column is refused, so the position is again
        // past the end, column 9. id)x fails at column 3, the stray parenthesis.
        QTest::newRow("hint on a column")
            << "id!inner"
            << "400 PGRST100: \"failed to parse select parameter (id!inner)\" (line 1, column 9)";
        QTest::newRow("text after the list")
            << "id)x"
            << "400 PGRST100: \"failed to parse select parameter (id)x)\" (line 1, column 3)";
        // Aliases, casts, JSON paths and spreads are refused with their own messages rather than a
        // parse position.
        QTest::newRow("alias")
            << "total:total_price"
            << "400 PGRST100: aliases and casts in select are not supported by this server";
        QTest::newRow("cast") << "id::text"
                              << "400 PGRST100: aliases and casts in select are not supported by this server";
        QTest::newRow("json path")
            << "data->x"
            << "400 PGRST100: JSON paths and spreads in select are not supported by this server";
        QTest::newRow("spread")
            << "...food_items(*)"
            << "400 PGRST100: JSON paths and spreads in select are not supported by this server";
        // nested(9) puts eight embeds around the star, one level past the parser's limit.
        QTest::newRow("nine levels")
            << nested(9)
            << "400 PGRST100: the select is too complex for this server: more than 8 levels of nesting";
        // Refused at the limit, before the parser recurses any deeper.
        QTest::newRow("twenty thousand levels")
            << nested(20000)
            << "400 PGRST100: the select is too complex for this server: more than 8 levels of nesting";
    }
    void select()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        QCOMPARE(outcome([&] { return render(parseSelect(text)); }), read);
    }

    // The resolver checks names against the catalogue and expands the star into the table's
    // columns in catalogue order.
    void resolve_data()
    {
        QTest::addColumn<QString>("tableName");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("star in column order") << "food_items"
                                              << "*"
                                              << "id,name,price";
        // Duplicates are dropped and each column keeps its first place: price,*,price gives price,
        // then id and name from the star.
        QTest::newRow("each column once, first place kept") << "food_items"
                                                            << "price,*,price"
                                                            << "price,id,name";
        // order_items holds the key to orders, so an embed from orders is many, while an embed
        // from order_items back to orders is one.
        QTest::newRow("one-to-many") << "orders"
                                     << "id,order_items(name)"
                                     << "id,order_items many on order_id=id {name}";
        QTest::newRow("many-to-one, inner") << "order_items"
                                            << "name,food_items!inner(*)"
                                            << "name,food_items one inner on id=food_id {id,name,price}";
        // !left resolves the same as no hint; only !inner is marked.
        QTest::newRow("left is the default") << "order_items"
                                             << "food_items!left(name)"
                                             << "food_items one on id=food_id {name}";
        QTest::newRow("nested") << "orders"
                                << "order_items(food_items(name))"
                                << "order_items many on order_id=id {food_items one on id=food_id {name}}";
        QTest::newRow("four levels")
            << "orders"
            << "order_items(orders(order_items(orders(id))))"
            << "order_items many on order_id=id {orders one on id=order_id {order_items "
               "many on order_id=id {orders one on id=order_id {id}}}}";

        // An unknown name gives 42703 and names the table it was looked up in, which is the
        // embedded table inside an embed.
        QTest::newRow("unknown column") << "orders"
                                        << "id,nosuch"
                                        << "400 42703: column orders.nosuch does not exist";
        QTest::newRow("unknown column in an embed") << "orders"
                                                    << "order_items(nosuch)"
                                                    << "400 42703: column order_items.nosuch does not exist";
        // An unknown table and a table with no foreign key either way give the same PGRST200,
        // details included.
        QTest::newRow("unknown table") << "orders"
                                       << "nosuch(*)"
                                       << "400 PGRST200: Could not find a relationship between 'orders' and "
                                          "'nosuch' in the schema cache | "
                                          "Searched for a foreign key relationship between 'orders' and "
                                          "'nosuch' in the schema 'public', but "
                                          "no matches were found.";
        QTest::newRow("no foreign key")
            << "orders"
            << "food_items(*)"
            << "400 PGRST200: Could not find a relationship between 'orders' and 'food_items' in the schema "
               "cache | Searched for a foreign key relationship between 'orders' and 'food_items' in the "
               "schema "
               "'public', but no matches were found.";
        // transfers has two keys to orders, from_id and to_id, so the embed is ambiguous: status
        // 300 with PGRST201.
        QTest::newRow("two foreign keys")
            << "orders"
            << "transfers(*)"
            << "300 PGRST201: Could not embed because more than one relationship was found for 'orders' and "
               "'transfers'";
        QTest::newRow("other hint")
            << "orders"
            << "order_items!order_items_order_id_fkey(*)"
            << "400 PGRST100: embedding hints other than !inner and !left are not supported by this server";
        // Embed depth is capped at 4 here, below the parser's 8 levels: four nested embeds
        // resolve, and a fifth is refused.
        QTest::newRow("five levels") << "orders"
                                     << "order_items(orders(order_items(orders(order_items(id)))))"
                                     << "400 PGRST100: the select is too complex for this server: embeds "
                                        "nested more than 4 levels deep";
        // Sixteen embeds in one select pass. repeated(16) plus one more gives seventeen, which is
        // refused.
        QTest::newRow("seventeen embeds")
            << "orders" << QStringLiteral("order_items(id),").repeated(16) + "order_items(id)"
            << "400 PGRST100: the select is too complex for this server: more than 16 embedded resources";
    }
    void resolve()
    {
        QFETCH(QString, tableName);
        QFETCH(QString, select);
        QFETCH(QString, resolved);
        const Table& t = *m_catalog.table(tableName);
        QCOMPARE(outcome([&] { return render(resolveSelect(m_catalog, t, parseSelect(select))); }), resolved);
    }

    // The value splits at its first dot: what comes before is the operator and the rest is the
    // operand, so neq.a.b.c keeps a.b.c whole.
    void filter_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("read");
        QTest::newRow("eq") << "status"
                            << "eq.pending"
                            << "status eq [pending]";
        QTest::newRow("the rest is the value, dots and all") << "status"
                                                             << "neq.a.b.c"
                                                             << "status neq [a.b.c]";
        QTest::newRow("empty value") << "status"
                                     << "eq."
                                     << "status eq []";
        // For simple operators, quotes are kept as typed; only in.(...) removes them.
        QTest::newRow("quotes kept for simple operators") << "status"
                                                          << "eq.\"x\""
                                                          << "status eq [\"x\"]";
        QTest::newRow("comparisons") << "total_price"
                                     << "gte.12.5"
                                     << "total_price gte [12.5]";
        QTest::newRow("not") << "status"
                             << "not.lt.x"
                             << "status not lt [x]";
        QTest::newRow("like keeps its stars") << "customer_name"
                                              << "ilike.*Ali*"
                                              << "customer_name ilike [*Ali*]";
        // is takes its operand in any case and lower-cases it, so NOT_NULL reads as not_null.
        QTest::newRow("is, any case") << "status"
                                      << "is.NOT_NULL"
                                      << "status is [not_null]";
        QTest::newRow("in") << "status"
                            << "in.(a,b)"
                            << "status in [a|b]";
        // Inside in.(...), a quoted element may hold commas and a backslash-escaped quote, and its
        // quotes are removed.
        QTest::newRow("in, quoted with comma and escape") << "status"
                                                          << "in.(\"c,d\",\"e\\\"f\",g)"
                                                          << "status in [c,d|e\"f|g]";
        QTest::newRow("in, empty") << "status"
                                   << "in.()"
                                   << "status in []";
        QTest::newRow("not in") << "status"
                                << "not.in.(x)"
                                << "status not in [x]";

        // Filters are read against orders, so an unknown name shows as orders.nosuch.
        QTest::newRow("unknown column") << "nosuch"
                                        << "eq.1"
                                        << "400 42703: column orders.nosuch does not exist";
        // pending has no dot, so the error points past its seven characters at column 8. An
        // unsupported operator points at column 1, and a bad is or in operand at column 4, just
        // after the operator and its dot.
        QTest::newRow("no operator")
            << "status"
            << "pending"
            << "400 PGRST100: \"failed to parse filter (pending)\" (line 1, column 8) | "
               "unexpected end of input expecting operator";
        QTest::newRow("unsupported operator") << "status"
                                              << "cs.{a}"
                                              << "400 PGRST100: \"failed to parse filter (cs.{a})\" (line 1, "
                                                 "column 1) | operator \"cs\" is not "
                                                 "supported by this server";
        QTest::newRow("unknown is value")
            << "status"
            << "is.maybe"
            << "400 PGRST100: \"failed to parse filter (is.maybe)\" (line 1, column "
               "4) | unexpected \"maybe\" expecting null, not_null, true, false or "
               "unknown";
        QTest::newRow("in without parentheses")
            << "status"
            << "in.a,b"
            << "400 PGRST100: \"failed to parse filter (in.a,b)\" (line 1, column 4)";
        // In in.(...), text after a closing quote and a quote never closed are both refused.
        QTest::newRow("in, text after a quote")
            << "status"
            << "in.(\"a\"x)"
            << "400 PGRST100: \"failed to parse filter (in.(\"a\"x))\" (line 1, column 4)";
        QTest::newRow("in, unclosed quote")
            << "status"
            << "in.(\"a)"
            << "400 PGRST100: \"failed to parse filter (in.(\"a))\" (line 1, column 4)";
    }
    void filter()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, read);
        QCOMPARE(outcome([&] { return render(parseFilter(table(m_catalog, "orders"), column, value)); }),
                 read);
    }

    void filterValuesWithNul_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("eq") << QStringLiteral("eq.a") + QChar(0) + QStringLiteral("b");
        QTest::newRow("in, second element") << QStringLiteral("in.(a,") + QChar(0) + QStringLiteral(")");
        QTest::newRow("like") << QStringLiteral("like.*") + QChar(0);
    }
    // A text parameter ends at its first NUL, so the rest would be dropped silently.
    void filterValuesWithNul()
    {
        QFETCH(QString, value);
        // parseFilter itself accepts the NUL; only checkFilterValues refuses it, so a filter is
        // vetted only once that check has run. The rows place the NUL in an eq value, in the
        // second in element and in a like pattern.
        const std::vector<Filter> filters{
            parseFilter(table(m_catalog, "orders"), QStringLiteral("status"), value)};
        QCOMPARE(outcome([&] {
                     checkFilterValues(filters);
                     return QStringLiteral("accepted");
                 }),
                 "400 22021: invalid byte sequence for encoding \"UTF8\": 0x00");
    }

    // Each term is a column followed by dot-separated modifiers, trimmed of spaces. asc is the
    // default, and nulls placement stays unset unless given.
    void order_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        QTest::newRow("column") << "id"
                                << "id asc";
        QTest::newRow("several, spaces trimmed") << " created_at.desc , id "
                                                 << "created_at desc, id asc";
        QTest::newRow("nulls") << "created_at.desc.nullslast,status.nullsfirst"
                               << "created_at desc nulls last, status asc nulls first";
        // Directions may repeat, and the last one read decides, so id.desc.asc sorts ascending.
        QTest::newRow("last direction wins") << "id.desc.asc"
                                             << "id asc";

        QTest::newRow("unknown modifier")
            << "id.sideways"
            << "400 PGRST100: \"failed to parse order (id.sideways)\" (line 1, column 1) | unexpected "
               "\"sideways\" expecting \"asc\", \"desc\", \"nullsfirst\" or \"nullslast\"";
        QTest::newRow("unknown column") << "id,nosuch.desc"
                                        << "400 42703: column orders.nosuch does not exist";
        // An empty order is read as one column with an empty name, hence orders. in the message.
        QTest::newRow("empty") << ""
                               << "400 42703: column orders. does not exist";
        QTest::newRow("embedded resource")
            << "order_items(name).desc"
            << "400 PGRST100: ordering by embedded resources is not supported by this server";
    }
    void order()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        QCOMPARE(outcome([&] { return render(parseOrder(table(m_catalog, "orders"), text)); }), read);
    }

    // parseCount takes a whole non-negative number that fits 64 bits, and the message quotes the
    // name passed in, limit here.
    void count_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        QTest::newRow("number") << "25"
                                << "25";
        QTest::newRow("zero") << "0"
                              << "0";
        QTest::newRow("negative")
            << "-1"
            << "400 PGRST100: \"failed to parse limit parameter (-1)\" (line 1, column 1)";
        QTest::newRow("word") << "ten"
                              << "400 PGRST100: \"failed to parse limit parameter (ten)\" (line 1, column 1)";
        QTest::newRow("empty") << ""
                               << "400 PGRST100: \"failed to parse limit parameter ()\" (line 1, column 1)";
        QTest::newRow("fraction")
            << "1.5"
            << "400 PGRST100: \"failed to parse limit parameter (1.5)\" (line 1, column 1)";
        // Twenty digits exceed the largest 64-bit value, 9223372036854775807, which has nineteen,
        // so this fails just as a word would.
        QTest::newRow("past 64 bits")
            << "99999999999999999999"
            << "400 PGRST100: \"failed to parse limit parameter (99999999999999999999)\" (line 1, column 1)";
    }
    void count()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        QCOMPARE(outcome([&] { return QString::number(parseCount(QStringLiteral("limit"), text)); }), read);
    }

    // A limit or offset of -1 becomes no value through given() below. A maxRows of 0 means no cap,
    // as the rows with 0 and unlimited results show.
    void page_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("limit");  // -1: none
        QTest::addColumn<int>("offset"); // -1: none
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<QString>("page"); // offset+limit, "all" for no limit
        QTest::newRow("nothing") << QByteArray() << -1 << -1 << 0 << "0+all";
        QTest::newRow("limit and offset") << QByteArray() << 10 << 5 << 0 << "5+10";
        QTest::newRow("limit 0") << QByteArray() << 0 << -1 << 0 << "0+0";
        // A Range of a-b is inclusive, so 0-9 is offset 0 with ten rows; an open 5- has no limit,
        // and spaces around the range are trimmed.
        QTest::newRow("range") << QByteArray("0-9") << -1 << -1 << 0 << "0+10";
        QTest::newRow("open range") << QByteArray("5-") << -1 << -1 << 0 << "5+all";
        QTest::newRow("spaces around the range") << QByteArray(" 2-3 ") << -1 << -1 << 0 << "2+2";
        // Range and limit/offset intersect. Limit 10 from offset 5 covers rows 5 to 14 and the
        // range covers 0 to 9, so rows 5 to 9 remain: 5+5.
        QTest::newRow("range and limit intersected") << QByteArray("0-9") << 10 << 5 << 0 << "5+5";
        // Windows that do not meet keep the range's start with a limit of 0: rows 0 to 2 against
        // 10 to 20 gives 10+0.
        QTest::newRow("range past the limit: nothing") << QByteArray("10-20") << 3 << -1 << 0 << "10+0";
        // Only a bare first-last Range is read; items=0-9 and a single number leave the query's
        // own paging alone.
        QTest::newRow("other forms ignored") << QByteArray("items=0-9") << 4 << -1 << 0 << "0+4";
        QTest::newRow("single number ignored") << QByteArray("7") << -1 << -1 << 0 << "0+all";
        // The cap stands in for a missing limit and lowers a larger one, so 5000 becomes 1000.
        QTest::newRow("cap without a limit") << QByteArray() << -1 << -1 << 1000 << "0+1000";
        QTest::newRow("cap under the limit") << QByteArray() << 5000 << -1 << 1000 << "0+1000";
        // The range 0 to 4 taken from offset 3 leaves rows 3 and 4, giving 3+2, which is under the
        // cap of 1000.
        QTest::newRow("range under the cap") << QByteArray("0-4") << -1 << 3 << 1000 << "3+2";
        // A last row before the first is refused with 416 rather than read as empty.
        QTest::newRow("last before first") << QByteArray("9-5") << -1 << -1 << 0
                                           << "416 PGRST103: Requested range not satisfiable | The lower "
                                              "boundary must be lower than or equal to "
                                              "the upper boundary in the Range header.";
    }
    void page()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, limit);
        QFETCH(int, offset);
        QFETCH(int, maxRows);
        QFETCH(QString, page);
        auto given = [](int v) {
            return v < 0 ? std::nullopt : std::optional<qint64>(v);
        };
        QCOMPARE(outcome([&] {
                     const Page p = pageOf(range, given(limit), given(offset), maxRows);
                     return QString::number(p.offset) + QLatin1Char('+') +
                            (p.limit ? QString::number(*p.limit) : QStringLiteral("all"));
                 }),
                 page);
    }

    // The details name both the requested offset and the number of rows there are.
    void rangeNotSatisfiableNamesBoth()
    {
        QCOMPARE(
            describe(rangeNotSatisfiable(10, 3)),
            "416 PGRST103: Requested range not satisfiable | An offset of 10 was requested, but there are "
            "only 3 rows.");
    }

    // return defaults to minimal with returnGiven false, and only a return= token sets given.
    // Values are matched case-sensitively, a repeated token takes its last value, and other tokens
    // are ignored.
    void prefer_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("read"); // return (given?), resolution, count
        QTest::newRow("none") << QByteArray() << "minimal,none,none";
        QTest::newRow("representation")
            << QByteArray("return=representation") << "representation given,none,none";
        QTest::newRow("minimal, said") << QByteArray("return=minimal") << "minimal given,none,none";
        QTest::newRow("several, spaces")
            << QByteArray(" return=headers-only ,resolution=merge-duplicates, count=exact")
            << "headers-only given,merge,exact";
        QTest::newRow("ignore, planned")
            << QByteArray("resolution=ignore-duplicates,count=planned") << "minimal,ignore,planned";
        QTest::newRow("estimated") << QByteArray("count=estimated") << "minimal,none,estimated";
        QTest::newRow("last one wins")
            << QByteArray("return=representation,return=minimal") << "minimal given,none,none";
        QTest::newRow("case matters") << QByteArray("return=Representation") << "minimal,none,none";
        QTest::newRow("unknown tokens ignored")
            << QByteArray("handling=strict,missing=default,tx=rollback") << "minimal,none,none";
    }
    void prefer()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, read);
        const Prefer p = Prefer::parse(header);
        const QString ret = p.ret == Prefer::Return::Representation ? QStringLiteral("representation")
                            : p.ret == Prefer::Return::HeadersOnly  ? QStringLiteral("headers-only")
                                                                    : QStringLiteral("minimal");
        const QString resolution =
            p.resolution == Prefer::Resolution::MergeDuplicates    ? QStringLiteral("merge")
            : p.resolution == Prefer::Resolution::IgnoreDuplicates ? QStringLiteral("ignore")
                                                                   : QStringLiteral("none");
        const QString count = p.count == Prefer::Count::Exact       ? QStringLiteral("exact")
                              : p.count == Prefer::Count::Planned   ? QStringLiteral("planned")
                              : p.count == Prefer::Count::Estimated ? QStringLiteral("estimated")
                                                                    : QStringLiteral("none");
        QCOMPARE(QStringLiteral("%1%2,%3,%4")
                     .arg(ret, p.returnGiven ? QStringLiteral(" given") : QString(), resolution, count),
                 read);
    }

    // read shows the keys joined by commas, the row count and the array text sent to PostgreSQL. A
    // single object is wrapped as a one-element array; an array passes as sent.
    void body_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("allowArray");
        QTest::addColumn<QString>("columns"); // columns= as given; empty: none
        QTest::addColumn<QString>("read");    // keys, rows, the array sent to PostgreSQL
        QTest::newRow("object") << QByteArray(R"({"id":"1","status":"new"})") << true << QString()
                                << R"(id,status 1 [{"id":"1","status":"new"}])";
        // Rows must carry the same set of keys, in any order, and the keys are listed as the first
        // row has them.
        QTest::newRow("array, keys in any order")
            << QByteArray(R"([{"id":"1","status":"a"},{"status":"b","id":"2"}])") << true << QString()
            << R"(id,status 2 [{"id":"1","status":"a"},{"status":"b","id":"2"}])";
        // Objects with no keys give an empty key list, hence the leading space before the count.
        QTest::newRow("objects without keys") << QByteArray("[{},{}]") << true << QString() << " 2 [{},{}]";
        QTest::newRow("empty array") << QByteArray("[]") << true << QString() << " 0 []";
        // With columns= given, its names become the keys, trimmed, unquoted and deduplicated in
        // first-seen order, and rows with missing or extra keys such as extra are not refused.
        QTest::newRow("columns= names the keys")
            << QByteArray(R"([{"id":"1","extra":1},{"status":"x"}])") << true
            << QString("status, \"id\", status") << R"(status,id 2 [{"id":"1","extra":1},{"status":"x"}])";

        // A row with another key set and a row that is not an object both fail as mismatched keys.
        QTest::newRow("rows with other keys") << QByteArray(R"([{"id":"1"},{"status":"2"}])") << true
                                              << QString() << "400 PGRST102: All object keys must match";
        QTest::newRow("row that is no object") << QByteArray(R"([{"id":"1"},3])") << true << QString()
                                               << "400 PGRST102: All object keys must match";
        // With allowArray false an array is refused, and so are a bare number, broken JSON and an
        // empty body.
        QTest::newRow("array where an object is needed")
            << QByteArray(R"([{"status":"x"}])") << false << QString()
            << "400 PGRST102: Empty or invalid json";
        QTest::newRow("number") << QByteArray("3") << true << QString()
                                << "400 PGRST102: Empty or invalid json";
        QTest::newRow("not json") << QByteArray("{\"id\":") << true << QString()
                                  << "400 PGRST102: Empty or invalid json";
        QTest::newRow("empty") << QByteArray() << true << QString() << "400 PGRST102: Empty or invalid json";
        // Keys and columns= names are both checked against orders, and an unknown one gives
        // PGRST204.
        QTest::newRow("unknown key")
            << QByteArray(R"({"id":"1","nosuch":2})") << true << QString()
            << "400 PGRST204: Could not find the 'nosuch' column of 'orders' in the schema cache";
        QTest::newRow("unknown column in columns=")
            << QByteArray(R"({"id":"1"})") << true << QString("id,nosuch")
            << "400 PGRST204: Could not find the 'nosuch' column of 'orders' in the schema cache";
    }
    void body()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, allowArray);
        QFETCH(QString, columns);
        QFETCH(QString, read);
        const Table& orders = table(m_catalog, "orders");
        QCOMPARE(outcome([&] {
                     // Stays empty when no columns= text is given, so parseBody takes the keys
                     // from the rows themselves.
                     std::optional<QStringList> named;
                     if (!columns.isEmpty())
                         named = parseColumnsParam(orders, columns);
                     const Body b = parseBody(orders, text, allowArray, named);
                     return QStringLiteral("%1 %2 %3")
                         .arg(b.keys.join(QLatin1Char(',')))
                         .arg(b.rows)
                         .arg(QString::fromUtf8(b.arrayText));
                 }),
                 read);
    }

    // on_conflict names are trimmed and must be columns of orders.
    void onConflict_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        QTest::newRow("one") << "id"
                             << "id";
        QTest::newRow("several, spaces") << "status, customer_name"
                                         << "status,customer_name";
        QTest::newRow("unknown") << "id,nosuch"
                                 << "400 42703: column orders.nosuch does not exist";
    }
    void onConflict()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        QCOMPARE(
            outcome([&] { return parseOnConflict(table(m_catalog, "orders"), text).join(QLatin1Char(',')); }),
            read);
    }

    // Parameters are read in the order sent: filters accumulate, and a repeated order adds its
    // terms, giving id desc then status asc.
    void queryString_data()
    {
        QTest::addColumn<Params>("params");
        QTest::addColumn<QString>("read"); // select; filters; order; limit/offset; on_conflict; columns
        QTest::newRow("nothing") << Params{} << "*; ; ; -/-; -; -";
        // limit, offset, on_conflict and columns show their text as given, or - when absent;
        // total_price after columns= is still read as a filter.
        QTest::newRow("everything")
            << Params{{"select", "id"},         {"status", "eq.x"},      {"order", "id.desc"},
                      {"limit", "5"},           {"offset", "2"},         {"on_conflict", "id"},
                      {"columns", "id,status"}, {"total_price", "gt.1"}, {"order", "status"}}
            << "id; status eq [x] & total_price gt [1]; id desc, status asc; 5/2; id; id,status";
        // The last select wins, and one that is blank after trimming reads as *.
        QTest::newRow("empty select is star, last select wins")
            << Params{{"select", "id"}, {"select", " "}} << "*; ; ; -/-; -; -";
        // or and not.and are refused as logical filters instead of being looked up as columns.
        QTest::newRow("or") << Params{{"or", "(id.eq.1,id.eq.2)"}}
                            << "400 PGRST100: logical filters (or/and) are not supported by this server";
        QTest::newRow("not.and") << Params{{"not.and", "(id.eq.1)"}}
                                 << "400 PGRST100: logical filters (or/and) are not supported by this server";
        // A dotted key addresses an embedded resource and is refused, with the key named in the
        // message.
        QTest::newRow("filter on an embed") << Params{{"order_items.name", "eq.x"}}
                                            << "400 PGRST100: filters and options on embedded resources "
                                               "(order_items.name) are not supported by "
                                               "this server";
        // Reading stops at the first bad parameter: the bad limit answers before the unknown
        // column after it is looked at.
        QTest::newRow("first bad parameter answers")
            << Params{{"limit", "x"}, {"nosuch", "eq.1"}}
            << "400 PGRST100: \"failed to parse limit parameter (x)\" (line 1, column 1)";
    }
    void queryString()
    {
        QFETCH(Params, params);
        QFETCH(QString, read);
        QCOMPARE(outcome([&] {
                     const RestQuery q = parseRestQuery(table(m_catalog, "orders"), params);
                     QStringList filters;
                     for (const Filter& f : q.filters)
                         filters << render(f);
                     // Absent numbers show as -, matching the form of the read column.
                     auto number = [](std::optional<qint64> v) {
                         return v ? QString::number(*v) : QStringLiteral("-");
                     };
                     return QStringLiteral("%1; %2; %3; %4/%5; %6; %7")
                         .arg(q.select, filters.join(QStringLiteral(" & ")), render(q.order), number(q.limit),
                              number(q.offset), q.onConflict.value_or(QStringLiteral("-")),
                              q.columns.value_or(QStringLiteral("-")));
                 }),
                 read);
    }
};

QTEST_GUILESS_MAIN(TestLocalBackendQuery)
#include "tst_local_backend_query.moc"
