#include "Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QWidget>

namespace {

// Message boxes carry the caption of the window they belong to, as the program has no
// separate application title. The title's placeholder for the unsaved-edits mark is no part
// of it.
QString captionFor(QWidget* parent) {
    return parent ? parent->window()->windowTitle().remove(QStringLiteral("[*]")) : QString();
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

// "840 байт", "2,93 КБ": Qt's size texts keep their English units.
QString sizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 байт").arg(bytes);
    static const char* const units[] = {"КБ", "МБ", "ГБ", "ТБ"};
    double value = double(bytes) / 1024;
    int unit = 0;
    for (; value >= 1024 && unit < 3; ++unit)
        value /= 1024;
    return QLocale().toString(value, 'f', 2) + u' ' + QString::fromUtf8(units[unit]);
}

// The detail columns of the file dialogs in the default locale, which the program sets to
// Russian: Qt's file model writes sizes and dates in the machine's locale ("2.9 KiB", "13 Dec")
// and kinds untranslated ("Folder").
class LocaleFileDetails final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
        case 1: // size; none for a folder
            return info.isDir() ? QString() : sizeText(info.size());
        case 2: // kind
            if (info.isDir())
                return QStringLiteral("Папка");
            return info.suffix().isEmpty() ? QStringLiteral("Файл")
                                           : QStringLiteral("Файл ") + info.suffix();
        default: // modified
            return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        }
    }
};

// Qt's own dialog, never the desktop's, with the detail columns above.
void prepare(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new LocaleFileDetails(&dialog));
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
    QFileDialog dialog(parent, title, folder, filter);
    prepare(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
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
    prepare(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::folder(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog dialog(parent, title, start);
    prepare(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
