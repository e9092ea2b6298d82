// Every request function end to end against the simulated instrument, and the results the
// documented faults give.
#include "Rgcom.h"
#include "Rgmbus.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace std::chrono_literals;

namespace {

// Each test gets a fresh simulator and a port opened at 115200, with a 40 ms gap and a 300 ms read
// time-out. Every log line lands in `log`.
class AgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        port.setTimeouts({40ms, 300ms, 500ms});
        ASSERT_TRUE(port.openAndInit(QString::fromStdString(sim.devicePath()), 115200));
        mb.log = [this](const QString& line) { log << line; };
    }
    // Register `index` of a read reply, high byte first. The data starts at byte 3, after address,
    // function and byte count, so index 0 is bytes 3 and 4.
    uint16_t word(int index) const {
        return uint16_t(mb.reply()[3 + 2 * index] << 8 | mb.reply()[4 + 2 * index]);
    }

    sim::Simulator sim;
    ComPort port;
    Modbus mb{port};
    QStringList log;
};

// 14 registers give 3 + 28 + 2 = 33 bytes. d[24] is the high byte of register 12.
TEST_F(AgainstSimulator, IdentificationBlock) {
    ASSERT_EQ(mb.MbReadRegs(1, 191, 14, 0x03), 0);
    EXPECT_EQ(mb.replyLength(), 33);
    const uint8_t* d = mb.reply() + 3;
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 91);
    EXPECT_EQ(d[2], 0);
    EXPECT_EQ(d[3], 145);
    EXPECT_EQ(d[24], 0); // no fourth channel by default
}

TEST_F(AgainstSimulator, WritesAreReadBack) {
    ASSERT_EQ(mb.MbWriteZad(1, 14, 0xBEEF, 0x03), 0);
    EXPECT_EQ(mb.replyLength(), 8);
    const uint16_t words[4] = {0x0102, 0x0304, 0x0506, 0xFFFF};
    ASSERT_EQ(mb.MbWriteRegs(1, 100, 4, words, 0x03), 0);
    EXPECT_EQ(mb.replyLength(), 8);
    ASSERT_EQ(mb.MbReadRegs(1, 100, 4, 0x03), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(word(i), words[i]);
    // The value written to register 14 at address 1 reads back through address 0 as well.
    ASSERT_EQ(mb.MbReadRegs(0, 14, 1, 0x03), 0); // the test panel's broadcast address
    EXPECT_EQ(word(0), 0xBEEF);
    // Register 103 is the last of the four written from 100.
    EXPECT_EQ(sim.registerValue(103), 0xFFFF);
}

// Function 0 takes the length asked for, so the reply is 7 bytes.
TEST_F(AgainstSimulator, NoOperationAnswersSevenBytes) {
    mb.MbNoOp(0, 0, 1, 0x03);
    EXPECT_EQ(mb.replyLength(), 7);
}

// Register 250 gives exception 2 and a zero count gives 3, each as a 5-byte exception reply. The
// fault plan then makes register 57 answer code 4 to both read and single write, while register 58
// is left alone.
TEST_F(AgainstSimulator, ExceptionRepliesGiveTheirCode) {
    EXPECT_EQ(mb.MbReadRegs(1, 250, 10, 0x03), 2);
    EXPECT_EQ(mb.replyLength(), 5);
    EXPECT_EQ(mb.MbReadRegs(1, 10, 0, 0x03), 3);
    sim::FaultPlan plan;
    plan.exceptionRegister = 57;
    plan.exceptionCode = 4;
    sim.setFaults(plan);
    EXPECT_EQ(mb.MbReadRegs(1, 57, 1, 0x03), 4);
    EXPECT_EQ(mb.MbWriteZad(1, 57, 1, 0x03), 4);
    EXPECT_EQ(mb.MbReadRegs(1, 58, 1, 0x03), 0);
}

TEST_F(AgainstSimulator, InjectedFaultsGiveNoValidReply) {
    const struct {
        const char* name;
        sim::FaultPlan plan;
    } cases[] = {
        {"dropped",
         [] {
             sim::FaultPlan p;
             p.dropNth = 1;
             return p;
         }()},
        {"bad crc",
         [] {
             sim::FaultPlan p;
             p.badCrcNth = 1;
             return p;
         }()},
        {"truncated",
         [] {
             sim::FaultPlan p;
             p.truncateNth = 1;
             p.truncateBytes = 6;
             return p;
         }()},
        {"pulled cable",
         [] {
             sim::FaultPlan p;
             p.silentFrom = 1;
             return p;
         }()},
        {"every request",
         [] {
             sim::FaultPlan p;
             p.dropEvery = 1;
             return p;
         }()},
    };
    // The one-shot faults (dropped, bad CRC, truncated) spend themselves on the read, so the write
    // after it succeeds. A silent line and a drop on every request fail the write as well.
    for (const auto& c : cases) {
        sim.setFaults(c.plan);
        EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), MbNoReply) << c.name;
        EXPECT_EQ(mb.MbWriteZad(1, 14, 5, 0x03),
                  c.plan.dropNth || c.plan.badCrcNth || c.plan.truncateNth ? 0 : MbNoReply)
            << c.name;
    }
    sim.resetFaults();
    EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), 0);
}

