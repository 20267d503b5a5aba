#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace lb {

// A file compiled into the binary (:/sql/platform, :/migrations, :/demo); empty when missing.
inline QByteArray readResource(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace lb
