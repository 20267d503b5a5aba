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

} // namespace tavelo
