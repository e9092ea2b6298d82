/*
 * Connects the buttons of the program tab to the program store in the shared sample buffer and to
 * the instrument. It also serves as the transfer's view for the packet count and the progress bar.
 * Reads and writes go through the ProgramTransfer member, built on the window's Modbus link,
 * buffer and device address. Opening and saving files use ProgramTransfer's static functions on
 * the same buffer. Each action ends in finish, which logs the outcome's lines and shows its
 * message-box text if it has any. showStore redraws the program count and the listing from the
 * buffer.
 */
#include "ProgramsPanel.h"

#include "AppObjects.h"
#include "Dialogs.h"
#include "StatusLog.h"
#include "WindowJournal.h"
#include "ui_RgForm.h"

#include <QPlainTextEdit>
#include <QStatusBar>

namespace {

// The filter is shared by the open and save dialogs.
const QString BinaryFilter = QStringLiteral("Binary files (*.bin)");

} // namespace

ProgramsPanel::ProgramsPanel(const WindowContext& context)
    : c_(context), transfer_(context.objects.modbus, context.objects.buffer,
                             context.objects.DeviceAddress, *this) {
    Ui::TRgForm& ui = c_.ui;
    // With the window as the context object, each connection ends when the window is destroyed.
    QObject::connect(ui.ButtonReadPrg, &QPushButton::clicked, c_.host.window(),
                     [this] { ReadPrograms(); });
    QObject::connect(ui.ButtonWritePrg, &QPushButton::clicked, c_.host.window(),
                     [this] { WritePrograms(); });
    QObject::connect(ui.ButtonOpenPrg, &QPushButton::clicked, c_.host.window(),
                     [this] { OpenProgramFile(); });
    QObject::connect(ui.ButtonClosePrg, &QPushButton::clicked, c_.host.window(),
                     [this] { SaveProgramFile(); });
    QObject::connect(ui.BitBtn15, &QPushButton::clicked, c_.host.window(),
                     [this] { ChooseProgramFolder(); });
    QObject::connect(ui.Button1_Clear, &QPushButton::clicked, c_.host.window(),
                     [this] { Button1_ClearClick(); });
    ui.Prog_Edit->setFont(MessageLogFont()); // the listing's columns line up
}

void ProgramsPanel::ReadPrograms() {
    if (c_.host.lineTaken())
        return;
    // The listing is redrawn whatever the outcome, so it shows whatever the buffer holds after a
    // partial or failed read.
    const ProgramOutcome outcome = transfer_.read();
    showStore();
    finish(outcome);
}

void ProgramsPanel::WritePrograms() {
    if (c_.host.lineTaken())
        return;
    const ProgramOutcome outcome = transfer_.write();
    // The write is journaled with the buffer's program fields and the outcome before finish logs
    // the outcome's lines.
    journalWindowWrite(c_.objects, c_.status, QStringLiteral("Запись программ"),
                       journalProgramFields(c_.objects.buffer), journalProgramResult(outcome));
    finish(outcome);
}

void ProgramsPanel::OpenProgramFile() {
    const QString path =
        c_.dialogs.openFile(c_.host.window(), QString(), c_.objects.folders.program, BinaryFilter);
    if (path.isEmpty())
        return; // cancelled: the store and the listing stay as they are
    const ProgramOutcome outcome = ProgramTransfer::openFile(c_.objects.buffer, path);
    // A failed open leaves the listing as it was.
    if (outcome.ok())
        showStore();
    finish(outcome);
}

void ProgramsPanel::SaveProgramFile() {
    SampleBuffer& buffer = c_.objects.buffer;
    // With nothing to save, no dialog is opened. saveFile is called with an empty path only to
    // obtain its outcome for finish.
    if (buffer.CountPrograms() == 0) {
        finish(ProgramTransfer::saveFile(buffer, QString())); // "Буфер программ пуст!"
        return;
    }
    const QString path = c_.dialogs.saveFile(
        c_.host.window(), QString(), c_.objects.folders.program + QStringLiteral("Prog000.bin"),
        BinaryFilter, QStringLiteral("bin"));
    if (path.isEmpty())
        return; // cancelled: no file is touched
    QString reason;
    // saveFile may report a reason apart from the outcome. It is logged before the outcome's own
    // lines.
    const ProgramOutcome outcome = ProgramTransfer::saveFile(buffer, path, &reason);
    if (!reason.isEmpty())
        c_.status.MessageLog(reason);
    finish(outcome);
}

void ProgramsPanel::ChooseProgramFolder() {
    QString& folder = c_.objects.folders.program;
    const QString picked =
        c_.dialogs.folder(c_.host.window(), QStringLiteral("Выбор рабочего каталога"), folder);
    // The helper's result, not the raw pick, becomes the folder that is stored and shown.
    folder = programFolderFromDialog(folder, picked);
    c_.ui.Dir_Prog->setText(folder);
}

void ProgramsPanel::Button1_ClearClick() {
    const QString notice = c_.objects.buffer.ClearProgramsWithNotice();
    c_.ui.Prog_Edit->clear();
    // The count label is reset by hand, since the listing is cleared without calling showStore.
    c_.ui.NProg->setText(QStringLiteral("0"));
    c_.status.MessageLog(notice);
}

void ProgramsPanel::packetCounter(int count) {
    // Status panel 3 carries the running packet count, for example "npac=12".
    c_.status.setPanel(3, QStringLiteral("npac=%1").arg(count));
    // The transfer runs on this thread: show each packet before the next request blocks.
    c_.ui.StatusProg->repaint();
}

void ProgramsPanel::progress(int percent) {
    c_.ui.ReadM->setValue(percent);
}

void ProgramsPanel::showStore() {
    SampleBuffer& buffer = c_.objects.buffer;
    c_.ui.NProg->setText(QString::number(buffer.CountPrograms()));
    // Each program entry from ListPrograms is one line of the listing.
    c_.ui.Prog_Edit->setPlainText(buffer.ListPrograms().join(QLatin1Char('\n')));
}

void ProgramsPanel::finish(const ProgramOutcome& outcome) {
    for (const QString& line : outcome.log)
        c_.status.MessageLog(line);
    if (!outcome.messageBox.isEmpty())
        c_.dialogs.message(c_.host.window(), outcome.messageBox);
}
