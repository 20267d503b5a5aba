#pragma once

#include <QString>
#include <stdexcept>

namespace tavelo {

// A backend row that breaks a reading rule: a required value missing or of another kind.
class RowFormatError : public std::runtime_error {
public:
    explicit RowFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

} // namespace tavelo
