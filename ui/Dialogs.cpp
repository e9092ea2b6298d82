#include "Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

namespace {

// Message boxes carry the caption of the window they belong to, as the program has no
// separate application title.
QString captionFor(QWidget* parent) {
    return parent ? parent->window()->windowTitle() : QString();
}

QMessageBox::Icon iconOf(Dialogs::Severity severity) {
    switch (severity) {
    case Dialogs::Severity::Information:
        return QMessageBox::Information;
    case Dialogs::Severity::Warning:
        return QMessageBox::Warning;
    case Dialogs::Severity::Error:
        break;
    }
    return QMessageBox::Critical;
}

} // namespace

bool QtDialogs::question(QWidget* parent, const QString& title, const QString& text,
                         Default byDefault) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(byDefault == Default::Yes ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::message(QWidget* parent, const QString& text, Severity severity) {
    QMessageBox box(iconOf(severity), captionFor(parent), text, QMessageBox::Ok, parent);
    box.exec();
}

QString QtDialogs::openFile(QWidget* parent, const QString& title, const QString& folder,
                            const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString QtDialogs::saveFile(QWidget* parent, const QString& title, const QString& suggested,
                            const QString& filter, const QString& defaultSuffix) {
    QFileDialog dialog(parent, title, suggested, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!suggested.isEmpty())
        dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::folder(QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(
        parent, title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}
