// The configuration write job against the simulated instrument over a real pseudo-terminal:
// the requests on the wire, in order, for every path from the confirmation to the resume.
#include "Commands.h"
#include "ConfigWriteJob.h"
#include "Rg45p.h"
#include "Rgcom.h"
#include "Rgmbus.h"
#include "Simulator.h"
#include "Transfer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct RecordingArchiveView : ArchiveView {
    QStringList status;
    void ShowStatus(const QString& s) override { status << s; }
};

struct RecordingHost : ConfigWriteHost {
    bool stopArchive = true, deleteArchive = true;
    std::vector<ConfigWriteQuestion> asked;
    QStringList lines, boxes;
    int kept = -1, pauses = 0, ends = 0;
    std::function<bool()> stopWhen; // a stop asked for (a signal, the window closed) once true

    bool confirm(ConfigWriteQuestion q) override {
        asked.push_back(q);
        return q == ConfigWriteQuestion::StopArchive ? stopArchive : deleteArchive;
    }
    void archiveVolumeKept(uint8_t volume) override { kept = volume; }
    void beforeArchivePause() override { ++pauses; }
    void log(const QString& s) override { lines << s; }
    void messageBox(const QString& s) override { boxes << s; }
    void writeEnded() override { ++ends; }
    bool stopRequested() const override { return stopWhen && stopWhen(); }
};

using Q = ConfigWriteQuestion;
using O = ConfigWriteOutcome;

class WriteJob : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(simulator.start());
        port.setTimeouts({40ms, 300ms, 500ms});
        ASSERT_TRUE(port.openAndInit(QString::fromStdString(simulator.devicePath()), 115200));
        TransferView quiet;
        ASSERT_TRUE(ConfigTransfer(mb, device, address, quiet).readConfiguration());
        device.savedArchiveVolume = device.editImage.u8(Field::aVlm);
        simulator.clearHistory();
    }
    void archiveRunning(bool running) {
        simulator.setRegister(ArchiveProcessRegister, running ? 1 : 0);
        archive.stateRead(running ? 1 : 0);
    }
    // A configuration write sends only the blocks that differ from the instrument's image: an
    // unlisted byte of each of the six blocks changes, so all of them go.
    void editEveryBlock() {
        for (int offset : {11, 60, 174, 176, 220, 708})
            device.editImage.bytes[offset] = device.deviceImage.bytes[offset] ^ 1;
    }
    bool startEdited() {
        editEveryBlock();
        return job.startConfiguration();
    }
    // The job's ticks, as the window's timer gives them, until it wants none.
    int tickUntilIdle() {
        int ticks = 0;
        for (; job.busy() && ticks < 200; ++ticks)
            job.tick();
        return ticks;
    }
    // The requests since the last clear: "60=0" for a register write, "block" for an image
    // block, "read" for anything else.
    QStringList wire() const {
        QStringList out;
        for (const auto& f : simulator.requestsReceived()) {
            if (f[1] == 6)
                out << QStringLiteral("%1=%2").arg(f[2] << 8 | f[3]).arg(f[4] << 8 | f[5]);
            else if (f[1] == 16)
                out << QStringLiteral("block");
            else
                out << QStringLiteral("read");
        }
        return out;
    }

    sim::Simulator simulator;
    ComPort port;
    Modbus mb{port};
    RgDevice device;
    uint8_t address = 1;
    RecordingArchiveView archiveView;
    ArchiveControl archive{mb, address, archiveView};
    RecordingHost host;
    ConfigWriteJob job{mb, device, address, archive, host};
};

const QStringList Blocks = {"block", "block", "block", "block", "block", "block"};
const QStringList BlocksAndCommit = Blocks + QStringList{"58=1"};
// The blocks sent, read back after the commit.
const QStringList ReadBack = {"read", "read", "read", "read", "read", "read"};
const QStringList Written = BlocksAndCommit + ReadBack;

