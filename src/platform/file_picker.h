#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace tavelo {

// The native file-open dialog, for one existing file.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Full path of the chosen file, or "" when cancelled.
    virtual QCoro::Task<QString> pickOpenFile(const QString& filterLabel, const QStringList& patterns) = 0;
};

class SystemFilePicker : public FilePicker {
public:
    QCoro::Task<QString> pickOpenFile(const QString& filterLabel, const QStringList& patterns) override;
};

} // namespace tavelo
