#include "file_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace tavelo {

QCoro::Task<QString> SystemFilePicker::pickOpenFile(const QString& filterLabel, const QStringList& patterns)
{
    std::unique_ptr<QFileDialog, void (*)(QFileDialog*)> dialog(new QFileDialog(QApplication::activeWindow()),
                                                                [](QFileDialog* d) { d->deleteLater(); });
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt reads the patterns from the last parenthesised group; hiding the details leaves the
    // label exactly as given, whatever characters it holds.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(filterLabel + QStringLiteral(" (") + patterns.join(u' ') + u')');
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    if (result != QDialog::Accepted)
        co_return QString();
    const QStringList files = dialog->selectedFiles();
    co_return files.isEmpty() ? QString() : files.first();
}

QCoro::Task<QString> SystemFilePicker::pickSaveFile(const QString& filterLabel, const QStringList& patterns,
                                                    const QString& suggestedName)
{
    std::unique_ptr<QFileDialog, void (*)(QFileDialog*)> dialog(new QFileDialog(QApplication::activeWindow()),
                                                                [](QFileDialog* d) { d->deleteLater(); });
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(filterLabel + QStringLiteral(" (") + patterns.join(u' ') + u')');
    // A name typed without the extension gets it.
    if (!patterns.isEmpty() && patterns.first().startsWith(QLatin1String("*.")))
        dialog->setDefaultSuffix(patterns.first().mid(2));
    dialog->selectFile(suggestedName);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    if (result != QDialog::Accepted)
        co_return QString();
    const QStringList files = dialog->selectedFiles();
    co_return files.isEmpty() ? QString() : files.first();
}

} // namespace tavelo