TEST_F(WriteJob, Paths) {
    struct Case {
        const char* name;
        bool running;
        bool stop, remove;     // the answers
        int newVolume;         // -1: the archive volume is not edited
        sim::FaultPlan faults; // set after the confirmation
        O outcome;
        std::vector<Q> asked;
        QStringList wire;
    };
    sim::FaultPlan none;
    sim::FaultPlan stopRefused;
    stopRefused.exceptionRegister = ArchiveProcessRegister;
    stopRefused.exceptionCode = 4;
    sim::FaultPlan deletionRefused;
    deletionRefused.exceptionRegister = ArchiveDeleteRegister;
    deletionRefused.exceptionCode = 4;
    sim::FaultPlan commitRefused;
    commitRefused.exceptionRegister = 58;
    commitRefused.exceptionCode = 4;
    const Case cases[] = {
        {"archive stopped", false, true, true, -1, none, O::Written, {}, Written},
        {"archive running",
         true,
         true,
         true,
         -1,
         none,
         O::Written,
         {Q::StopArchive},
         QStringList{"60=0"} + Written + QStringList{"60=1"}},
        {"stop declined", true, false, true, -1, none, O::StopDeclined, {Q::StopArchive}, {}},
        {"stop refused",
         true,
         true,
         true,
         -1,
         stopRefused,
         O::StopRefused,
         {Q::StopArchive},
         {"60=0"}},
        {"deletion",
         true,
         true,
         true,
         3,
         none,
         O::Written,
         {Q::DeleteArchive},
         QStringList{"60=0", "45=1"} + Written},
        {"deletion declined", false, true, false, 3, none, O::Written, {Q::DeleteArchive}, Written},
        {"deletion refused",
         false,
         true,
         true,
         3,
         deletionRefused,
         O::DeletionFailed,
         {Q::DeleteArchive},
         {"60=0", "45=1"}},
        {"stop before the deletion refused",
         true,
         true,
         true,
         3,
         stopRefused,
         O::DeletionFailed,
         {Q::DeleteArchive},
         {"60=0"}},
        {"commit refused",
         true,
         true,
         true,
         -1,
         commitRefused,
         O::CommitRefused,
         {Q::StopArchive},
         QStringList{"60=0"} + BlocksAndCommit + QStringList{"60=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        archiveRunning(c.running);
        const uint8_t volume = device.savedArchiveVolume;
        if (c.newVolume >= 0)
            device.editImage.setU8(Field::aVlm, uint8_t(volume + c.newVolume));
        host = RecordingHost{};
        host.stopArchive = c.stop;
        host.deleteArchive = c.remove;
        archiveView.status.clear();
        simulator.setFaults(c.faults);
        simulator.clearHistory();

        startEdited();
        tickUntilIdle();
        EXPECT_EQ(job.outcome(), c.outcome);
        EXPECT_EQ(host.asked, c.asked);
        EXPECT_EQ(wire(), c.wire);
        EXPECT_FALSE(job.busy());
        EXPECT_EQ(archive.DelayMode, ArchiveControl::Idle);
        EXPECT_EQ(archive.PendingConfigWrite, 0);
        // A write that was not made says so.
        const bool written = c.outcome == O::Written || c.outcome == O::CommitRefused;
        EXPECT_EQ(archiveView.status.contains(QStringLiteral("Конфмгурация не записана.")),
                  !written);
        // The volume reaches the instrument's only through the deletion.
        if (c.newVolume >= 0 && c.remove && c.outcome == O::Written)
            EXPECT_EQ(device.savedArchiveVolume, uint8_t(volume + c.newVolume));
        else
            EXPECT_EQ(device.savedArchiveVolume, volume);
        if (c.newVolume >= 0 && !c.remove) {
            EXPECT_EQ(host.kept, volume);
            EXPECT_EQ(device.editImage.u8(Field::aVlm), volume);
        }
        device.savedArchiveVolume = volume;
        device.editImage.setU8(Field::aVlm, volume);
        simulator.resetFaults();
    }
}

// The first block the instrument does not take ends the write before the commit, and a paused
// archive runs again.
TEST_F(WriteJob, RefusedBlockAtEachStep) {
    for (int block = 1; block <= 6; ++block) {
        SCOPED_TRACE(block);
        archiveRunning(true);
        sim::FaultPlan refuse;
        refuse.exceptionNth = 1 + block; // after the archive's stop
        refuse.exceptionCode = 4;
        simulator.setFaults(refuse);
        simulator.clearHistory();
        host = RecordingHost{};
        EXPECT_TRUE(startEdited());
        EXPECT_EQ(job.outcome(), O::BlockRefused);
        EXPECT_EQ(host.lines.last(), QString::fromUtf8("Запись не выполнена!"));
        tickUntilIdle();
        EXPECT_EQ(wire(), QStringList{"60=0"} + Blocks.mid(0, block) + QStringList{"60=1"});
        EXPECT_EQ(simulator.registerValue(ArchiveProcessRegister), 1);
        EXPECT_EQ(host.ends, 1);
        simulator.resetFaults();
    }
}

// A stop asked for during a write lets the block under way finish and sends no commit after a
// part of the blocks; the paused archive runs again. Once every block is in, the commit goes.
TEST_F(WriteJob, StopRequestedAtEachStep) {
    const auto blocksOnWire = [this] { return int(wire().count(QStringLiteral("block"))); };
    for (int blocks = 0; blocks <= 6; ++blocks) {
        SCOPED_TRACE(blocks);
        archiveRunning(true);
        simulator.clearHistory();
        const int commits = simulator.commitCount();
        host = RecordingHost{};
        host.stopWhen = [&] { return blocksOnWire() >= blocks; };
        startEdited();
        tickUntilIdle();
        EXPECT_FALSE(job.busy());
        EXPECT_EQ(job.blocksWritten(), blocks);
        EXPECT_EQ(job.blocksInWrite(), 6);
        EXPECT_EQ(simulator.registerValue(ArchiveProcessRegister), 1);
        if (blocks == 0) {
            // Asked before anything went out: the archive is not even paused.
            EXPECT_EQ(job.outcome(), O::Stopped);
            EXPECT_EQ(wire(), QStringList{});
            EXPECT_FALSE(job.pausedArchive());
        } else if (blocks < 6) {
            EXPECT_EQ(job.outcome(), O::Stopped);
            EXPECT_EQ(wire(), QStringList{"60=0"} + Blocks.mid(0, blocks) + QStringList{"60=1"});
            EXPECT_EQ(simulator.commitCount(), commits);
            EXPECT_EQ(host.lines.last(),
                      QString::fromUtf8("Запись прервана: конфигурация прибора не изменена."));
            EXPECT_EQ(host.ends, 1);
            EXPECT_TRUE(job.pausedArchive());
        } else {
            EXPECT_EQ(job.outcome(), O::Written);
            EXPECT_EQ(wire(), QStringList{"60=0"} + Written + QStringList{"60=1"});
            EXPECT_EQ(simulator.commitCount(), commits + 1);
        }
    }
}

// A stop asked for while the write waits for the archive's deletion: the deletion on the
// instrument runs to its end, the write that waited for it is not made and the archive volume
// stays the instrument's.
TEST_F(WriteJob, StopDuringTheDeletionDropsTheWrite) {
    archiveRunning(false);
    const uint8_t volume = device.savedArchiveVolume;
    device.editImage.setU8(Field::aVlm, uint8_t(volume + 1));
    ASSERT_TRUE(job.startConfiguration());
    bool stop = false;
    host.stopWhen = [&] { return stop; };
    job.tick();
    stop = true;
    tickUntilIdle();
    EXPECT_EQ(job.outcome(), O::Stopped);
    EXPECT_EQ(wire(), (QStringList{"60=0", "45=1"}));
    EXPECT_EQ(archive.PendingConfigWrite, 0);
    EXPECT_EQ(device.savedArchiveVolume, volume);
}

// The deletion takes its settling ticks and its hundred ticks of waiting before the write; the
// steps are DelayIntervalMs apart, and a resume that sends nothing is due at once.
TEST_F(WriteJob, DeletionTicksAndTheirTiming) {
    archiveRunning(false);
    device.editImage.setU8(Field::aVlm, uint8_t(device.savedArchiveVolume + 1));
    ASSERT_TRUE(startEdited());
    EXPECT_EQ(job.outcome(), O::Pending);
    EXPECT_TRUE(job.busy());
    const auto due = job.nextTickAt() - std::chrono::steady_clock::now();
    EXPECT_GT(due, 400ms);
    EXPECT_LE(due, 500ms);
    const int ticks = tickUntilIdle();
    EXPECT_EQ(ticks, ArchiveControl::SettleTicks + ArchiveControl::DeleteTicks + 1);
    EXPECT_EQ(job.outcome(), O::Written);
    EXPECT_EQ(archiveView.status, (QStringList{"Архив остановлен.", "Ждите завершения удаления!!!",
                                               "Удаление завершено."}));
    EXPECT_EQ(host.lines.first(), QString::fromUtf8("Запись конфигурации в прибор!!!"));
    EXPECT_EQ(host.lines.mid(host.lines.size() - 3),
              (QStringList{"Отправлено блоков: 6 из 6", "Запись завершена!",
                           "Проверено: запись совпадает"}));

    // Nothing was paused: the resume tick sends nothing, so it is not waited for.
    simulator.clearHistory();
    ASSERT_TRUE(startEdited());
    EXPECT_TRUE(job.busy());
    EXPECT_LT(job.nextTickAt() - std::chrono::steady_clock::now(), 100ms);
    EXPECT_EQ(tickUntilIdle(), 1);
    EXPECT_EQ(host.lines.filter(QStringLiteral("Объем архива не записан.")).size(), 1);
}

TEST_F(WriteJob, NothingReadNothingSent) {
    device.setConfigRead(false);
    EXPECT_FALSE(job.startConfiguration());
    EXPECT_EQ(job.outcome(), O::NothingRead);
    EXPECT_FALSE(job.busy());
    EXPECT_TRUE(simulator.requestsReceived().empty());
}

TEST_F(WriteJob, FactoryAndCalibrationPauseAndResumeToo) {
    archiveRunning(true);
    EXPECT_TRUE(job.start(WriteKind::Factory));
    tickUntilIdle();
    EXPECT_EQ(wire(), QStringList{"60=0"} + Written + QStringList{"60=1"});

    simulator.clearHistory();
    EXPECT_FALSE(job.start(WriteKind::Calibration, QStringLiteral("/nonexistent/cal.bin")));
    EXPECT_EQ(job.outcome(), O::FileUnusable);
    tickUntilIdle();
    EXPECT_EQ(wire(), (QStringList{"60=0", "60=1"}));
}

// A Modbus RTU frame: the body and its CRC, low byte first.
std::vector<uint8_t> frame(std::vector<uint8_t> body) {
    const uint16_t crc = Crc16(body.data(), body.size());
    body.push_back(crc & 0xFF);
    body.push_back(crc >> 8);
    return body;
}

// One edited field: its block alone goes, then the commit, then that block is read back.
TEST_F(WriteJob, OneFieldChangedSendsItsBlockOnly) {
    archiveRunning(false);
    device.editImage.setI16(Field::sPus, 125); // bytes 216..217, the block at word 52
    ASSERT_TRUE(job.startConfiguration());
    tickUntilIdle();
    EXPECT_EQ(job.outcome(), O::Written);
    EXPECT_EQ(job.blocksWritten(), 1);
    EXPECT_EQ(job.blocksInSequence(), 6);

    std::vector<uint8_t> block = {1, 0x10, 0x00, 204, 52, 8, 32}; // window 52:8, 32 bytes
    for (int word = 52; word < 60; ++word) // every word most significant byte first
        for (int i = 3; i >= 0; --i)
            block.push_back(device.editImage.bytes[4 * word + i]);
    const std::vector<std::vector<uint8_t>> expected = {
        frame(block),
        frame({1, 0x06, 0x00, 58, 0x00, 0x01}),
        frame({1, 0x03, 0x00, 204, 52, 8}),
    };
    EXPECT_EQ(simulator.requestsReceived(), expected);
    EXPECT_EQ(simulator.committedImage()[Field::sPus], 125);
    EXPECT_TRUE(host.lines.contains(QString::fromUtf8("Отправлено блоков: 1 из 6")));
    EXPECT_EQ(host.lines.last(), QString::fromUtf8("Проверено: запись совпадает"));

    // Nothing left to send: the commit alone, and nothing to read back.
    simulator.clearHistory();
    ASSERT_TRUE(job.startConfiguration());
    EXPECT_EQ(simulator.requestsReceived(),
              (std::vector<std::vector<uint8_t>>{frame({1, 0x06, 0x00, 58, 0x00, 0x01})}));
    EXPECT_TRUE(host.lines.contains(QString::fromUtf8("Отправлено блоков: 0 из 6")));
}

// The instrument acknowledges the blocks but keeps one byte: the read-back finds the field,
// logs it, shows a message box, and the program's instrument image is what was read, so the
// next write sends that block again.
TEST_F(WriteJob, ReadBackMismatchIsReportedAndKept) {
    archiveRunning(false);
    const int16_t before = device.deviceImage.i16(Field::sPus);
    sim::FaultPlan keep;
    keep.ignoreImageWrite = Field::sPus;
    simulator.setFaults(keep);
    device.editImage.setI16(Field::sPus, before + 1);
    job.startConfiguration();
    tickUntilIdle();
    EXPECT_EQ(job.outcome(), O::VerifyFailed);
    ASSERT_EQ(job.verifyDifferences().size(), 1u);
    EXPECT_EQ(job.verifyDifferences()[0].field->caption, QString::fromUtf8("Уставка регулятора"));
    const QString line = host.lines.filter(QString::fromUtf8("Поле")).value(0);
    EXPECT_TRUE(
        line.startsWith(QString::fromUtf8("Поле «Уставка регулятора» (Регулятор) записано ")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QString::fromUtf8(", прочитано "))) << line.toStdString();
    EXPECT_FALSE(host.lines.contains(QString::fromUtf8("Проверено: запись совпадает")));
    EXPECT_EQ(host.boxes.size(), 1);
    EXPECT_EQ(device.deviceImage.i16(Field::sPus), before);
    EXPECT_EQ(device.editImage.i16(Field::sPus), before + 1);
    EXPECT_EQ(host.ends, 1);

    simulator.resetFaults();
    simulator.clearHistory();
    host = RecordingHost{};
    ASSERT_TRUE(job.startConfiguration());
    EXPECT_EQ(job.outcome(), O::Written);
    EXPECT_EQ(job.blocksWritten(), 1);
    EXPECT_EQ(simulator.committedImage()[Field::sPus], uint8_t(before + 1));
}

// Factory settings and calibration are read back too; a byte no field covers is named by its
// offset. Without verification nothing is read back.
TEST_F(WriteJob, FactoryAndCalibrationAreReadBack) {
    archiveRunning(false);
    sim::FaultPlan keep;
    keep.ignoreImageWrite = 70; // inside the calibration block
    simulator.setFaults(keep);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cal.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(ImageSize, '\x11');
        bytes[70] = char(simulator.image()[70] ^ 0x0F);
        file.write(bytes);
    }
    job.start(WriteKind::Calibration, path);
    EXPECT_EQ(job.outcome(), O::VerifyFailed);
    EXPECT_EQ(host.lines.filter(QString::fromUtf8("Байт 0x046 записан ")).size(), 1);
    EXPECT_EQ(wire(), (QStringList{"block", "58=1", "read"}));

    simulator.clearHistory();
    job.setVerify(false);
    EXPECT_TRUE(job.start(WriteKind::Calibration, path));
    EXPECT_EQ(wire(), (QStringList{"block", "58=1"}));
    job.setVerify(true);

    simulator.resetFaults();
    simulator.clearHistory();
    host = RecordingHost{};
    EXPECT_TRUE(job.start(WriteKind::Factory));
    EXPECT_EQ(wire(), Written);
    EXPECT_EQ(host.lines.last(), QString::fromUtf8("Проверено: запись совпадает"));
}

TEST(WriteJobTexts, Questions) {
    EXPECT_EQ(ConfigWriteQuestionText(Q::StopArchive), QString::fromUtf8("Останавливать архив?"));
    EXPECT_EQ(ConfigWriteQuestionText(Q::DeleteArchive), QString::fromUtf8("Удалять архив?"));
}

} // namespace
