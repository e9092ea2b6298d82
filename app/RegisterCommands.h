// Single-register reads and writes of the main window, dispatched by register number.
// Registers with a meaning of their own (clock, password, factory number, measured value,
// archive process) get their own cases here; every other register goes through ZadValue.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class ArchiveControl;
struct AppObjects;
class Dialogs;
class QDateTime;
class QLocale;
class QWidget;
class StatusLog;
namespace Ui {
class TRgForm;
}

class RegisterCommands {
public:
    // Stands for the register selected in the service panel's Registr.
    static constexpr int SelectedRegister = 200;

    RegisterCommands(Ui::TRgForm& ui, QWidget* window, AppObjects& objects, Dialogs& dialogs,
                     StatusLog& status);

    bool ReadRegister(int reg);
    // True when the instrument took the write; false when nothing was written (a failure,
    // which is reported, or a register that is not written here).
    bool WriteRegister(int reg);
    // The log line "Код ошибки: %6s" for a request result.
    void ShowErrorCode(uint8_t result);

    // Register 60 goes to the archive control; 57 to the measured-value display.
    ArchiveControl* archive = nullptr;
    std::function<void(int32_t thousandths)> measuredValue;
    std::function<void()> measuredValueFailed;
    // The PC's date and time that a clock synchronisation writes; the system clock when empty.
    std::function<QDateTime()> clock;
    // Service password taken from the password field; written to register 22.
    uint16_t PasswordValue = 0;

    // The instrument's clock minus the PC's, in seconds, as of the last clock read; none
    // before one succeeded.
    std::optional<int64_t> clockDrift() const { return clockDrift_; }
    // Logs the drift of the last clock read ("Часы прибора: %+d с от часов ПК") and puts it
    // on the status line too when it is beyond ClockDriftWarnS.
    void reportClockDrift();

    // A number in the user's notation, truncated toward zero and taken modulo 2^16;
    // nothing when the text is not a finite number.
    static std::optional<uint16_t> parseRegisterValue(const QString& text, const QLocale& locale);

private:
    uint16_t resolve(int reg) const;
    bool readClock(uint16_t reg);
    bool writeClock(uint16_t reg, const QDateTime& when, const QString& done,
                    const QString& failed);
    void showClockStatus(const QString& text);
    QDateTime pcTime() const;

    Ui::TRgForm& ui;
    QWidget* window_;
    AppObjects& objects_;
    Dialogs& dialogs_;
    StatusLog& status_;
    std::optional<int64_t> clockDrift_;
};
