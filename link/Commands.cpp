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

int64_t clockDriftSeconds(const QDateTime& instrument, const QDateTime& pc) {
    const QTime p = pc.time();
    const QDateTime a(instrument.date(), instrument.time(), Qt::UTC);
    const QDateTime b(pc.date(), QTime(p.hour(), p.minute(), p.second()), Qt::UTC);
    return a.toSecsSinceEpoch() - b.toSecsSinceEpoch();
}

QString clockDriftText(int64_t driftS) {
    return QString::asprintf("Часы прибора: %+lld с от часов ПК", static_cast<long long>(driftS));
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

uint8_t ArchiveControl::writeState(uint16_t value) {
    return mb_.MbWriteZad(address_, ArchiveProcessRegister, value, Logged);
}

void ArchiveControl::abandonPendingWrite() {
    if (PendingConfigWrite == WritePending)
        view_.ShowStatus(QStringLiteral("Конфмгурация не записана."));
    PendingConfigWrite = 0;
}

void ArchiveControl::stateRead(uint16_t value) {
    ArchiveState = value != 0 ? Running : Stopped;
    view_.showArchiveRunning(ArchiveState == Running);
}

bool ArchiveControl::StartStop() {
    const uint16_t next = ArchiveState == Running ? Stopped : Running;
    const uint8_t result = writeState(next);
    if (result != 0) {
        // The instrument did not take it: the button goes back to the state it still has.
        view_.showArchiveRunning(ArchiveState == Running);
        view_.showErrorCode(result);
        return false;
    }
    ArchiveState = next;
    view_.showArchiveRunning(ArchiveState == Running);
    view_.refreshCurrentPanel();
    return true;
}

bool ArchiveControl::ArchiveDelete() {
    // An instrument that does not take the stop will not take the deletion either: nothing
    // is started, so no wait ends in a deletion that never happened.
    const uint8_t result = writeState(Stopped);
    if (result != 0) {
        view_.showErrorCode(result);
        view_.ShowStatus(QStringLiteral("Архив не удален."));
        return false;
    }
    view_.setPanelsEnabled(false);
    ArchiveState = Stopped;
    view_.showArchiveRunning(false);
    view_.refreshCurrentPanel();
    DelayMode = SettleBeforeDelete;
    DelayCount = SettleTicks;
    view_.startDelayTimer(DelayIntervalMs);
    view_.ShowStatus(QStringLiteral("Архив остановлен."));
    view_.ShowStatus(QStringLiteral("Ждите завершения удаления!!!"));
    return true;
}

bool ArchiveControl::PauseArchiveForWrite(const std::function<bool()>& confirmStop) {
    if (ArchiveState != Running)
        return true;
    if (!confirmStop()) {
        view_.ShowStatus(QStringLiteral("Конфмгурация не записана."));
        return false;
    }
    // A configuration written under a running archive is what the pause is for: when the
    // instrument does not take the stop, nothing is written.
    const uint8_t result = writeState(Stopped);
    if (result != 0) {
        view_.showErrorCode(result);
        view_.ShowStatus(QStringLiteral("Конфмгурация не записана."));
        return false;
    }
    view_.showArchiveRunning(false);
    ArchiveState = PausedForWrite;
    view_.ShowStatus(QStringLiteral("Архив остановлен."));
    return true;
}

void ArchiveControl::ResumeArchiveLater() {
    DelayMode = Resume;
    view_.startDelayTimer(DelayIntervalMs);
}

bool ArchiveControl::deleteBeforeWrite() {
    if (!ArchiveDelete()) {
        view_.ShowStatus(QStringLiteral("Конфмгурация не записана."));
        return false;
    }
    PendingConfigWrite = WritePending;
    return true;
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
            const uint8_t result = writeState(Running);
            if (result == 0) {
                ArchiveState = Running;
                view_.showArchiveRunning(true);
                view_.ShowStatus(QStringLiteral("Архив продолжен."));
            } else {
                // The pause did stop it; the button already says so.
                ArchiveState = Stopped;
                view_.showErrorCode(result);
                view_.ShowStatus(QStringLiteral("Архив не продолжен."));
            }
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
            const uint8_t result = mb_.MbWriteZad(address_, ArchiveDeleteRegister, 1, Logged);
            if (result != 0) {
                // Waiting out the deletion time would end in "Удаление завершено." for a
                // deletion the instrument never started.
                view_.showErrorCode(result);
                view_.progress(0);
                view_.setPanelsEnabled(true);
                DelayMode = Idle;
                view_.stopDelayTimer();
                view_.ShowStatus(QStringLiteral("Архив не удален."));
                abandonPendingWrite();
            }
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
            // The write's own driver sends it on this tick, with the line still free.
            PendingConfigWrite = PendingConfigWrite == WritePending ? WriteDue : 0;
        }
        break;
    default:
        view_.stopDelayTimer();
        break;
    }
}
