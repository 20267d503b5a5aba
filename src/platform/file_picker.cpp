#include "file_picker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace tavelo {

namespace {

using Dialog = std::unique_ptr<QFileDialog, void (*)(QFileDialog*)>;

Dialog makeDialog(const QString& filterLabel, const QStringList& patterns)
{
    Dialog dialog(new QFileDialog(QApplication::activeWindow()), [](QFileDialog* d) { d->deleteLater(); });
    // Qt reads the patterns from the last parenthesised group; hiding the details leaves the
    // label exactly as given, whatever characters it holds.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(filterLabel + QStringLiteral(" (") + patterns.join(u' ') + u')');
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog;
}

// Opens the dialog and gives the file chosen, "" when it was cancelled.
QCoro::Task<QString> chosenFile(Dialog dialog)
{
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    if (result != QDialog::Accepted)
        co_return QString();
    const QStringList files = dialog->selectedFiles();
    co_return files.isEmpty() ? QString() : files.first();
}

} // namespace

QString SystemFilePicker::openStartFolder()
{
    // Never the working folder: started by ./scripts/run that is a hidden, empty one.
    const QString last = QSettings().value(QLatin1String(kLastPictureFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

QCoro::Task<QString> SystemFilePicker::pickOpenFile(const QString& filterLabel, const QStringList& patterns)
{
    Dialog dialog = makeDialog(filterLabel, patterns);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(openStartFolder());
    const QString file = co_await chosenFile(std::move(dialog));
    if (!file.isEmpty())
        QSettings().setValue(QLatin1String(kLastPictureFolderKey), QFileInfo(file).absolutePath());
    co_return file;
}

QCoro::Task<QString> SystemFilePicker::pickSaveFile(const QString& filterLabel, const QStringList& patterns,
                                                    const QString& suggestedName)
{
    Dialog dialog = makeDialog(filterLabel, patterns);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without the extension gets it.
    if (!patterns.isEmpty() && patterns.first().startsWith(QLatin1String("*.")))
        dialog->setDefaultSuffix(patterns.first().mid(2));
    dialog->selectFile(suggestedName);
    co_return co_await chosenFile(std::move(dialog));
}

} // namespace tavelo
