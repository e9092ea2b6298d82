// Clock blocks and the archive process sequencer, against the simulated instrument.
#include "Commands.h"
#include "Rgcom.h"
#include "Rgmbus.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace std::chrono_literals;

namespace {

// The bytes here show the layout: byte 0 seconds, byte 1 milliseconds, byte 2 hour, byte 3 minute,
// byte 4 month, byte 5 day, then 20 and 17 for the year 2017. clockWords packs each pair high byte
// first, so 0x1E and 0x00 give 0x1E00.
TEST(ClockBlock, EncodesAndDecodesTheInstrumentsBytes) {
    const QDateTime when(QDate(2017, 12, 15), QTime(14, 37, 30));
    const ClockBlock block = encodeClock(when);
    EXPECT_EQ(block, (ClockBlock{0x1E, 0x00, 0x0E, 0x25, 12, 0x0F, 0x14, 0x11}));
    const std::optional<QDateTime> back = decodeClock(block.data());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, when); // December stays month 12
    EXPECT_EQ(clockWords(block), (std::array<uint16_t, 4>{0x1E00, 0x0E25, 0x0C0F, 0x1411}));
}

// Every case is out of range except the last. Millisecond byte 255 still decodes, because
// decodeClock yields a value for it while every other case yields nothing.
TEST(ClockBlock, BytesOutsideTheCalendarGiveNothing) {
    const struct {
        const char* name;
        ClockBlock bytes;
    } cases[] = {
        {"day 0", {30, 0, 14, 37, 5, 0, 20, 17}},
        {"hour 24", {30, 0, 24, 37, 5, 15, 20, 17}},
        {"month 13", {30, 0, 14, 37, 13, 15, 20, 17}},
        {"month 0", {30, 0, 14, 37, 0, 15, 20, 17}},
        {"minute 60", {30, 0, 14, 60, 5, 15, 20, 17}},
        {"30 February", {30, 0, 14, 37, 2, 30, 20, 17}},
        {"milliseconds 255", {30, 255, 14, 37, 5, 15, 20, 17}}, // still a valid time
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeClock(c.bytes.data()).has_value(),
                  std::string(c.name) == "milliseconds 255")
            << c.name;
}

