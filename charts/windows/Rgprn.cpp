/*
 * Implements the print settings dialog, whose five line edits hold the page margins and text
 * offsets. On the first show, the fields are filled from a layout file: either the file the user
 * chose or the layout file in settingsFolder. The outcome of reading that file goes to mainLog.
 * The "Шрифт" and "Печать" buttons only call the callbacks the owner sets.
 */
#include "Rgprn.h"

#include "ui_Rgprn.h"

#include "Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

TGraf::TGraf(Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TGraf>()), dialogs_(dialogs) {
    ui->setupUi(this);
    // Closing this dialog, even when it is the last window shown, does not by itself end the
    // application.
    setAttribute(Qt::WA_QuitOnClose, false);
    settingsFolder = QCoreApplication::applicationDirPath();
    // The fields start from a default PrintLayout, so printLayout() has numbers to read before any
    // file has been read.
    setPrintLayout(PrintLayout{});
    connect(ui->ExitBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->TextPathBtn, &QPushButton::clicked, this, &TGraf::TextPathBtnClick);
    connect(ui->FontBtn, &QPushButton::clicked, this, [this] {
        if (chooseFont)
            chooseFont();
    });
    connect(ui->PrintBtn, &QPushButton::clicked, this, [this] {
        if (print)
            print();
        // The dialog closes after "Печать" even when no print callback is set.
        close();
    });
}

TGraf::~TGraf() = default;

void TGraf::showEvent(QShowEvent* event) {
    LoadPrintSettings();
    QDialog::showEvent(event);
}

void TGraf::LoadPrintSettings() {
    // Only the first show reads a file. Later shows keep whatever the user typed into the fields.
    if (loaded_)
        return;
    loaded_ = true;
    ReadSettingsFile(chosenFile.isEmpty() ? QDir(settingsFolder).filePath(LayoutFileName())
                                          : chosenFile);
}

void TGraf::ReadSettingsFile(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    ui->TextPathEdit->setText(shown);
    ui->TextPathEdit->setToolTip(shown);
    // The fields' current layout is passed along with the path. Whatever layout comes back
    // replaces the fields.
    const LayoutFileResult r = ReadLayoutFile(path, printLayout());
    setPrintLayout(r.layout);
    if (mainLog)
        mainLog(r.logLine);
}

void TGraf::TextPathBtnClick() {
    // The file dialog opens in the folder of the path currently shown in TextPathEdit.
    const QString folder = QFileInfo(ui->TextPathEdit->text()).absolutePath();
    QString path = dialogs_.openFile(this, QString(), folder, QStringLiteral("Text files (*.txt)"));
    if (path.isEmpty())
        return;
    // A name chosen without a suffix, such as "layout", becomes "layout.txt".
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    loaded_ = true; // a chosen file is not replaced by the program's own one later
    chosenFile = path;
    ReadSettingsFile(path);
}

PrintLayout TGraf::printLayout() const {
    // A field that is not a number gives 0 from toInt. Trimming lets " 15 " still count as 15.
    const auto number = [](const QLineEdit* edit) { return edit->text().trimmed().toInt(); };
    PrintLayout l;
    l.marginLeft = number(ui->Margin_Left);
    l.marginTop = number(ui->Margin_Top);
    l.marginBottom = number(ui->Margin_Bot);
    l.textLeft = number(ui->Text_Left);
    l.textTop = number(ui->Text_Top);
    return l;
}

void TGraf::setPrintLayout(const PrintLayout& l) {
    ui->Margin_Left->setText(QString::number(l.marginLeft));
    ui->Margin_Top->setText(QString::number(l.marginTop));
    ui->Margin_Bot->setText(QString::number(l.marginBottom));
    ui->Text_Left->setText(QString::number(l.textLeft));
    ui->Text_Top->setText(QString::number(l.textTop));
}
