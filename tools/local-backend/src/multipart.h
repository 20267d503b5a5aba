#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

namespace lb {

struct MultipartPart {
    QByteArray name;
    QByteArray filename;
    bool isFile = false; // a filename was given
    QByteArray contentType;
    QByteArray data;
};

// The boundary parameter of a multipart/form-data content type, or "" when there is none.
QByteArray multipartBoundary(const QByteArray& contentType);

// nullopt when the body is not a well-formed multipart body for that boundary.
std::optional<std::vector<MultipartPart>> parseMultipart(const QByteArray& body, const QByteArray& boundary);

} // namespace lb
