#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace tavelo {

// The native file dialogs: open one existing file, or name a file to save.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Full path of the chosen file, or "" when cancelled.
    virtual QCoro::Task<QString> pickOpenFile(const QString& filterLabel, const QStringList& patterns) = 0;
    // Full path of the file to write (the dialog asks before replacing one), or "" when
    // cancelled. `suggestedName` is the name offered at first.
    virtual QCoro::Task<QString> pickSaveFile(const QString& filterLabel, const QStringList& patterns,
                                              const QString& suggestedName) = 0;
};

class SystemFilePicker : public FilePicker {
public:
    // The open dialog (menu pictures) starts in the folder of the last picture chosen, kept in
    // the settings store under this key, else in the user's pictures folder, else at home.
    static constexpr auto kLastPictureFolderKey = "last_picture_folder";
    static QString openStartFolder();

    QCoro::Task<QString> pickOpenFile(const QString& filterLabel, const QStringList& patterns) override;
    QCoro::Task<QString> pickSaveFile(const QString& filterLabel, const QStringList& patterns,
                                      const QString& suggestedName) override;
};

} // namespace tavelo
