#pragma once

#include <QCborValue>
#include <QString>

namespace tavelo {

// Text form of rows and values for the console lines, in the style of a map's printed form:
// {id: 7, name: Tea, price: 2500.0, tags: [a, b], note: null}. Strings unquoted, reals always
// with a fractional part (2500.0), integers without.
QString consoleText(const QCborValue& value);

} // namespace tavelo
