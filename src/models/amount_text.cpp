#include "amount_text.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace tavelo {

QString decimalText(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN")
                                 : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    if (value == 0)
        return QStringLiteral("0"); // also for -0.0
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString realText(double value)
{
    QString text = decimalText(value);
    if (std::isfinite(value) && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QString amountText(double value)
{
    // A price read as 1e400 is infinite; a sum of such prices may be NaN. Neither is an amount.
    if (!std::isfinite(value))
        return QStringLiteral("-");
    return decimalText(value) + QStringLiteral(" IQD");
}

std::optional<double> parseDecimal(const QString& text)
{
    // Digits with an optional sign, point and exponent; nothing else (no "inf", no hex).
    static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$)"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace tavelo
