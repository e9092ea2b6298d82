/*
 * Reads and writes single instrument registers over Modbus, choosing the handling by register
 * number. Clock registers use the clock-block read and write. The factory number and the measured
 * value are read as longs. The archive process state is handed to the archive object. Two command
 * registers are refused. Any other register is shown in, or taken from, the value field. A
 * register given as SelectedRegister is resolved to the one chosen in the register list. Failures
 * log the error code. Clock reads and writes keep the drift between the instrument's clock and the
 * PC's time, which the drift label, the journal and reportClockDrift use.
 */
#include "RegisterCommands.h"

#include "AppObjects.h"
#include "Commands.h"
#include "Dialogs.h"
#include "ModbusTestPanel.h"
#include "StatusLog.h"
#include "WindowJournal.h"
#include "ui_RgForm.h"

#include <QDateTime>
#include <QLocale>
#include <QStatusBar>

#include <cmath>

namespace {

// Every request made here logs both the sent frame and the reply.
constexpr uint8_t Logged = MbLogSent | MbLogReply;

} // namespace

RegisterCommands::RegisterCommands(Ui::TRgForm& ui, QWidget* window, AppObjects& objects,
                                   Dialogs& dialogs, StatusLog& status)
    : ui(ui), window_(window), objects_(objects), dialogs_(dialogs), status_(status) {}

uint16_t RegisterCommands::resolve(int reg) const {
    // The register list's index is turned into a register number, so the same handlers serve both
    // the test panel and fixed callers.
    if (reg == SelectedRegister)
        return ModbusTestPanel::registerOfItem(ui.Registr->currentIndex());
    return static_cast<uint16_t>(reg);
}

void RegisterCommands::ShowErrorCode(uint8_t result) {
    status_.MessageLog(errorCodeLine(result));
}

bool RegisterCommands::ReadRegister(int reg) {
    const uint16_t r = resolve(reg);
    Modbus& mb = objects_.modbus;
    const uint8_t address = objects_.DeviceAddress;
    switch (r) {
    case ClockRegister:
    case ClockSyncRegister:
        return readClock(r);
    case 44:
    case ArchiveDeleteRegister:
        return false; // a command register: reading it would mean nothing
    case FactoryNumberRegister: {
        uint8_t result = 0;
        const std::optional<uint32_t> number = readLong(mb, address, r, 4, result);
        if (!number) {
            ShowErrorCode(result);
            return false;
        }
        objects_.buffer.SetInstrumentNumber(*number);
        return true;
    }
    case MeasuredValueRegister: {
        uint8_t result = 0;
        const std::optional<uint32_t> value = readLong(mb, address, r, 2, result);
        if (!value) {
            // A failed measured-value read is reported only through the optional callback, not the
            // error log.
            if (measuredValueFailed)
                measuredValueFailed();
            return false;
        }
        if (measuredValue)
            measuredValue(static_cast<int32_t>(*value));
        return true;
    }
    case ArchiveProcessRegister: {
        const uint8_t result = mb.MbReadRegs(address, r, 1, Logged);
        if (result != 0) {
            ShowErrorCode(result);
            return false;
        }
        if (archive)
            archive->stateRead(uint16_t(mb.reply()[3] << 8 | mb.reply()[4]));
        return true;
    }
    default: {
        const uint8_t result = objects_.modbus.MbReadRegs(objects_.DeviceAddress, r, 1, Logged);
        if (result != 0) {
            ShowErrorCode(result);
            return false;
        }
        const uint8_t* d = objects_.modbus.reply() + 3;
        // Two data bytes form the value, high byte first: 0x01 0x2C shows as 300.
        ui.ZadValue->setText(QString::number(d[0] * 256u + d[1]));
        return true;
    }
    }
}

bool RegisterCommands::WriteRegister(int reg) {
    const uint16_t r = resolve(reg);
    switch (r) {
    case PasswordRegister: {
        // The password is journaled as hidden in both value columns, so its digits never reach the
        // journal.
        const uint8_t result =
            objects_.modbus.MbWriteZad(objects_.DeviceAddress, r, PasswordValue, Logged);
        journalWindowWrite(objects_, status_, QStringLiteral("Установка пароля"),
                           {{QStringLiteral("Пароль"), JournalHiddenValue, JournalHiddenValue}},
                           journalRequestResult(result));
        if (result != 0)
            ShowErrorCode(result);
        return result == 0;
    }
    case ClockRegister:
        return writeClock(r, QDateTime(ui.DatePickerRealT->date(), ui.TimePickerRealT->time()),
                          QStringLiteral("Время установлено"),
                          QStringLiteral("Время не установлено"));
    case ClockSyncRegister:
        return writeClock(r, pcTime(), QStringLiteral("Время синхронизировано"),
                          QStringLiteral("Время не синхронизировано"));
    case 44:
    case ArchiveDeleteRegister:
        return false; // the deletion has its own confirmed sequence; nothing is written here
    default: {
        // A text that does not parse is refused before anything is sent.
        const auto value = parseRegisterValue(ui.ZadValue->text(), QLocale());
        if (!value) {
            dialogs_.message(window_, QStringLiteral("Неверный формат числа"));
            return false;
        }
        const uint8_t result =
            objects_.modbus.MbWriteZad(objects_.DeviceAddress, r, *value, Logged);
        if (result != 0) {
            ShowErrorCode(result);
            return false;
        }
        // After a successful write, the field shows the number as it was sent.
        ui.ZadValue->setText(QString::number(*value));
        return true;
    }
    }
}