// The 100 ms delay is more than the 40 ms gap but within the 300 ms read time-out.
TEST_F(AgainstSimulator, DelayedReplyWithinTheTotalTimeIsAccepted) {
    sim::FaultPlan plan;
    plan.delayMs = 100; // longer than the gap, which only counts once bytes arrive
    sim.setFaults(plan);
    EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), 0);
}

// The archive reply ends at its own length, 4 + 2 × count + 2. The program reply ends at 4 + count
// + 2.
TEST_F(AgainstSimulator, InstrumentFunctions) {
    EXPECT_EQ(mb.MbArchiveCmd(1, nullptr, 16, 0x03), 0);
    EXPECT_EQ(mb.reply()[1], 0x41);
    EXPECT_EQ(mb.replyLength(), 4 + 2 * mb.reply()[3] + 2);   // ended by its own length
    EXPECT_EQ(mb.MbProgramCmd(1, nullptr, 1, 0, 0x03), 0x42); // the program store
    EXPECT_EQ(mb.replyLength(), 4 + mb.reply()[3] + 2);
    EXPECT_GT(mb.reply()[3], 0);
}

// A reply line is 10 + 3 × 9 characters for the 9-byte answer to two registers. Flags 0x01 log the
// request only. On a silent line a single write logs just its request, but a read logs 0x21 for 14
// registers, over bytes that never came.
TEST_F(AgainstSimulator, ServiceLogShowsBothDirections) {
    mb.MbReadRegs(1, 191, 2, 0x03); // logging off: nothing
    EXPECT_TRUE(log.isEmpty());
    mb.serviceLog = true;
    mb.MbReadRegs(1, 191, 2, 0x03);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "PC > 08   01 03 00 bf 00 02 f5 ef ");
    EXPECT_TRUE(log[1].startsWith("PC < 09   01 03 04 01 5b 00 91 ")) << log[1].toStdString();
    EXPECT_EQ(log[1].size(), 10 + 9 * 3);
    log.clear();
    mb.MbReadRegs(1, 191, 2, 0x01); // reply flag off
    EXPECT_EQ(log.size(), 1);
    log.clear();
    sim::FaultPlan plan;
    plan.silentFrom = 1;
    sim.setFaults(plan);
    mb.MbWriteZad(1, 14, 1, 0x03); // no valid reply: only the request is logged
    EXPECT_EQ(log.size(), 1);
    log.clear();
    mb.MbReadRegs(1, 191, 14, 0x03); // but a read always logs its expected length
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].startsWith("PC < 21   00 00 ")) << log[1].toStdString();
}

} // namespace
