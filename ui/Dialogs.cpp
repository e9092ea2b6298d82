#include "Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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

SaveOffer saveOfferFor(const QString& suggested) {
    if (suggested.isEmpty())
        return {};
    const QFileInfo proposal(QDir::fromNativeSeparators(suggested));
    SaveOffer offer{proposal.absolutePath(), proposal.fileName()};
    while (!QFileInfo(offer.folder).isDir()) {
        const QFileInfo missing(offer.folder);
        const QString up = missing.absolutePath();
        if (up == offer.folder)
            break; // the root
        offer.fileName = missing.fileName() + u'/' + offer.fileName;
        offer.folder = up;
    }
    return offer;
}

QString Dialogs::saveFile(QWidget* parent, const QString& title, const QString& suggested,
                          const QString& filter, const QString& defaultSuffix) {
    const SaveOffer offer = saveOfferFor(suggested);
    const QString chosen =
        saveFileIn(parent, title, offer.folder, offer.fileName, filter, defaultSuffix);
    if (chosen.isEmpty() || !offer.fileName.contains(u'/'))
        return chosen;
    // The folder of the proposal is made now that a file goes into it, so that a cancelled
    // dialog leaves no empty folder behind.
    const QString proposed = QFileInfo(QDir(offer.folder).filePath(offer.fileName)).absolutePath();
    if (QFileInfo(QDir::fromNativeSeparators(chosen)).absolutePath() == proposed)
        QDir().mkpath(proposed);
    return chosen;
}

QString QtDialogs::saveFileIn(QWidget* parent, const QString& title, const QString& folder,
                              const QString& fileName, const QString& filter,
                              const QString& defaultSuffix) {
    // Folder and name go in apart: a whole path as the name would be resolved against the
    // folder used last whenever its own folder is missing.
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::folder(QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(
        parent, title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}
