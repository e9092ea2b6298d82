/*
 * Connects the main window's read, write, factory-settings, packet and service file commands to a
 * ConfigTransfer, used for reads and dumps, and a ConfigWriteJob, used for writes. It serves as
 * the view and host of both: it logs, shows progress, asks questions and handles the end of a
 * write. Each command that talks to the instrument returns at once while the line is taken. Each
 * write is opened in the journal before its job starts and closed in writeEnded, which also
 * refreshes the archive panel. A read that would replace unsaved edits asks first.
 */
#include "TransferCommands.h"

#include "AppObjects.h"
#include "ArchivePanel.h"
#include "Dialogs.h"
#include "StatusLog.h"
#include "ui_RgForm.h"

#include "Rgmbus.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QStatusBar>

#include <cstring>

namespace {

const QString BinaryFilter = QStringLiteral("Binary files (*.bin)");
const QString TextFilter = QStringLiteral("Text files (*.txt)");

} // namespace

// Both jobs get this object as their view and host, so their logging, progress and questions come
// back to the methods below.
TransferCommands::TransferCommands(const WindowContext& context, ArchivePanel& archive)
    : c_(context), archive_(archive), transfer_(context.objects.modbus, context.objects.device,
                                                context.objects.DeviceAddress, *this),
      writeJob_(context.objects.modbus, context.objects.device, context.objects.DeviceAddress,
                archive.control(), *this) {
    Ui::TRgForm& ui = c_.ui;
    QObject::connect(ui.Read, &QPushButton::clicked, c_.host.window(), [this] { ReadClick(); });
    QObject::connect(ui.Write, &QPushButton::clicked, c_.host.window(), [this] { WriteClick(); });
    QObject::connect(ui.Source, &QPushButton::clicked, c_.host.window(), [this] { SourceClick(); });
    QObject::connect(ui.BitBtn5, &QPushButton::clicked, c_.host.window(),
                     [this] { BitBtn5Click(); });
    QObject::connect(ui.BitBtn9, &QPushButton::clicked, c_.host.window(),
                     [this] { BitBtn9Click(); });
    QObject::connect(ui.SaveAsTxt, &QAction::triggered, c_.host.window(),
                     [this] { SaveAsTxtClick(); });
    QObject::connect(ui.LoadTune1, &QAction::triggered, c_.host.window(),
                     [this] { LoadTune1Click(); });
    QObject::connect(ui.SaveTuneAs1, &QAction::triggered, c_.host.window(),
                     [this] { SaveTuneAs1Click(); });
    // The archive panel is given the write job, whose archive control it supplied just above.
    archive_.writeJob = &writeJob_;
}

bool TransferCommands::unsavedEdits() const {
    const RgDevice& device = c_.objects.device;
    // A copy, so that overwriting the address byte below leaves the real edit image untouched.
    ParamImage edited = device.editImage;
    // The address byte follows the address field, which names the instrument to talk to
    // rather than an edit of its configuration.
    edited.setU8(Field::DevAdr, device.deviceImage.u8(Field::DevAdr));
    // The whole image is compared byte by byte; a difference in any byte other than the address
    // counts as an unsaved edit.
    return std::memcmp(edited.data(), device.deviceImage.data(), ImageSize) != 0;
}

bool TransferCommands::confirmOverwritingEdits() {
    if (!unsavedEdits())
        return true;
    return c_.dialogs.question(
        c_.host.window(), QStringLiteral("Подтвердите"),
        QStringLiteral("Есть несохранённые изменения. Прочитать конфигурацию из прибора?"));
}

bool TransferCommands::readConfiguration() {
    // With no edits, or with the user's consent, the plain read replaces the edit image as well.
    if (confirmOverwritingEdits())
        return transfer_.readConfiguration();
    // The instrument's image is still needed to write the edits to it later.
    if (!transfer_.readConfiguration(ConfigTransfer::KeepEdits))
        return false;
    log(QStringLiteral("Несохранённые изменения оставлены в окне."));
    return true;
}

