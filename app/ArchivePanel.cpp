/*
 * Connects the archive buttons to the ArchiveControl sequencer and serves as that sequencer's
 * ArchiveView. Clicks start, stop or delete the archive, and the DelayCMD timer then carries each
 * command through its steps. The callbacks give the sequencer the window's status line, the
 * Start/Stop button, the panels, the progress bar and the timer. Each action checks first whether
 * another run holds the line.
 */
#include "ArchivePanel.h"

#include "AppObjects.h"
#include "ConfigWriteJob.h"
#include "Dialogs.h"
#include "Rgmbus.h"
#include "StatusLog.h"
#include "WindowJournal.h"
#include "ui_RgForm.h"

#include <QTimer>

ArchivePanel::ArchivePanel(const WindowContext& context)
    : c_(context), control_(context.objects.modbus, context.objects.DeviceAddress, *this) {
    Ui::TRgForm& ui = c_.ui;
    // Parented to the window, so the window deletes it; the interval set here is only the start
    // value, because startDelayTimer sets its own before each start.
    DelayCMD = new QTimer(c_.host.window());
    DelayCMD->setObjectName(QStringLiteral("DelayCMD"));
    DelayCMD->setInterval(ArchiveControl::DelayIntervalMs);
    QObject::connect(DelayCMD, &QTimer::timeout, c_.host.window(), [this] { DelayCMDTimer(); });
    QObject::connect(ui.StartStop, &QPushButton::clicked, c_.host.window(),
                     [this] { BitBtn8Click(); });
    QObject::connect(ui.ArEnClear, &QCheckBox::clicked, c_.host.window(),
                     [this] { ArEnClearClick(); });
    QObject::connect(ui.ArcClear, &QPushButton::clicked, c_.host.window(),
                     [this] { ArcClearClick(); });
    QObject::connect(ui.BitBtn7, &QPushButton::clicked, c_.host.window(),
                     [this] { BitBtn7Click(); });
    // Stays greyed until ArEnClear is ticked, so deleting always takes two deliberate clicks.
    ui.ArcClear->setEnabled(false);
}

void ArchivePanel::BitBtn8Click() {
    // While another run holds the line nothing is sent; the click has already toggled the button,
    // so it is set back to the state the sequencer knows.
    if (c_.host.lineTaken()) {
        showArchiveRunning(control_.ArchiveState == ArchiveControl::Running);
        return;
    }
    // Read before StartStop so the journal records both the state before the switch and the
    // command's result.
    const bool wasRunning = control_.ArchiveRunning();
    journalArchiveSwitch(c_.objects, c_.status, wasRunning, control_.StartStop());
}

void ArchivePanel::ArEnClearClick() {
    c_.ui.ArcClear->setEnabled(c_.ui.ArEnClear->isChecked());
}

void ArchivePanel::ArcClearClick() {
    // Deletion needs the tick, a free line and a yes to the question, in that order; the question
    // is only asked when the other two hold.
    if (c_.ui.ArEnClear->isChecked() && !c_.host.lineTaken()) {
        if (question(QStringLiteral("Подтверждение"), QStringLiteral("Подтверждаете удаление?")))
            journalArchiveDeletion(c_.objects, c_.status, control_.ArchiveDelete());
    }
    // Reset whatever the outcome, so every deletion starts again from an unticked box.
    c_.ui.ArcClear->setEnabled(false);
    c_.ui.ArEnClear->setChecked(false);
}

void ArchivePanel::DelayCMDTimer() {
    // An exchange is still waiting for its reply: this tick is skipped and the next timeout tries
    // again.
    if (c_.objects.port.line.busy())
        return;
    if (writeJob)
        writeJob->tick();
    else
        control_.tick();
}

void ArchivePanel::BitBtn7Click() {
    // Nothing is sent: the instrument has no autotune command.
    QCheckBox* autoTune = c_.ui.PidAvto;
    if (autoTune->isChecked()) {
        c_.status.MessageLog(QStringLiteral("Старт  автонастройки"));
        autoTune->setChecked(false);
    } else {
        c_.status.MessageLog(QStringLiteral("Взведите флаг!!"));
    }
}

bool ArchivePanel::question(const QString& title, const QString& text) {
    return c_.dialogs.question(c_.host.window(), title, text);
}

void ArchivePanel::ShowStatus(const QString& text) {
    c_.status.ShowStatus(text);
}

void ArchivePanel::showErrorCode(uint8_t result) {
    c_.status.MessageLog(errorCodeLine(result));
}

void ArchivePanel::showArchiveRunning(bool running) {
    c_.ui.StartStop->setChecked(running);
    c_.ui.StartStop->setText(running ? QStringLiteral("Стоп") : QStringLiteral("Старт"));
}

void ArchivePanel::refreshCurrentPanel() {
    if (archiveStateChanged)
        archiveStateChanged();
}

void ArchivePanel::setPanelsEnabled(bool enabled) {
    c_.ui.WorkPanel->setEnabled(enabled);
    c_.ui.CmdPanel->setEnabled(enabled);
}

void ArchivePanel::progress(int percent) {
    c_.ui.ReadM->setValue(percent);
}

// The interval is set before start because each step of the sequence asks for its own delay; start
// on a running timer restarts it with the new interval.
void ArchivePanel::startDelayTimer(int intervalMs) {
    DelayCMD->setInterval(intervalMs);
    DelayCMD->start();
}

void ArchivePanel::stopDelayTimer() {
    DelayCMD->stop();
}

bool ArchivePanel::lineTaken() const {
    return c_.objects.port.line.runClaimed();
}
