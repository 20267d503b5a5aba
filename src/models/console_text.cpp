/*
 * Turns a CBOR value into one line of console text by walking it recursively and appending to a
 * single shared string. consoleText starts with an empty string and hands it to describeInto,
 * which writes each kind of value in its own form and calls itself for array elements, map keys,
 * map values and tagged content.
 */
#include "console_text.h"

#include "supabase/json.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QUrl>
#include <QUuid>
#include <cmath>

namespace tavelo {

namespace {

// Appends instead of returning, so nested arrays and maps build one string without joining
// intermediate results.
void describeInto(QString& out, const QCborValue& value)
{
    switch (value.type()) {
    case QCborValue::Integer:
        out += QString::number(value.toInteger());
        return;
    case QCborValue::Double: {
        const double d = value.toDouble();
        QString text = supabase::json::shortestDouble(d);
        // Only finite values whose text has neither a point nor an exponent get ".0": if
        // shortestDouble gives "2500" for 2500.0, the line shows "2500.0". Non-finite values and
        // exponent forms are left as returned.
        if (std::isfinite(d) && !text.contains(u'.') && !text.contains(u'e'))
            text += QLatin1String(".0");
        out += text;
        return;
    }
    case QCborValue::String:
        out += value.toString();
        return;
    case QCborValue::True:
        out += QLatin1String("true");
        return;
    case QCborValue::False:
        out += QLatin1String("false");
        return;
    case QCborValue::Array: {
        out += u'[';
        bool first = true;
        for (const QCborValue& v : value.toArray()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            describeInto(out, v);
        }
        out += u']';
        return;
    }
    case QCborValue::Map: {
        out += u'{';
        const QCborMap map = value.toMap();
        bool first = true;
        // Keys go through the same rules as values, so an integer key prints as 7 and a string key
        // unquoted.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            describeInto(out, it.key());
            out += QLatin1String(": ");
            describeInto(out, it.value());
        }
        out += u'}';
        return;
    }
    case QCborValue::ByteArray: {
        out += u'[';
        const QByteArray bytes = value.toByteArray();
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (i)
                out += QLatin1String(", ");
            // The uchar cast keeps bytes above 127 positive: the bytes 0x01 0xFF give [1, 255].
            out += QString::number(uchar(bytes[i]));
        }
        out += u']';
        return;
    }
    case QCborValue::DateTime:
        out += value.toDateTime().toString(Qt::ISODateWithMs);
        return;
    case QCborValue::Url:
        out += value.toUrl().toString();
        return;
    case QCborValue::Uuid:
        out += value.toUuid().toString(QUuid::WithoutBraces);
        return;
    default:
        // A tag of a kind not handled above is unwrapped and its content described; every other
        // kind, null and undefined included, prints as null.
        if (value.isTag()) {
            describeInto(out, value.taggedValue());
            return;
        }
        out += QLatin1String("null");
    }
}

} // namespace

QString consoleText(const QCborValue& value)
{
    QString out;
    describeInto(out, value);
    return out;
}

} // namespace tavelo
