// The line owner against the simulated instrument: while a run holds the line, exchanges and
// port operations of other threads are refused without touching the line or its buffers, and
// a cancelled run's wait for a silent instrument ends at once.
#include "LineOwner.h"
#include "Rgcom.h"
#include "Rgmbus.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

class LineOwnership : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        port.setTimeouts({40ms, 300ms, 500ms});
        ASSERT_TRUE(port.openAndInit(QString::fromStdString(sim.devicePath()), 115200));
    }
    // Runs `fn` on a thread of its own, as the download's worker would.
    template <class Fn> auto onOtherThread(Fn fn) {
        return std::async(std::launch::async, fn).get();
    }
    // A run's archive request under `faults`, cancelled 20 ms after it went out; the faults
    // are gone afterwards.
    void cancelAnArchiveRequest(const sim::FaultPlan& faults) {
        LineOwner& line = port.line;
        sim.setFaults(faults);
        ASSERT_TRUE(line.claimRun());
        std::thread worker([&] {
            line.adoptRun();
            EXPECT_EQ(mb.MbArchiveCmd(1, nullptr, 16, 0), MbNoReply);
            line.releaseRun();
        });
        while (sim.requestCount() < 1)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        line.cancelRun();
        worker.join();
        sim.resetFaults();
    }

    sim::Simulator sim;
    ComPort port;
    Modbus mb{port};
};

TEST_F(LineOwnership, ARunShutsOutEveryOtherThread) {
    LineOwner& line = port.line;
    ASSERT_TRUE(line.claimRun());
    // Claimed but not yet adopted: nobody may exchange, not even the claimant.
    std::memset(port.requestBuffer, 0xAA, 16);
    EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), MbNoReply);
    EXPECT_TRUE(mb.lineRefused());
    EXPECT_EQ(port.requestBuffer[0], 0xAA); // the run's request buffer is left alone
    EXPECT_FALSE(line.claimRun());

    std::promise<void> adopted, done;
    std::thread worker([&] {
        line.adoptRun();
        EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), 0); // the run's own exchanges go through
        adopted.set_value();
        done.get_future().wait();
        line.releaseRun();
    });
    adopted.get_future().wait();
    const int before = sim.requestCount();
    const struct {
        const char* name;
        std::function<bool()> refused;
    } cases[] = {
        {"read", [&] { return mb.MbReadRegs(1, 40, 4, 0x03) == MbNoReply && mb.lineRefused(); }},
        {"write", [&] { return mb.MbWriteZad(1, 60, 1, 0x03) == MbNoReply; }},
        {"archive", [&] { return mb.MbArchiveCmd(1, nullptr, 3, 0) == MbNoReply; }},
        {"close",
         [&] {
             port.ComClose();
             return port.isOpen();
         }},
        {"open",
         [&] { return !port.openAndInit(QString::fromStdString(sim.devicePath()), 115200); }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.refused()) << c.name;
    done.set_value();
    worker.join();
    EXPECT_EQ(sim.requestCount(), before); // nothing of the refused ones reached the line
    EXPECT_FALSE(line.runClaimed());
    EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), 0);
    EXPECT_FALSE(mb.lineRefused());
}

TEST_F(LineOwnership, AnExchangeHoldsTheLineAgainstAnotherThread) {
    LineOwner& line = port.line;
    ASSERT_TRUE(line.enter());
    ASSERT_TRUE(line.enter()); // holds nest on one thread
    EXPECT_FALSE(onOtherThread([&] { return line.enter(); }));
    EXPECT_FALSE(onOtherThread([&] { return line.claimRun(); }));
    line.leave();
    EXPECT_FALSE(onOtherThread([&] { return line.enter(); }));
    line.leave();
    EXPECT_TRUE(onOtherThread([&] {
        const bool entered = line.enter();
        if (entered)
            line.leave();
        return entered;
    }));
}