void TransferCommands::ReadClick() {
    if (c_.host.lineTaken())
        return;
    if (!confirmOverwritingEdits()) {
        log(QStringLiteral("Конфигурация не прочитана: изменения оставлены."));
        return;
    }
    // Optional: when unset, only the configuration is read.
    if (readInstrumentState)
        readInstrumentState();
    transfer_.readConfiguration();
}

void TransferCommands::WriteClick() {
    if (c_.host.lineTaken())
        return;
    if (!c_.dialogs.question(c_.host.window(), QStringLiteral("Подтвердите"),
                             QStringLiteral("Запись новой кофигурации")))
        return;
    // The journal entry is opened before the job starts, so the end recorded in writeEnded always
    // has its beginning.
    journal_.begin(WriteKind::Configuration, c_.objects);
    writeJob_.startConfiguration();
}

void TransferCommands::SourceClick() {
    if (c_.host.lineTaken())
        return;
    if (c_.dialogs.question(c_.host.window(), QStringLiteral("Подтвердите"),
                            QStringLiteral("Записать заводские установки"))) {
        journal_.begin(WriteKind::Factory, c_.objects);
        // The factory write needs no file; only the calibration write below is given one.
        writeJob_.start(WriteKind::Factory);
    }
}

void TransferCommands::SaveAsTxtClick() {
    const QString path = c_.dialogs.saveFile(c_.host.window(), QString(), QString(), TextFilter,
                                             QStringLiteral("txt"));
    if (path.isEmpty())
        return; // cancelled: nothing to write, nothing to report
    transfer_.saveTextDump(path);
}

void TransferCommands::LoadTune1Click() {
    if (c_.host.lineTaken())
        return;
    // The file is chosen before the archive is touched, so a cancelled choice changes nothing.
    const QString path = c_.dialogs.openFile(c_.host.window(), QString(), QString(), BinaryFilter);
    if (path.isEmpty())
        return;
    journal_.begin(WriteKind::Calibration, c_.objects);
    writeJob_.start(WriteKind::Calibration, path);
}

void TransferCommands::SaveTuneAs1Click() {
    const QString path = c_.dialogs.saveFile(c_.host.window(), QString(), QString(), BinaryFilter,
                                             QStringLiteral("bin"));
    if (path.isEmpty())
        return;
    transfer_.saveBinary(path);
}

void TransferCommands::BitBtn5Click() {
    if (c_.host.lineTaken())
        return;
    // A non-zero result is an error code, which is logged as a line of text; zero logs nothing.
    if (const uint8_t result = transfer_.PackRd())
        log(errorCodeLine(result));
}

void TransferCommands::BitBtn9Click() {
    if (c_.host.lineTaken())
        return;
    if (const uint8_t result = transfer_.PackWr())
        log(errorCodeLine(result));
}

void TransferCommands::log(const QString& text) {
    c_.status.MessageLog(text);
}

void TransferCommands::progress(int percent) {
    // The bar is set and repainted at once, because the transfer keeps this thread busy and queued
    // paints would show only at the end.
    c_.ui.ReadM->setValue(percent);
    // Transfers run on this thread: show how far they got before the next request blocks.
    c_.ui.ReadM->repaint();
    c_.ui.StatusProg->repaint();
}

void TransferCommands::messageBox(const QString& text) {
    c_.dialogs.message(c_.host.window(), text);
}

bool TransferCommands::confirm(ConfigWriteQuestion question) {
    return c_.dialogs.question(c_.host.window(), QStringLiteral("Подтвердите"),
                               ConfigWriteQuestionText(question));
}

void TransferCommands::archiveVolumeKept(uint8_t volume) {
    c_.ui.aVlm->setText(QString::number(volume));
}

void TransferCommands::writeEnded() {
    // The journal records the job's outcome first; the archive panel then shows the state that the
    // write left.
    journal_.end(writeJob_.outcome(), c_.objects, c_.status);
    archive_.refreshCurrentPanel();
}

int TransferCommands::outputModeIndex() const {
    // The index of the analogue-output mode selector, -1 when nothing is selected.
    return c_.ui.AnMd->currentIndex();
}
