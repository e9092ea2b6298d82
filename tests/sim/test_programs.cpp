// The instrument's regulator program store behind function 66: reads in packets of up to 128
// bytes, writes closed by the program count, and the requests it refuses.
#include "DeviceModel.h"
#include "Faults.h"
#include "ProgramMemory.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

using simtest::Bytes;
using simtest::withCrc;
using namespace sim::program;

namespace {

struct SimProgramStore : ::testing::Test {
    // Installing the device model on the instrument routes function 0x42 to the program store used
    // by every test here.
    SimProgramStore() { device.install(instrument); }

    // The CRC is added before the frame is sent. Silence is reported as a test failure and
    // returned as an empty frame, so later comparisons fail instead of dereferencing nothing.
    Bytes ask(Bytes request) {
        const auto reply = instrument.handle(withCrc(std::move(request)));
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(Bytes{});
    }
    // A write packet of `words`, little-endian as the store holds them.
    Bytes writePacket(uint8_t subType, const std::vector<uint32_t>& words) {
        // The data count is 4 bytes per word, so the 16-word packets used below declare 64.
        Bytes f{1, 0x42, subType, static_cast<uint8_t>(4 * words.size())};
        for (uint32_t w : words)
            for (int b = 0; b < 4; ++b)
                f.push_back(static_cast<uint8_t>(w >> (8 * b)));
        return f;
    }
    // Each program is a header, a title and its steps, and a final header(0) closes the list. The
    // total is count × (steps + 2) + 1 words; for example, 4 × 10 + 1 = 41.
    static std::vector<uint32_t> programsOf(int count, int steps) {
        std::vector<uint32_t> words;
        for (int p = 1; p <= count; ++p) {
            words.push_back(header(steps));
            words.push_back(title(p, 60u * static_cast<uint32_t>(p)));
            for (int s = 0; s < steps; ++s)
                words.push_back(step(Setpoint, 10 * s));
        }
        words.push_back(header(0));
        return words;
    }

    sim::Instrument instrument;
    sim::DeviceModel device;
};

// The store is pre-filled by the device model, so reads work before any write.
TEST_F(SimProgramStore, StartsWithThreeCompletePrograms) {
    const auto& words = device.programs().words();
    EXPECT_EQ(sim::countPrograms(words), 3);
    EXPECT_EQ(words.back(), header(0));
}

TEST_F(SimProgramStore, ReadsInPacketsOfAtMost128Bytes) {
    // The 164 bytes come back as one packet of 128, then one of 36, then an empty one.
    const std::vector<uint32_t> words = programsOf(4, 8); // 41 words: 164 bytes
    device.programs().setWords(words);
    // Each read reply is address, function, sub-type and data count, then the data and the CRC.
    // That is why there are 6 bytes beyond the data.
    const Bytes first = ask({1, 0x42, 1});
    ASSERT_EQ(first.size(), 6u + 128);
    EXPECT_EQ((Bytes{first[0], first[1], first[2], first[3]}), (Bytes{1, 0x42, 1, 128}));
    const Bytes second = ask({1, 0x42, 2});
    ASSERT_EQ(second.size(), 6u + 36);
    EXPECT_EQ(second[3], 36);
    // Once the data runs out, further sub-type 2 reads return a count of 0 rather than an
    // exception.
    const Bytes last = ask({1, 0x42, 2});
    EXPECT_EQ(last, withCrc({1, 0x42, 2, 0}));

    // Dropping the 4 leading bytes and the 2 CRC bytes of each packet leaves the store's words end
    // to end, little-endian.
    Bytes data(first.begin() + 4, first.end() - 2);
    data.insert(data.end(), second.begin() + 4, second.end() - 2);
    ASSERT_EQ(data.size(), 4 * words.size());
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(data[4 * i] | data[4 * i + 1] << 8 | data[4 * i + 2] << 16 |
                      uint32_t(data[4 * i + 3]) << 24,
                  words[i]);

    // Sub-type 1 starts again from the front.
    EXPECT_EQ(ask({1, 0x42, 1}), first);
}

TEST_F(SimProgramStore, WriteIsTakenWhenTheCountClosesIt) {
    const std::vector<uint32_t> words = programsOf(2, 8); // 21 words
    // Sixteen words make 64 bytes, sent as the start packet. The remaining 5 words follow as a
    // continuation.
    const std::vector<uint32_t> head(words.begin(), words.begin() + 16);
    const std::vector<uint32_t> tail(words.begin() + 16, words.end());
    EXPECT_EQ(ask(writePacket(3, head)), withCrc({1, 0x42, 3}));
    EXPECT_EQ(ask(writePacket(4, tail)), withCrc({1, 0x42, 4}));
    // Data alone does not commit the write. The store is unchanged until the count arrives.
    EXPECT_EQ(device.programs().writes(), 0);
    // A one-word packet holding the program count, 2 here, closes the write. The store then takes
    // every word sent before it.
    EXPECT_EQ(ask(writePacket(4, {2})), withCrc({1, 0x42, 4}));
    EXPECT_EQ(device.programs().writes(), 1);
    EXPECT_EQ(device.programs().lastCount(), 2u);
    EXPECT_EQ(device.programs().words(), words);
}

TEST_F(SimProgramStore, RefusedRequests) {
    struct Case {
        const char* name;
        std::vector<Bytes> before;
        Bytes request;
        uint8_t code;
    };
    // Sixteen programs of 6 steps make 16 × 8 + 1 = 129 words, so the store holds 128.
    const std::vector<uint32_t> full = programsOf(16, 6); // 129 words: one past the store
    const std::vector<uint32_t> first16(full.begin(), full.begin() + 16);
    // A start packet and 7 continuations of 16 words each fill exactly 128 words, leaving no room
    // for another.
    std::vector<Bytes> fill{writePacket(3, first16)};
    for (int p = 1; p < 8; ++p)
        fill.push_back(writePacket(4, first16));
    // The cases run in order against one store. The continuation case must come before fill opens
    // a write, and the data count 3 is refused because it is not a multiple of 4.
    const Case cases[] = {
        {"continuation without a start", {}, writePacket(4, {header(0)}), 3},
        {"more than the store holds", fill, writePacket(4, {header(0)}), 3},
        {"data count not in words", {}, {1, 0x42, 3, 3, 0, 0, 0}, 3},
        {"unknown sub-type", {}, {1, 0x42, 7}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Bytes& b : c.before)
            ask(b);
        EXPECT_EQ(ask(c.request), withCrc({1, 0xC2, c.code}));
    }
    // No case ever closed a write, so the store was never replaced.
    EXPECT_EQ(device.programs().writes(), 0);
}

TEST_F(SimProgramStore, ExceptionFaultStrikesAnyFunction) {
    sim::FaultInjector faults;
    sim::FaultPlan plan;
    // exceptionNth counts requests of every function, so the second request is struck even though
    // both are program reads.
    plan.exceptionNth = 2;
    plan.exceptionCode = 4;
    faults.setPlan(plan);
    // The first request passes, and its reply keeps function 0x42 without the exception bit.
    EXPECT_EQ(faults.respond(instrument, withCrc({1, 0x42, 1})).reply->at(1), 0x42);
    EXPECT_EQ(*faults.respond(instrument, withCrc({1, 0x42, 2})).reply, withCrc({1, 0xC2, 4}));
}

} // namespace
