#include "records_csv.h"

#include "models/row_reading.h"

#include <QDateTime>
#include <QLocale>

namespace tavelo {

namespace {

// Quoted when it holds a comma, a quote or a line break; quotes doubled.
QByteArray field(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r'))
        return utf8;
    utf8.replace('"', "\"\"");
    return '"' + utf8 + '"';
}

QString textOf(const QCborValue& value)
{
    return rows::isAbsent(value) ? QString() : rows::valueText(value);
}

// A text cell that a spreadsheet would take for a formula (customers type these texts) starts
// with an apostrophe, which the spreadsheet shows as text and hides.
QString inert(const QString& text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        return u'\'' + text;
    return text;
}

QString timeOf(const QCborValue& value)
{
    if (rows::isAbsent(value))
        return {};
    const QString text = rows::valueText(value);
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text + QStringLiteral(":00"),
                                   Qt::ISODateWithMs); // "+00" as Postgres may write it
    if (!at.isValid() || at.timeSpec() == Qt::LocalTime)
        return text; // unreadable, or without a zone: as stored
    const QDateTime local = at.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

// Numbers stay numbers; anything else stored there is a text cell like the others.
QString amountOf(const QCborValue& value)
{
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest); // never 1e+06
    return inert(textOf(value));
}

} // namespace

QByteArray recordsCsvHeader()
{
    return QByteArrayLiteral("\xEF\xBB\xBF") +
           QStringLiteral("رقم الطلب,التاريخ,اسم الزبون,الهاتف,العنوان,نوع الطلب,الحالة,المبلغ الإجمالي\r\n")
               .toUtf8();
}

QByteArray recordsCsvLine(const QCborMap& row)
{
    auto value = [&row](const char* column) {
        return row.value(QLatin1String(column));
    };
    QByteArray line;
    line += field(inert(textOf(value("id")))) + ',';
    line += field(inert(timeOf(value("created_at")))) + ',';
    line += field(inert(textOf(value("customer_name")))) + ',';
    line += field(inert(textOf(value("phone")))) + ',';
    line += field(inert(textOf(value("address")))) + ',';
    line += field(inert(textOf(value("order_type")))) + ',';
    line += field(inert(textOf(value("status")))) + ',';
    line += field(amountOf(value("total_price")));
    line += "\r\n";
    return line;
}

} // namespace tavelo
