// The owner of the sample buffer: one claim at a time from any thread, refused rather than
// queued, and listeners told of every claim and release in the order they happened, with
// whether the holder changed the buffer.
#include "Rgggf.h"
#include "SampleBufferOwner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Every notification, as the listener heard it: +1 claimed, 0 released unchanged, -1 released
// changed.
struct Listener {
    explicit Listener(SampleBufferOwner& owner) {
        // No receiver object: called on the thread that claims or releases.
        QObject::connect(&owner, &SampleBufferOwner::bufferClaimed, [this] { add(1); });
        QObject::connect(&owner, &SampleBufferOwner::bufferReleased,
                         [this](bool changed) { add(changed ? -1 : 0); });
    }
    void add(int event) {
        std::lock_guard lock(m);
        events.push_back(event);
    }
    std::vector<int> heard() {
        std::lock_guard lock(m);
        return events;
    }
    std::mutex m;
    std::vector<int> events;
};

TEST(BufferOwner, OneClaimAtATimeUntilItsHolderLetsGo) {
    SampleBuffer buffer;
    SampleBufferOwner owner(buffer);
    Listener listener(owner);
    EXPECT_FALSE(owner.claimed());
    {
        BufferClaim first = owner.claim();
        ASSERT_TRUE(first);
        EXPECT_TRUE(owner.claimed());
        BufferClaim second = owner.claim();
        EXPECT_FALSE(second); // refused, and nobody hears of it
        BufferClaim moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_TRUE(owner.claimed()); // moving hands the claim on
        second.release();             // an empty claim releases nothing
        EXPECT_TRUE(owner.claimed());
    } // the holder goes out of scope
    EXPECT_FALSE(owner.claimed());
    BufferClaim again = owner.claim();
    ASSERT_TRUE(again);
    again.release();
    again.release();
    EXPECT_FALSE(owner.claimed());
    EXPECT_EQ(listener.heard(), (std::vector<int>{1, 0, 1, 0}));
}

TEST(BufferOwner, ReleaseSaysWhetherTheHolderChangedTheBuffer) {
    const uint8_t frame[] = {1, 65, 2, 8, 0, 1, 0, 0, 0, 0, 0x03, 0xE8, 0, 0, 0, 0, 1, 1, 20, 20};
    const struct {
        const char* what;
        std::function<void(SampleBuffer&)> fill;
        bool changed;
    } cases[] = {
        {"nothing written", [](SampleBuffer&) {}, false},
        {"only the interval set", [](SampleBuffer& b) { b.SetInterval(1, 2, 3, 4); }, false},
        {"cleared", [](SampleBuffer& b) { b.Clear(); }, true},
        {"a frame appended", [&](SampleBuffer& b) { b.AppendFrame(frame, sizeof frame); }, true},
    };
    for (const auto& c : cases) {
        SampleBuffer buffer;
        SampleBufferOwner owner(buffer);
        Listener listener(owner);
        BufferClaim claim = owner.claim();
        c.fill(buffer);
        claim.release();
        EXPECT_EQ(listener.heard(), (std::vector<int>{1, c.changed ? -1 : 0})) << c.what;
    }
}

// Two workers claim over and over: never both at once, and the listener hears claims and
// releases strictly alternating, as they happened.
TEST(BufferOwner, ClaimsFromTwoThreads) {
    SampleBuffer buffer;
    SampleBufferOwner owner(buffer);
    Listener listener(owner);
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> granted{0};
    const auto worker = [&] {
        for (int i = 0; i < 2000; ++i) {
            BufferClaim claim = owner.claim();
            if (!claim)
                continue;
            ++granted;
            if (holders.fetch_add(1) != 0)
                ++overlaps;
            buffer.SetInstrumentNumber(static_cast<uint32_t>(i)); // the holder writes alone
            holders.fetch_sub(1);
        }
    };
    std::thread a(worker);
    std::thread b(worker);
    a.join();
    b.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_FALSE(owner.claimed());
    const std::vector<int> heard = listener.heard();
    ASSERT_EQ(heard.size(), 2u * static_cast<size_t>(granted.load()));
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], i % 2 == 0 ? 1 : 0) << "notification " << i;
}

// A worker that releases on its own thread: a listener living on the window's thread hears of
// it there, through its event loop, after everything the worker wrote.
TEST(BufferOwner, ReleaseOnAWorkerIsQueuedToTheListenersThread) {
    int argc = 1;
    char name[] = "test_archive";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SampleBuffer buffer;
    SampleBufferOwner owner(buffer);
    QObject listener;
    std::vector<bool> heard;
    QThread* heardOn = nullptr;
    uint32_t numberSeen = 0;
    QObject::connect(&owner, &SampleBufferOwner::bufferReleased, &listener, [&](bool changed) {
        heard.push_back(changed);
        heardOn = QThread::currentThread();
        numberSeen = buffer.InstrumentNumber();
    });

    BufferClaim claim = owner.claim();
    ASSERT_TRUE(claim);
    std::thread worker([&buffer, held = std::move(claim)]() mutable {
        buffer.Clear();
        buffer.SetInstrumentNumber(1234567);
        held.release();
    });
    worker.join();
    EXPECT_FALSE(owner.claimed());
    EXPECT_TRUE(heard.empty()); // not before the listener's thread runs its events
    QElapsedTimer waited;
    waited.start();
    while (heard.empty() && waited.elapsed() < 2000)
        QCoreApplication::processEvents();
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_EQ(heardOn, QThread::currentThread());
    EXPECT_EQ(numberSeen, 1234567u);
}

} // namespace