TEST(ClockDrift, WholeSecondsOfCivilTime) {
    const QDate day(2026, 3, 29);
    const struct {
        const char* name;
        QDateTime instrument, pc;
        int64_t drift;
    } cases[] = {
        {"same second", {day, QTime(12, 0, 0)}, {day, QTime(12, 0, 0, 999)}, 0},
        {"ahead", {day, QTime(12, 1, 30)}, {day, QTime(12, 0, 0, 400)}, 90},
        {"behind across midnight",
         {day.addDays(-1), QTime(23, 59, 0)},
         {day, QTime(0, 1, 0)},
         -120},
        // Civil times: a PC zone's summer-time change in between is no drift.
        {"summer time", {day, QTime(3, 30, 0)}, {day, QTime(3, 30, 0)}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clockDriftSeconds(c.instrument, c.pc), c.drift) << c.name;
    // Zero is written with a plus sign, as positive values are.
    EXPECT_EQ(clockDriftText(90), QStringLiteral("Часы прибора: +90 с от часов ПК"));
    EXPECT_EQ(clockDriftText(-5), QStringLiteral("Часы прибора: -5 с от часов ПК"));
    EXPECT_EQ(clockDriftText(0), QStringLiteral("Часы прибора: +0 с от часов ПК"));
}

// Records each call ArchiveControl makes on its view, so the tests can check status lines, error
// codes, progress values and the timer state without a window.
struct RecordingArchiveView : ArchiveView {
    QStringList status;
    std::vector<int> progress_;
    std::vector<uint8_t> errors;
    bool running = false, timer = false, panelsEnabled = true;
    int panelRefreshes = 0;

    void ShowStatus(const QString& s) override { status << s; }
    void showErrorCode(uint8_t r) override { errors.push_back(r); }
    void showArchiveRunning(bool r) override { running = r; }
    void refreshCurrentPanel() override { ++panelRefreshes; }
    void setPanelsEnabled(bool e) override { panelsEnabled = e; }
    void progress(int p) override { progress_.push_back(p); }
    void startDelayTimer(int) override { timer = true; }
    void stopDelayTimer() override { timer = false; }
};

class ArchiveControlTest : public ::testing::Test {
protected:
    // Short timeouts keep the refusal and failure cases fast. The port is opened directly at
    // 115200, so no Connection is involved.
    void SetUp() override {
        ASSERT_TRUE(simulator.start());
        port.setTimeouts({40ms, 300ms, 500ms});
        ASSERT_TRUE(port.openAndInit(QString::fromStdString(simulator.devicePath()), 115200));
    }
    uint16_t processRegister() { return simulator.registerValue(ArchiveProcessRegister); }

    // The declaration order matters: mb is built on port, and archive refers to mb, address and
    // view, so each must be built before the member that uses it.
    sim::Simulator simulator;
    ComPort port;
    Modbus mb{port};
    uint8_t address = 1;
    RecordingArchiveView view;
    ArchiveControl archive{mb, address, view};
};

TEST_F(ArchiveControlTest, StartStopFromEachState) {
    const struct {
        uint16_t from;
        uint16_t to;
        uint16_t written;
    } cases[] = {{ArchiveControl::Stopped, ArchiveControl::Running, 1},
                 {ArchiveControl::Running, ArchiveControl::Stopped, 0},
                 {ArchiveControl::PausedForWrite, ArchiveControl::Running, 1}};
    // Each case sets the state it starts from, so the cases do not depend on one another. The
    // register must hold 1 after a start and 0 after a stop.
    for (const auto& c : cases) {
        archive.ArchiveState = c.from;
        EXPECT_TRUE(archive.StartStop());
        EXPECT_EQ(archive.ArchiveState, c.to);
        EXPECT_EQ(view.running, c.to == ArchiveControl::Running);
        EXPECT_EQ(processRegister(), c.written);
    }
    // The simulator answers writes to the process register with exception code 4. StartStop must
    // report failure and pass that code to the view.
    sim::FaultPlan refused;
    refused.exceptionRegister = ArchiveProcessRegister;
    refused.exceptionCode = 4;
    simulator.setFaults(refused);
    EXPECT_FALSE(archive.StartStop());
    EXPECT_EQ(view.errors, std::vector<uint8_t>{4});
    // A refused write changes neither the state nor the button.
    EXPECT_EQ(archive.ArchiveState, ArchiveControl::Running);
    EXPECT_TRUE(view.running);
    // The register still holds the 1 from the last case, so the refused stop did not reach the
    // instrument.
    EXPECT_EQ(processRegister(), 1);
}

TEST_F(ArchiveControlTest, StateReadFromTheInstrument) {
    // Any non-zero register value, such as 7, reads as running; only 0 reads as stopped.
    archive.stateRead(7);
    EXPECT_EQ(archive.ArchiveState, ArchiveControl::Running);
    EXPECT_TRUE(view.running);
    archive.stateRead(0);
    EXPECT_EQ(archive.ArchiveState, ArchiveControl::Stopped);
    EXPECT_FALSE(view.running);
}

TEST_F(ArchiveControlTest, DeletionRunsItsTicksAndThenThePendingWriteIsDue) {
    simulator.setRegister(ArchiveProcessRegister, 1);
    archive.ArchiveState = ArchiveControl::Running;
    // The stop is written at once and the panels are disabled. The deletion itself waits for the
    // timer ticks that follow.
    EXPECT_TRUE(archive.deleteBeforeWrite());
    EXPECT_FALSE(view.panelsEnabled);
    EXPECT_EQ(processRegister(), 0);
    EXPECT_EQ(archive.DelayMode, ArchiveControl::SettleBeforeDelete);
    EXPECT_EQ(archive.PendingConfigWrite, ArchiveControl::WritePending);
    EXPECT_EQ(view.status, (QStringList{QString::fromUtf8("Архив остановлен."),
                                        QString::fromUtf8("Ждите завершения удаления!!!")}));
    // Three ticks let the instrument settle after the stop, and none of them deletes anything.
    for (int t = 1; t <= 3; ++t) {
        archive.tick();
        EXPECT_EQ(simulator.archiveDeletions(), 0) << "settle tick " << t;
    }
    archive.tick(); // fourth tick, about 2 s after the stop
    EXPECT_EQ(simulator.archiveDeletions(), 1);
    EXPECT_EQ(archive.DelayMode, ArchiveControl::Deleting);
    EXPECT_EQ(view.progress_, std::vector<int>{100});
    // Each deletion tick counts progress down by one, from 100 to 1, while the timer keeps running
    // and the configuration write stays pending.
    for (int t = 1; t < 100; ++t) {
        archive.tick();
        ASSERT_EQ(view.progress_.back(), 100 - t);
        ASSERT_TRUE(view.timer);
        ASSERT_EQ(archive.PendingConfigWrite, ArchiveControl::WritePending);
    }
    archive.tick(); // the hundredth: 52 s after the confirmation in all
    EXPECT_EQ(view.progress_.back(), 0);
    // 101 values in all: the 100 from the deleting tick, then 99 down to 0.
    EXPECT_EQ(view.progress_.size(), 101u);
    EXPECT_TRUE(view.panelsEnabled);
    EXPECT_FALSE(view.timer);
    EXPECT_EQ(view.status.last(), QString::fromUtf8("Удаление завершено."));
    // The write's driver sends it on this tick (ConfigWriteJob); nothing more is sent here.
    EXPECT_EQ(archive.PendingConfigWrite, ArchiveControl::WriteDue);
    EXPECT_EQ(archive.DelayMode, ArchiveControl::Idle);
}

// A stop the instrument refuses starts no deletion, and the write waiting for it is given up.
TEST_F(ArchiveControlTest, RefusedStopStartsNoDeletionForAWrite) {
    // With the stop refused, deleteBeforeWrite returns false and clears the pending write to 0. It
    // leaves the sequencer idle and issues no deletion.
    sim::FaultPlan refused;
    refused.exceptionRegister = ArchiveProcessRegister;
    refused.exceptionCode = 4;
    simulator.setFaults(refused);
    EXPECT_FALSE(archive.deleteBeforeWrite());
    EXPECT_EQ(archive.PendingConfigWrite, 0);
    EXPECT_EQ(archive.DelayMode, ArchiveControl::Idle);
    EXPECT_EQ(view.status.last(), QString::fromUtf8("Конфмгурация не записана."));
    EXPECT_EQ(simulator.archiveDeletions(), 0);
}

TEST_F(ArchiveControlTest, PauseForAWriteAndResumeLater) {
    int asked = 0;
    bool answer = true;
    const auto confirm = [&] {
        ++asked;
        return answer;
    };
    // In the Stopped state there is nothing to pause, so the confirmation callback is not called.
    EXPECT_TRUE(archive.PauseArchiveForWrite(confirm)); // stopped: nothing asked
    EXPECT_EQ(asked, 0);

    archive.ArchiveState = ArchiveControl::Running;
    simulator.setRegister(ArchiveProcessRegister, 1);
    answer = false;
    // A declined confirmation gives up the write and leaves the archive running on the instrument.
    EXPECT_FALSE(archive.PauseArchiveForWrite(confirm));
    EXPECT_EQ(view.status.last(), QString::fromUtf8("Конфмгурация не записана."));
    EXPECT_EQ(processRegister(), 1);

    answer = true;
    EXPECT_TRUE(archive.PauseArchiveForWrite(confirm));
    // Two calls in all: the declined one and this one.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(archive.ArchiveState, ArchiveControl::PausedForWrite);
    EXPECT_EQ(processRegister(), 0);
    EXPECT_EQ(view.status.last(), QString::fromUtf8("Архив остановлен."));

    // The resume is deferred to the timer: the register still holds 0 here and changes only on the
    // next tick.
    archive.ResumeArchiveLater();
    EXPECT_TRUE(view.timer);
    archive.tick();
    EXPECT_EQ(archive.ArchiveState, ArchiveControl::Running);
    EXPECT_EQ(processRegister(), 1);
    EXPECT_EQ(view.status.last(), QString::fromUtf8("Архив продолжен."));
    EXPECT_FALSE(view.timer);

    // A resume after a write that did not pause anything leaves the archive alone.
    archive.ArchiveState = ArchiveControl::Stopped;
    simulator.setRegister(ArchiveProcessRegister, 0);
    archive.ResumeArchiveLater();
    archive.tick();
    EXPECT_EQ(processRegister(), 0);
    EXPECT_FALSE(view.timer);
}

} // namespace
