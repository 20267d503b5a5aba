#pragma once

#include <QString>
#include <QStringList>

namespace lb {

// A SQL script cut into its statements (comments and quoted text kept whole), as the
// migration history stores them: each trimmed, without its semicolon, empty ones left out.
QStringList splitSqlStatements(const QString& script);

} // namespace lb
