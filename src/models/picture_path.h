#pragma once

#include <QString>

namespace tavelo {

// "items/{millis}_{file name}" in the picture bucket. Spaces become "_", and so does every
// character the storage service refuses in object keys (Arabic letters among them), so any
// file staff pick can be uploaded.
QString pictureObjectPath(qint64 millis, const QString& fileName);

} // namespace tavelo