TEST_F(LineOwnership, CancelEndsARunsWaitAndNothingElse) {
    LineOwner& line = port.line;
    line.cancelRun(); // no run: a late stop must not fail the next exchanges
    EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), 0);

    port.setTimeouts({100ms, 8000ms, 1000ms});
    sim::FaultPlan silent;
    silent.silentFrom = 1;
    sim.setFaults(silent);
    ASSERT_TRUE(line.claimRun());
    auto waited = std::async(std::launch::async, [&] {
        line.adoptRun();
        const auto start = std::chrono::steady_clock::now();
        const uint8_t result = mb.MbArchiveCmd(1, nullptr, 16, 0);
        const auto took = std::chrono::steady_clock::now() - start;
        // Further exchanges of the cancelled run give up without waiting.
        const bool next = mb.MbArchiveCmd(1, nullptr, 3, 0) == MbNoReply;
        line.releaseRun();
        return std::make_tuple(result, took, next);
    });
    while (sim.requestCount() < 1)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    line.cancelRun();
    const auto [result, took, next] = waited.get();
    EXPECT_EQ(result, MbNoReply);
    EXPECT_LT(took, 1000ms); // the read's own time-out is 8 s
    EXPECT_TRUE(next);
    EXPECT_EQ(sim.requestCount(), 1);
    sim.resetFaults();
    EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), 0); // the release forgot the cancel
}

// The instrument may still answer a request whose wait was cancelled; that late frame is not
// taken for the answer to the next request.
TEST_F(LineOwnership, LateAnswerToACancelledRequestIsDropped) {
    port.setTimeouts({40ms, 800ms, 500ms});
    sim::FaultPlan late;
    late.delayMs = 200;
    cancelAnArchiveRequest(late);
    // The archive packet comes first, then the clock: only the clock is the reply.
    ASSERT_EQ(mb.MbReadRegs(1, 40, 4, 0x03), 0);
    EXPECT_EQ(mb.replyLength(), 13);
    EXPECT_EQ(mb.reply()[1], 0x03);
    EXPECT_EQ(sim.archiveRepliesSent().size(), 1u);
}

} // namespace

namespace {

// A wait hook that tries, from inside the wait, what a timer of the window would try.
struct TryingHook : LineWaitHook {
    Modbus* mb = nullptr;
    LineOwner* line = nullptr;
    int begins = 0, waits = 0, ends = 0;
    int refusedInside = 0;
    bool claimedInside = false;
    void waitBegins() override { ++begins; }
    void waiting() override {
        ++waits;
        if (waits == 1) {
            if (mb->MbReadRegs(1, 40, 4, 0x03) == MbNoReply && mb->lineRefused())
                ++refusedInside;
            claimedInside = line->claimRun();
        }
    }
    void waitEnds() override { ++ends; }
};

} // namespace

// A silent instrument: the installing thread's wait is cut into slices with the hook called
// between them, nothing started from the hook reaches the line, and the wait keeps its length.
TEST_F(LineOwnership, WaitHookRunsDuringASilentWaitAndHoldsOtherExchanges) {
    TryingHook hook;
    hook.mb = &mb;
    hook.line = &port.line;
    port.setWaitHook(&hook);
    port.setTimeouts({40ms, 600ms, 500ms});
    sim::FaultPlan plan;
    plan.silentFrom = 1;
    sim.setFaults(plan);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), MbNoReply);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(mb.lineRefused());
    EXPECT_GE(took, 590ms);
    EXPECT_EQ(hook.begins, 1);
    EXPECT_EQ(hook.ends, 1);
    EXPECT_GT(hook.waits, 5); // 400 ms after the grace time, in slices of 20 ms
    EXPECT_EQ(hook.refusedInside, 1);
    EXPECT_FALSE(hook.claimedInside);
    EXPECT_EQ(sim.requestCount(), 1);

    // A prompt reply never reaches the hook; another thread's silent wait does not either.
    sim.resetFaults();
    EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), 0);
    sim.setFaults(plan);
    EXPECT_EQ(onOtherThread([&] { return mb.MbReadRegs(1, 191, 2, 0x03); }), MbNoReply);
    EXPECT_EQ(hook.begins, 1);
    EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), MbNoReply); // afterwards the line is free again
    EXPECT_FALSE(mb.lineRefused());
    port.setWaitHook(nullptr);
}

// A cancelled request leaves its reply awaited as stale, but a frame of the function the next
// request asks for cannot be told from that request's own reply: taken, not dropped.
TEST_F(LineOwnership, ASecondExchangeOfTheSameFunctionAfterACancelledOneGetsItsReply) {
    port.setTimeouts({100ms, 2000ms, 1000ms});
    sim::FaultPlan silent;
    silent.silentFrom = 1;
    cancelAnArchiveRequest(silent);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(mb.MbArchiveCmd(1, nullptr, 16, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms); // not the read's time-out
    EXPECT_EQ(mb.reply()[1], 0x41);
    EXPECT_EQ(sim.requestCount(), 1); // since the reset
    EXPECT_EQ(sim.archiveRepliesSent().size(), 1u);
}
