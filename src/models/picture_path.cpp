/*
 * Builds the storage key for an uploaded picture by keeping each allowed code point of the file
 * name, turning every other one into "_", and adding the "items/" prefix and the millisecond
 * stamp.
 */
#include "picture_path.h"

#include <string_view>

namespace tavelo {

namespace {
bool allowedInObjectKey(char32_t c)
{
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))
        return true;
    return std::u32string_view(U"_/!.*'() &$=@;:+,?-").find(c) != std::u32string_view::npos;
}
} // namespace

QString pictureObjectPath(qint64 millis, const QString& fileName)
{
    QString name;
    // Space is in the allowed list but is still replaced: millis 42 and "My café.png" give
    // "items/42_My_caf_.png".
    for (const char32_t c : fileName.toStdU32String())
        name += c == U' ' || !allowedInObjectKey(c) ? QStringLiteral("_") : QString::fromUcs4(&c, 1);
    return QStringLiteral("items/%1_%2").arg(QString::number(millis), name);
}

} // namespace tavelo