QDateTime RegisterCommands::pcTime() const {
    // The clock callback, when set, replaces the system time for drift and synchronization.
    return clock ? clock() : QDateTime::currentDateTime();
}

void RegisterCommands::reportClockDrift() {
    if (!clockDrift_)
        return;
    const QString text = clockDriftText(*clockDrift_);
    // The status line's text goes to the log as well.
    if (*clockDrift_ > ClockDriftWarnS || *clockDrift_ < -ClockDriftWarnS)
        status_.ShowStatus(text);
    else
        status_.MessageLog(text);
}

void RegisterCommands::showClockStatus(const QString& text) {
    status_.setPanel(3, text);
    // Requests block this thread, so the panel is repainted now rather than at the next event loop
    // pass.
    ui.StatusProg->repaint();
}

bool RegisterCommands::readClock(uint16_t reg) {
    uint8_t result = 0;
    const std::optional<QDateTime> when =
        ::readClock(objects_.modbus, objects_.DeviceAddress, reg, result);
    if (result != 0) {
        // Not the "Время считано" of an earlier read beside pickers that were not read.
        showClockStatus(QStringLiteral("Время не считано"));
        ShowErrorCode(result);
        return false;
    }
    if (!when) {
        // A date or time outside the calendar cannot be shown; the pickers keep theirs.
        const uint8_t* d = objects_.modbus.reply() + 3;
        // The raw bytes of the block are printed, so the rejected values can be seen.
        status_.ShowStatus(QString::asprintf("Неверные дата и время прибора: %02d.%02d.%02d%02d "
                                             "%02d:%02d:%02d",
                                             d[5], d[4], d[6], d[7], d[2], d[3], d[0]));
        return false;
    }
    ui.DatePickerRealT->setDate(when->date());
    ui.TimePickerRealT->setTime(when->time());
    clockDrift_ = clockDriftSeconds(*when, pcTime());
    // %+lld always shows the sign: 5 prints "+5 с" and -3 prints "-3 с".
    ui.ClockDrift->setText(QString::asprintf("%+lld с", static_cast<long long>(*clockDrift_)));
    showClockStatus(QStringLiteral("Время считано"));
    return true;
}

bool RegisterCommands::writeClock(uint16_t reg, const QDateTime& when, const QString& done,
                                  const QString& failed) {
    // The journal entry below is written whether or not the write succeeds.
    const uint8_t result = ::writeClock(objects_.modbus, objects_.DeviceAddress, reg, when);
    // The time replaced: the PC's now moved by the drift of the last read, when there was one.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    journalWindowWrite(objects_, status_,
                       reg == ClockSyncRegister ? QStringLiteral("Синхронизация часов")
                                                : QStringLiteral("Установка часов"),
                       {{QStringLiteral("Часы"),
                         clockDrift_ ? pcTime().addSecs(*clockDrift_).toString(format) : QString(),
                         when.toString(format)}},
                       journalRequestResult(result));
    if (result != 0) {
        showClockStatus(failed);
        ShowErrorCode(result);
        return false;
    }
    // The pickers show what the instrument's clock was set to (the block has no milliseconds).
    const QTime time = when.time();
    // The drift is measured against the time just sent, so a synchronization leaves it near zero.
    clockDrift_ = clockDriftSeconds(when, pcTime());
    ui.ClockDrift->setText(QString::asprintf("%+lld с", static_cast<long long>(*clockDrift_)));
    ui.DatePickerRealT->setDate(when.date());
    ui.TimePickerRealT->setTime(QTime(time.hour(), time.minute(), time.second()));
    showClockStatus(done);
    return true;
}

std::optional<uint16_t> RegisterCommands::parseRegisterValue(const QString& text,
                                                             const QLocale& locale) {
    // The member only forwards to the free function with the same name and arguments.
    return ::parseRegisterValue(text, locale);
}
