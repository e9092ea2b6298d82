// The simulator end to end through a real pseudo-terminal.
#include "Instrument.h"
#include "SimTestUtil.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::exchange;
using simtest::withCrc;

namespace {

class OverPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start()) << sim.lastError();
        ASSERT_EQ(sim.devicePath().rfind("/dev/pts/", 0), 0u) << sim.devicePath();
        fd = simtest::openRaw(sim.devicePath());
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        if (fd >= 0)
            ::close(fd);
    }

    sim::Simulator sim;
    int fd = -1;
};

const Bytes ReadIdent = withCrc({1, 3, 0, 191, 0, 14});

TEST_F(OverPty, AnswersAndRecordsTheExchange) {
    const Bytes reply = exchange(fd, ReadIdent, 33);
    ASSERT_EQ(reply.size(), 33u);
    EXPECT_TRUE(sim::crcOk(reply));
    EXPECT_EQ(reply[3], 1);
    EXPECT_EQ(reply[4], 91);
    EXPECT_EQ(sim.requestCount(), 1);
    EXPECT_EQ(sim.requestsReceived(), std::vector<Bytes>{ReadIdent});
    EXPECT_EQ(sim.repliesSent(), std::vector<Bytes>{reply});

    const Bytes write = withCrc({1, 6, 0, 22, 0x12, 0x34});
    EXPECT_EQ(exchange(fd, write, 8), write);
    EXPECT_EQ(sim.registerValue(22), 0x1234);
    sim.setRegister(22, 0x4321);
    EXPECT_EQ(exchange(fd, withCrc({1, 3, 0, 22, 0, 1}), 7), withCrc({1, 3, 2, 0x43, 0x21}));
}

// Noise and frames for other slaves on the line do not upset the next exchange.
TEST_F(OverPty, SkipsNoiseAndForeignFrames) {
    Bytes burst = {0xFF, 0x00, 0x13};
    const Bytes foreign = withCrc({5, 3, 0, 191, 0, 2});
    burst.insert(burst.end(), foreign.begin(), foreign.end());
    burst.insert(burst.end(), ReadIdent.begin(), ReadIdent.end());
    const Bytes reply = exchange(fd, burst, 33);
    EXPECT_EQ(reply.size(), 33u);
    EXPECT_EQ(sim.requestCount(), 1);
}

TEST_F(OverPty, FaultsReachTheLine) {
    sim::FaultPlan plan;
    plan.dropNth = 1;
    plan.truncateNth = 2;
    plan.truncateBytes = 5;
    sim.setFaults(plan);
    EXPECT_TRUE(exchange(fd, ReadIdent, 33, 100).empty());
    EXPECT_EQ(exchange(fd, ReadIdent, 33).size(), 5u);
    EXPECT_EQ(exchange(fd, ReadIdent, 33).size(), 33u);
    const auto sent = sim.repliesSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 5u);
    EXPECT_EQ(sim.requestCount(), 3);
}

TEST_F(OverPty, PacedRepliesArriveWhole) {
    sim.setPaceBaud(115200);
    EXPECT_EQ(exchange(fd, ReadIdent, 33).size(), 33u);
    sim.setPaceBaud(9600);
    EXPECT_EQ(exchange(fd, withCrc({1, 0, 0, 0, 0, 7}), 7), withCrc({1, 0, 0, 0, 7}));
}

// The terminal is raw before any client touches it, and clients may come and go.
TEST_F(OverPty, ClientsComeAndGo) {
    ::close(fd);
    fd = ::open(sim.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    for (int client = 0; client < 3; ++client) {
        EXPECT_EQ(exchange(fd, ReadIdent, 34, 1000).size(), 33u) << "client " << client;
        ::close(fd);
        std::this_thread::sleep_for(20ms); // no client at all for a while
        fd = simtest::openRaw(sim.devicePath());
        ASSERT_GE(fd, 0);
    }
}

TEST_F(OverPty, StopInterruptsADelayedReply) {
    sim::FaultPlan plan;
    plan.delayMs = 60'000;
    sim.setFaults(plan);
    ASSERT_TRUE(simtest::writeAll(fd, ReadIdent));
    std::this_thread::sleep_for(20ms);
    const auto t0 = std::chrono::steady_clock::now();
    sim.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s); // not the minute of the delay
    EXPECT_FALSE(sim.isRunning());
    EXPECT_TRUE(sim.repliesSent().empty());
    // And it serves again on a fresh terminal.
    ::close(fd);
    ASSERT_TRUE(sim.start());
    sim.resetFaults();
    fd = simtest::openRaw(sim.devicePath());
    EXPECT_EQ(exchange(fd, ReadIdent, 33).size(), 33u);
}

