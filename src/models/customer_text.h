#pragma once

#include <QString>

namespace tavelo {

// Texts that come from customers (name, phone, address, the names on order lines) as the
// console draws them. A direction control typed or pasted into such a text must not change
// what staff read: U+202E before "07701234567" would draw it as "76543210770". The raw values
// stay as they are everywhere else (console lines, records, writes).

// U+200E, U+200F, U+061C, U+202A–U+202E, U+2066–U+2069.
bool isDirectionControl(QChar c);

// The text with every direction control removed (spoken names, phone numbers).
QString withoutDirectionControls(const QString& text);

// A name or an address, set apart from its surroundings: overrides removed (they draw
// characters against their nature, so a house number reads backwards), embeddings and
// isolates kept only where they are closed again in the same paragraph, and the whole
// wrapped in FSI … PDI so it takes its direction from its own first letter and lends none to
// what follows. "" stays "".
QString isolatedText(const QString& text);

// A phone number: every direction control removed, drawn left to right whatever surrounds it
// (LRI … PDI). "" stays "".
QString phoneText(const QString& phone);

} // namespace tavelo
