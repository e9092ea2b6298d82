#include "Commands.h"

#include "Rgmbus.h"

#include <cmath>

namespace {

constexpr uint8_t Logged = MbLogSent | MbLogReply;

// The instrument keeps its month as 1..12 in d4, both ways. (Adding one when reading would
// show December as month 13.)
constexpr int MonthOnWire(int month) {
    return month;
}
constexpr int MonthFromWire(int d4) {
    return d4;
}

} // namespace

ClockBlock encodeClock(const QDateTime& when) {
    const QDate date = when.date();
    const QTime time = when.time();
    return {static_cast<uint8_t>(time.second()),
            0,
            static_cast<uint8_t>(time.hour()),
            static_cast<uint8_t>(time.minute()),
            static_cast<uint8_t>(MonthOnWire(date.month())),
            static_cast<uint8_t>(date.day()),
            static_cast<uint8_t>(date.year() / 100),
            static_cast<uint8_t>(date.year() % 100)};
}

std::optional<QDateTime> decodeClock(const uint8_t* d) {
    const QDate date(d[6] * 100 + d[7], MonthFromWire(d[4]), d[5]);
    // QTime takes milliseconds up to 999; the instrument's byte cannot exceed 255.
    const QTime time(d[2], d[3], d[0], d[1]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

std::array<uint16_t, 4> clockWords(const ClockBlock& b) {
    return {uint16_t(b[0] << 8 | b[1]), uint16_t(b[2] << 8 | b[3]), uint16_t(b[4] << 8 | b[5]),
            uint16_t(b[6] << 8 | b[7])};
}

std::optional<QDateTime> readClock(Modbus& mb, uint8_t address, uint16_t reg, uint8_t& result) {
    result = mb.MbReadRegs(address, reg, 4, Logged);
    if (result != 0)
        return std::nullopt;
    return decodeClock(mb.reply() + 3);
}

uint8_t writeClock(Modbus& mb, uint8_t address, uint16_t reg, const QDateTime& when) {
    const std::array<uint16_t, 4> words = clockWords(encodeClock(when));
    return mb.MbWriteRegs(address, reg, 4, words.data(), Logged);
}

std::optional<uint32_t> readLong(Modbus& mb, uint8_t address, uint16_t reg, uint16_t count,
                                 uint8_t& result) {
    result = mb.MbReadRegs(address, reg, count, Logged);
    if (result != 0)
        return std::nullopt;
    const uint8_t* d = mb.reply() + 3;
    return uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
}

std::optional<uint16_t> parseRegisterValue(const QString& text, const QLocale& locale) {
    bool ok = false;
    // A single-precision number, as the instrument's tools take it: beyond its range is no number.
    const float value = locale.toFloat(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    double low = std::fmod(std::trunc(double(value)), 65536.0);
    if (low < 0)
        low += 65536.0;
    return static_cast<uint16_t>(low);
}

uint8_t ArchiveControl::writeState() {
    return mb_.MbWriteZad(address_, ArchiveProcessRegister, ArchiveState, Logged);
}

void ArchiveControl::stateRead(uint16_t value) {
    ArchiveState = value != 0 ? Running : Stopped;
    view_.showArchiveRunning(ArchiveState == Running);
}

bool ArchiveControl::StartStop() {
    ArchiveState = ArchiveState == Running ? Stopped : Running;
    view_.showArchiveRunning(ArchiveState == Running);
    view_.refreshCurrentPanel();
    const uint8_t result = writeState();
    if (result != 0) {
        view_.showErrorCode(result);
        return false;
    }
    return true;
}

void ArchiveControl::ArchiveDelete() {
    view_.setPanelsEnabled(false);
    ArchiveState = Stopped;
    view_.showArchiveRunning(false);
    view_.refreshCurrentPanel();
    const uint8_t result = writeState();
    if (result != 0)
        view_.showErrorCode(result);
    DelayMode = SettleBeforeDelete;
    DelayCount = SettleTicks;
    view_.startDelayTimer(DelayIntervalMs);
    view_.ShowStatus(QStringLiteral("Архив остановлен."));
    view_.ShowStatus(QStringLiteral("Ждите завершения удаления!!!"));
}

bool ArchiveControl::PauseArchiveForWrite() {
    if (ArchiveState != Running)
        return true;
    if (!view_.question(QStringLiteral("Подтвердите"), QStringLiteral("Останавливать архив?"))) {
        view_.ShowStatus(QStringLiteral("Конфмгурация не записана."));
        return false;
    }
    view_.showArchiveRunning(false);
    ArchiveState = Stopped;
    writeState(); // the pause goes ahead whatever the instrument answered
    ArchiveState = PausedForWrite;
    view_.ShowStatus(QStringLiteral("Архив остановлен."));
    return true;
}

void ArchiveControl::ResumeArchiveLater() {
    DelayMode = Resume;
    view_.startDelayTimer(DelayIntervalMs);
}

void ArchiveControl::requestConfigWrite(bool deleteFirst) {
    if (deleteFirst) {
        ArchiveDelete();
        PendingConfigWrite = WritePending;
        return;
    }
    view_.runPendingWrite();
}

void ArchiveControl::tick() {
    const uint8_t mode = DelayMode & 0x0F;
    const bool usesLine = (mode == Resume && ArchiveState == PausedForWrite) ||
                          (mode == SettleBeforeDelete && DelayCount <= 1) ||
                          (mode == Deleting && DelayCount <= 1 && PendingConfigWrite != 0);
    if (usesLine && view_.lineTaken())
        return;
    switch (mode) {
    case Resume:
        if (ArchiveState == PausedForWrite) {
            view_.showArchiveRunning(true);
            ArchiveState = Running;
            view_.ShowStatus(QStringLiteral("Архив продолжен."));
            writeState();
            view_.refreshCurrentPanel();
        }
        DelayMode = Idle;
        view_.stopDelayTimer();
        break;
    case SettleBeforeDelete:
        if (--DelayCount <= 0) {
            DelayCount = DeleteTicks;
            DelayMode = Deleting;
            view_.progress(100);
            mb_.MbWriteZad(address_, ArchiveDeleteRegister, 1, Logged);
        }
        break;
    case Deleting:
        --DelayCount;
        view_.progress(DelayCount);
        if (DelayCount <= 0) {
            view_.setPanelsEnabled(true);
            DelayMode = Idle;
            view_.stopDelayTimer();
            view_.ShowStatus(QStringLiteral("Удаление завершено."));
            const bool pending = PendingConfigWrite == WritePending;
            PendingConfigWrite = 0;
            if (pending)
                view_.runPendingWrite();
        }
        break;
    default:
        view_.stopDelayTimer();
        break;
    }
}