TEST_F(OverPty, BehavioursAddedAtRunTime) {
    sim.withInstrument([](sim::Instrument& in) {
        in.setFunction(
            0x41, [](const sim::Request&) { return std::optional(sim::Response::ok({0x00})); });
    });
    EXPECT_EQ(exchange(fd, withCrc({1, 0x41, 3}), 5), withCrc({1, 0x41, 0}));
}

// The configurator's longest image transfers and the commands that change the instrument's
// state, through the line, seen through the simulator's accessors.
TEST_F(OverPty, ImageBlocksCommitAndDeletionThroughTheLine) {
    Bytes write = {1, 0x10, 0, 204, 0, 64, 0}; // 256 data bytes: the byte count wraps to 0
    for (int i = 0; i < 256; ++i)
        write.push_back(uint8_t(255 - i));
    EXPECT_EQ(exchange(fd, withCrc(write), 8), withCrc({1, 0x10, 0, 204, 0, 64}));
    const sim::ImageBytes image = sim.image();
    EXPECT_EQ(image[0], 252); // wire b3 b2 b1 b0: the last of the word's four bytes
    EXPECT_EQ(image[3], 255);
    EXPECT_EQ(image[252], 0);
    EXPECT_EQ(sim.commitCount(), 0);
    EXPECT_NE(sim.committedImage(), image);

    const Bytes whole = exchange(fd, withCrc({1, 3, 0, 204, 0, 255}), 5 + 1020);
    ASSERT_EQ(whole.size(), 5u + 1020u);
    EXPECT_TRUE(sim::crcOk(whole));
    EXPECT_EQ(Bytes(whole.begin() + 3, whole.begin() + 3 + 256),
              Bytes(write.begin() + 7, write.end()));

    const Bytes commit = withCrc({1, 6, 0, 58, 0, 1});
    EXPECT_EQ(exchange(fd, commit, 8), commit);
    EXPECT_EQ(sim.commitCount(), 1);
    EXPECT_EQ(sim.committedImage(), image);

    const Bytes remove = withCrc({1, 6, 0, 45, 0, 1});
    EXPECT_EQ(exchange(fd, remove, 8), remove);
    EXPECT_EQ(sim.archiveDeletions(), 1);
    EXPECT_TRUE(sim.archiveEmpty());
}

} // namespace

namespace {

// The frame history is bounded: a long run keeps its newest frames, a simulator told to keep
// none keeps none, and the request count goes on either way.
TEST(SimulatorHistory, KeepsOnlyTheNewestFramesAskedFor) {
    const struct {
        size_t limit;
        size_t kept;
    } cases[] = {{0, 0}, {3, 3}, {100, 5}};
    for (const auto& c : cases) {
        sim::SimOptions options;
        options.historyLimit = c.limit;
        sim::Simulator sim(options);
        ASSERT_TRUE(sim.start()) << sim.lastError();
        const int fd = simtest::openRaw(sim.devicePath());
        ASSERT_GE(fd, 0);
        std::vector<Bytes> requests;
        for (uint8_t reg = 1; reg <= 5; ++reg) {
            requests.push_back(withCrc({1, 3, 0, reg, 0, 1}));
            ASSERT_EQ(exchange(fd, requests.back(), 7).size(), 7u);
        }
        ::close(fd);
        EXPECT_EQ(sim.requestCount(), 5) << c.limit;
        const std::vector<Bytes> newest(requests.end() - long(c.kept), requests.end());
        EXPECT_EQ(sim.requestsReceived(), newest) << c.limit;
        EXPECT_EQ(sim.repliesSent().size(), c.kept) << c.limit;
    }
}

} // namespace
