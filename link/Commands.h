// Single-register instrument commands that are more than a register write: the clock block,
// and the archive process with its pause around configuration writes and its timed deletion.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class Modbus;

inline constexpr uint16_t PasswordRegister = 22;
inline constexpr uint16_t ClockRegister = 40;
inline constexpr uint16_t ClockSyncRegister = 42;
inline constexpr uint16_t ArchiveDeleteRegister = 45;
inline constexpr uint16_t FactoryNumberRegister = 55;
inline constexpr uint16_t MeasuredValueRegister = 57;
inline constexpr uint16_t ArchiveProcessRegister = 60;

// The eight data bytes of the clock registers: seconds, milliseconds, hours, minutes, month,
// day, year / 100, year % 100.
using ClockBlock = std::array<uint8_t, 8>;

ClockBlock encodeClock(const QDateTime& when);
// Nothing when the bytes name no real date and time (day 0, hour 24, month 13...).
std::optional<QDateTime> decodeClock(const uint8_t* d);

// Four register words of a clock block, high byte first as they go on the wire.
std::array<uint16_t, 4> clockWords(const ClockBlock& block);

// Reads the clock block at `reg` (40 or 42). `result` gets the request's result byte; the
// time is empty when the request failed or the bytes name no real date and time.
std::optional<QDateTime> readClock(Modbus& mb, uint8_t address, uint16_t reg, uint8_t& result);
// Writes `when` (milliseconds dropped) as a clock block at `reg`; the request's result.
uint8_t writeClock(Modbus& mb, uint8_t address, uint16_t reg, const QDateTime& when);
// The instrument's clock minus the PC's, in whole seconds (the PC's milliseconds dropped, as
// the instrument has none). Both are taken as civil times: the instrument knows no time zone,
// so the PC's change to or from summer time is not counted as drift.
int64_t clockDriftSeconds(const QDateTime& instrument, const QDateTime& pc);
// The log line about the drift: "Часы прибора: %+d с от часов ПК".
QString clockDriftText(int64_t driftS);
// A drift beyond this many seconds either way also goes to the status line.
inline constexpr int64_t ClockDriftWarnS = 60;

// Reads the 32-bit value of two (or more) registers at `reg`, high word first.
std::optional<uint32_t> readLong(Modbus& mb, uint8_t address, uint16_t reg, uint16_t count,
                                 uint8_t& result);

// A register value typed by the user: a number in the user's notation, truncated toward zero
// and taken modulo 2^16; nothing when the text is not a finite number.
std::optional<uint16_t> parseRegisterValue(const QString& text, const QLocale& locale);

// What the archive commands ask of the window.
class ArchiveView {
public:
    virtual ~ArchiveView() = default;
    virtual void ShowStatus(const QString&) {}
    virtual void showErrorCode(uint8_t) {}
    // StartStop's caption ("Стоп" while running) and pressed state.
    virtual void showArchiveRunning(bool) {}
    // The fixed-current panel follows the archive state.
    virtual void refreshCurrentPanel() {}
    // WorkPanel and CmdPanel during a deletion.
    virtual void setPanelsEnabled(bool) {}
    virtual void progress(int) {}
    virtual void startDelayTimer(int /*intervalMs*/) {}
    virtual void stopDelayTimer() {}
    // Another thread owns the serial line for a while (an archive download): a tick that
    // would use the line waits for a later tick.
    virtual bool lineTaken() const { return false; }
};

class ArchiveControl {
public:
    enum State : uint16_t { Stopped = 0, Running = 1, PausedForWrite = 2 };
    enum Mode : uint8_t { Idle = 0, Resume = 1, SettleBeforeDelete = 2, Deleting = 4 };
    static constexpr int DelayIntervalMs = 500;
    static constexpr int SettleTicks = 4;
    static constexpr int DeleteTicks = 100;
    // PendingConfigWrite: a write waits for the deletion; the deletion has ended and the
    // write is due now.
    static constexpr uint8_t WritePending = 3;
    static constexpr uint8_t WriteDue = 5;

    ArchiveControl(Modbus& modbus, const uint8_t& deviceAddress, ArchiveView& view)
        : mb_(modbus), address_(deviceAddress), view_(view) {}

    // Register 60 as read from the instrument.
    void stateRead(uint16_t value);
    // StartStop (BitBtn8Click): toggles the process; false when the instrument did not take
    // the write, which then changes neither the state nor the button.
    bool StartStop();
    // Stops the archive and starts the timed deletion; false, with nothing started, when the
    // instrument did not take the stop. A deletion command it refuses later ends the wait.
    bool ArchiveDelete();
    // Stops a running archive for a write once `confirmStop` agrees. False when it does not
    // or the instrument does not take the stop.
    bool PauseArchiveForWrite(const std::function<bool()>& confirmStop);
    void ResumeArchiveLater();
    // The deletion a configuration write with a new archive volume waits for: the write is
    // left pending and becomes due (WriteDue) on the tick that ends the deletion. False when
    // the deletion could not start, and nothing is written then.
    bool deleteBeforeWrite();
    // One tick of the DelayCMD sequencer.
    void tick();

    bool ArchiveRunning() const { return ArchiveState != Stopped; }

    uint16_t ArchiveState = Stopped;
    uint8_t DelayMode = Idle;
    int8_t DelayCount = 0;
    uint8_t PendingConfigWrite = 0;

private:
    uint8_t writeState(uint16_t value);
    void abandonPendingWrite();

    Modbus& mb_;
    const uint8_t& address_;
    ArchiveView& view_;
};
