// The instrument's archive: the generated recordings, the function-65 packets and the read
// protocol (start sub-types, continuation, reads by date, deletion), frame in, frame out, and
// a download through the line.
#include "ArchiveModel.h"
#include "DeviceModel.h"
#include "SimTestUtil.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using namespace std::chrono;
using simtest::Bytes;
using simtest::withCrc;

namespace {

constexpr uint32_t Factory = 1234567; // 0x0012D687

// Reads the packets of one download back into blocks, the way the wire format is documented:
// header words big-endian, samples low byte first.
struct Download {
    std::vector<Bytes> replies; // without CRC
    std::vector<sim::ArchiveBlock> blocks;
    bool ended = false;     // the last reply is the end packet
    bool noData = false;    // the first reply carried n = 0
    uint32_t endNumber = 0; // factory number of the end packet
};

void decode(Download& d) {
    for (const Bytes& r : d.replies) {
        ASSERT_GE(r.size(), 4u);
        ASSERT_EQ(r[1], 0x41);
        const size_t n = r[3];
        ASSERT_EQ(r.size(), 4 + 2 * n);
        const uint8_t* data = r.data() + 4;
        size_t first = 0;
        switch (r[2]) {
        case 2: {
            ASSERT_GE(n, 8u);
            sim::ArchiveBlock b;
            b.period = uint16_t(data[0] << 8 | data[1]);
            b.unitCode = data[2];
            b.sensorType = data[3];
            b.rangeMin = int16_t(data[4] << 8 | data[5]);
            b.rangeMax = int16_t(data[6] << 8 | data[7]);
            EXPECT_EQ(data[8], 0) << "lead byte";
            const auto t = sim::archiveTime(std::span<const uint8_t, 8>(data + 8, 8));
            ASSERT_TRUE(t);
            b.start = *t;
            d.blocks.push_back(b);
            first = 16;
            break;
        }
        case 3:
            ASSERT_FALSE(d.blocks.empty()) << "samples before any block opener";
            break;
        case 7:
            ASSERT_EQ(n, 2u);
            d.endNumber = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 |
                          uint32_t(data[2]) << 8 | data[3];
            d.ended = true;
            continue;
        default:
            ASSERT_EQ(n, 0u) << "sub-type " << int(r[2]);
            d.noData = true;
            continue;
        }
        for (size_t i = first; i < 2 * n; i += 2)
            d.blocks.back().samples.push_back(uint16_t(data[i] | data[i + 1] << 8));
    }
}

// Samples [from, to) of the archive counted across its blocks, as the blocks a read of them
// yields: every block's share with the time of its own first sample.
std::vector<sim::ArchiveBlock> slice(const std::vector<sim::ArchiveBlock>& blocks, size_t from,
                                     size_t to) {
    std::vector<sim::ArchiveBlock> out;
    size_t base = 0;
    for (const sim::ArchiveBlock& b : blocks) {
        const size_t lo = std::max(from, base), hi = std::min(to, base + b.samples.size());
        if (lo < hi) {
            sim::ArchiveBlock part = b;
            part.start = b.timeOf(lo - base);
            part.samples.assign(b.samples.begin() + ptrdiff_t(lo - base),
                                b.samples.begin() + ptrdiff_t(hi - base));
            out.push_back(part);
        }
        base += b.samples.size();
    }
    return out;
}

sim::ArchiveBlock block(uint16_t period, uint8_t sensor, uint8_t unit, int16_t lo, int16_t hi,
                        sim::ArchiveTime start, size_t n, int seed) {
    sim::ArchiveBlock b{period, sensor, unit, lo, hi, start, {}};
    for (size_t i = 0; i < n; ++i)
        b.samples.push_back(uint16_t(2000 + (seed * 7919 + i * 263) % 58001));
    return b;
}

// Three blocks: 130 samples from 23:58 on New Year's Eve across midnight, a pause of an hour,
// 56 more with the same settings, then after a settings change 57 at another period, sensor,
// unit and range. Global sample indexes: [0, 130), [130, 186), [186, 243).
std::vector<sim::ArchiveBlock> smallArchive() {
    const sim::ArchiveTime t0 = sys_days(2021y / 12 / 31) + 23h + 58min;
    std::vector<sim::ArchiveBlock> blocks;
    blocks.push_back(block(10, 11, 0x81, -500, 13000, t0, 130, 1));
    blocks.push_back(block(10, 11, 0x81, -500, 13000, blocks[0].end() + 1h, 56, 2));
    blocks.push_back(block(2, 22, 0, 0, 3200, blocks[1].end() + 15s, 57, 3));
    return blocks;
}
constexpr size_t SmallTotal = 243;

class Archive : public ::testing::Test {
protected:
    static sim::SimOptions options() {
        sim::SimOptions o;
        o.factoryNumber = Factory;
        o.archivePackets = 0;
        return o;
    }
    Archive() : instrument(options()), device(options()) {
        device.install(instrument);
        device.archive().setBlocks(smallArchive());
    }

    // The reply to `request` without its CRC; every reply fits the master's 134 bytes.
    Bytes ask(const Bytes& request) {
        const auto reply = instrument.handle(withCrc(request));
        if (!reply)
            return {};
        EXPECT_TRUE(sim::crcOk(*reply));
        EXPECT_LE(reply->size(), sim::archive::MaxReplyBytes);
        return Bytes(reply->begin(), reply->end() - 2);
    }
    static Bytes byDateRequest(sim::ArchiveTime from, sim::ArchiveTime to) {
        Bytes rq = {1, 0x41, 13};
        const sim::ArchiveStamp a = sim::archiveStamp(from, 13), b = sim::archiveStamp(to);
        rq.insert(rq.end(), a.begin(), a.end());
        rq.insert(rq.end(), b.begin(), b.end());
        return rq;
    }
    // The start request, then next-packet requests until the end packet, a reply without
    // data or `packets` replies in all (0: no limit).
    Download read(const Bytes& start, size_t packets = 0) {
        Download d;
        d.replies.push_back(ask(start));
        auto more = [&] {
            const Bytes& r = d.replies.back();
            return r.size() >= 4 && r[2] != 7 && r[3] != 0 &&
                   (packets == 0 || d.replies.size() < packets) && d.replies.size() < 30000;
        };
        while (more())
            d.replies.push_back(ask({1, 0x41, 3}));
        decode(d);
        return d;
    }
    Download read(uint8_t sub, size_t packets = 0) { return read({1, 0x41, sub}, packets); }

    sim::Instrument instrument;
    sim::DeviceModel device;
};

TEST_F(Archive, OpenerCarriesHeaderWordsBigEndianThenSamplesLowByteFirst) {
    const sim::ArchiveBlock b = smallArchive()[0];
    Bytes expected = {1,    0x41, 2,    64,   // address, function, opener, 64 words
                      0,    10,               // period 10 s
                      0x81, 11,               // unit code, sensor type
                      0xFE, 0x0C, 0x32, 0xC8, // range -500 .. 13000
                      0,    0,    58,   23,   31, 12, 21, 20}; // 2021-12-31 23:58:00
    for (size_t i = 0; i < 56; ++i) {
        expected.push_back(uint8_t(b.samples[i] & 0xFF));
        expected.push_back(uint8_t(b.samples[i] >> 8));
    }
    EXPECT_EQ(ask({1, 0x41, 16}), expected);
    const Bytes more = ask({1, 0x41, 3});
    ASSERT_EQ(more.size(), 4u + 128u);
    EXPECT_EQ(Bytes(more.begin(), more.begin() + 6),
              (Bytes{1, 0x41, 3, 64, uint8_t(b.samples[56]), uint8_t(b.samples[56] >> 8)}));
    // The end packet carries the factory number, most significant byte first.
    Bytes last;
    for (int k = 0; k < 10 && (last.size() < 3 || last[2] != 7); ++k)
        last = ask({1, 0x41, 3});
    EXPECT_EQ(last, (Bytes{1, 0x41, 7, 2, 0x00, 0x12, 0xD6, 0x87}));
}

TEST_F(Archive, PacketsFollowTheBlockLength) {
    const struct {
        size_t samples;
        std::vector<std::pair<int, int>> packets; // sub-type, word count
    } cases[] = {
        {1, {{2, 9}, {7, 2}}},
        {55, {{2, 63}, {7, 2}}},
        {56, {{2, 64}, {7, 2}}},
        {57, {{2, 64}, {3, 1}, {7, 2}}},
        {120, {{2, 64}, {3, 64}, {7, 2}}},
        {121, {{2, 64}, {3, 64}, {3, 1}, {7, 2}}},
        {0, {{7, 2}}},
    };
    const sim::ArchiveTime t = sys_days(2024y / 2 / 29) + 12h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        device.archive().setBlocks({block(5, 22, 0, 0, 3200, t, c.samples, 4)});
        const Download d = read(16);
        std::vector<std::pair<int, int>> got;
        for (const Bytes& r : d.replies)
            got.emplace_back(r[2], r[3]);
        EXPECT_EQ(got, c.packets);
        EXPECT_EQ(device.archive().fullReadPacketCount(), c.packets.size());
        EXPECT_EQ(sim::packetsForSamples(c.samples) + 1, c.packets.size());
        EXPECT_EQ(d.blocks, slice(device.archive().blocks(), 0, c.samples));
    }
}

TEST_F(Archive, FullReadGivesBackEveryBlock) {
    const Download d = read(16);
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.endNumber, Factory);
    EXPECT_EQ(d.blocks, smallArchive());
    EXPECT_EQ(d.replies.size(), 7u); // 3 + 1 + 2 data packets and the end packet
    // A block across midnight stays one block.
    EXPECT_NE(floor<days>(d.blocks[0].start), floor<days>(d.blocks[0].end()));
    // The packets a full read would get are the ones it got.
    std::vector<Bytes> expected;
    for (const sim::ArchivePacket& p : device.archive().fullRead(Factory)) {
        Bytes frame = {1, 0x41};
        const Bytes body = sim::replyBody(p);
        frame.insert(frame.end(), body.begin(), body.end());
        expected.push_back(frame);
    }
    EXPECT_EQ(d.replies, expected);
}

// Each scenario runs its reads in order on a fresh instrument.
TEST_F(Archive, StartSubTypesAndContinuation) {
    struct Step {
        uint8_t sub;
        size_t packets;  // replies taken in all, the start's included; 0: to the end
        size_t from, to; // samples expected, counted across the blocks
        bool emptyAfter; // the archive is deleted afterwards
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a full read keeps the archive",
         {{16, 0, 0, SmallTotal, false}, {16, 0, 0, SmallTotal, false}}},
        {"17 clears once the end packet is out",
         {{17, 0, 0, SmallTotal, true}, {16, 0, 0, 0, true}}},
        {"17 broken off keeps the archive, 18 takes the rest",
         {{17, 2, 0, 120, false}, {18, 0, 120, SmallTotal, false}}},
        {"18 on a fresh instrument reads everything", {{18, 0, 0, SmallTotal, false}}},
        {"18 resumes inside a block and again after it",
         {{16, 1, 0, 56, false},
          {18, 2, 56, 130, false},
          {18, 0, 130, SmallTotal, false},
          {18, 0, 0, 0, false}}},
        {"19 clears once the end packet is out",
         {{16, 3, 0, 130, false}, {19, 0, 130, SmallTotal, true}, {18, 0, 0, 0, true}}},
        {"19 broken off keeps the archive",
         {{19, 4, 0, 186, false}, {16, 0, 0, SmallTotal, false}}},
        {"19 with nothing new still clears", {{16, 0, 0, SmallTotal, false}, {19, 0, 0, 0, true}}},
        {"a full read moves the mark back",
         {{16, 0, 0, SmallTotal, false}, {16, 1, 0, 56, false}, {18, 0, 56, SmallTotal, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device.archive().setBlocks(smallArchive());
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            SCOPED_TRACE(::testing::Message() << "step " << s << ", sub-type " << int(step.sub));
            const Download d = read(step.sub, step.packets);
            EXPECT_EQ(d.blocks, slice(smallArchive(), step.from, step.to));
            if (step.packets == 0) {
                EXPECT_TRUE(d.ended);
                EXPECT_EQ(d.endNumber, Factory);
            }
            if (step.from == step.to) { // nothing to read: the end packet at once
                EXPECT_EQ(d.replies.size(), 1u);
            }
            EXPECT_EQ(device.archiveEmpty(), step.emptyAfter);
        }
    }
}

TEST_F(Archive, ContinueReadsWhatWasRecordedSince) {
    ASSERT_TRUE(read(16).ended);
    const sim::ArchiveBlock later =
        block(30, 22, 0, 0, 1600, smallArchive().back().end() + 24h, 70, 5);
    device.archive().append(later);
    EXPECT_EQ(read(18).blocks, std::vector{later});
    EXPECT_EQ(read(16).blocks.size(), 4u);
}

// Recording goes on while reads come and go: each sample falls on its period of the clock, a
// read under way is not disturbed, and a continued read finds exactly what came in between.
TEST_F(Archive, RecordingAddsOneSamplePerPeriodForTheNextContinuedRead) {
    sim::ArchiveTime now = sys_days(2026y / 12 / 13) + 10h;
    device.setTimeSource([&] { return system_clock::time_point(now.time_since_epoch()); });
    ASSERT_EQ(device.setClock({0, 0, 10, 0, 12, 13, 20, 26}), 0); // the clock at `now`
    device.setRecordPeriod(5);
    ASSERT_TRUE(read(16).ended);

    now += 4s;
    device.recordDue();
    EXPECT_TRUE(read(18).blocks.empty()) << "nothing due before the first period";

    now += 21s; // samples at +5, +10, +15, +20, +25
    device.recordDue();
    const std::vector<sim::ArchiveBlock> first = read(18).blocks;
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].period, 5);
    EXPECT_EQ(first[0].start, sys_days(2026y / 12 / 13) + 10h + 5s);
    EXPECT_EQ(first[0].samples.size(), 5u);
    EXPECT_EQ(first[0].sensorType, smallArchive().back().sensorType)
        << "settings of the last block";

    // Broken off after its opener, the next continued read resumes mid-block; samples recorded
    // meanwhile join the same block.
    now += 200s;
    device.recordDue();
    const Download part = read(18, 1);
    now += 10s;
    device.recordDue();
    const Download rest = read(18);
    ASSERT_EQ(part.blocks.size(), 1u);
    ASSERT_EQ(rest.blocks.size(), 1u);
    EXPECT_EQ(part.blocks[0].samples.size() + rest.blocks[0].samples.size(), 42u);
    EXPECT_EQ(rest.blocks[0].start, part.blocks[0].timeOf(part.blocks[0].samples.size()));
    EXPECT_EQ(rest.blocks[0].end(), sys_days(2026y / 12 / 13) + 10h + 235s);
    EXPECT_EQ(device.archive().blocks().size(), 4u) << "one recorded block";
}

TEST_F(Archive, ReadByDateTakesTheSamplesInsideTheInterval) {
    const auto blocks = smallArchive();
    const sim::ArchiveBlock &b0 = blocks[0], &b1 = blocks[1], &b2 = blocks[2];
    const struct {
        const char* what;
        sim::ArchiveTime from, to;
        size_t first, last; // samples [first, last) across blocks; equal: no data
    } cases[] = {
        {"everything", b0.start - 24h, b2.end() + 24h, 0, SmallTotal},
        {"both ends on samples", b0.timeOf(10), b0.timeOf(20), 10, 21},
        {"ends between samples", b0.timeOf(10) + 1s, b0.timeOf(20) + 9s, 11, 21},
        {"one instant on a sample", b0.timeOf(7), b0.timeOf(7), 7, 8},
        {"across midnight", sys_days(2021y / 12 / 31) + 23h + 59min + 50s,
         sys_days(2022y / 1 / 1) + 10s, 11, 14},
        {"across the pause", b0.timeOf(120), b1.timeOf(5), 120, 136},
        {"across the change of settings", b1.timeOf(50), b2.timeOf(3), 180, 190},
        {"inside the pause", b0.end() + 1s, b1.start - 1s, 0, 0},
        {"before the archive", b0.start - 48h, b0.start - 1s, 0, 0},
        {"after the archive", b2.end() + 1s, b2.end() + 48h, 0, 0},
        {"end before begin", b0.timeOf(20), b0.timeOf(10), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Download d = read(byDateRequest(c.from, c.to));
        if (c.first == c.last) {
            EXPECT_EQ(d.replies, std::vector<Bytes>{(Bytes{1, 0x41, 13, 0})});
            EXPECT_EQ(ask({1, 0x41, 3})[2], 7); // nothing under way
            continue;
        }
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.blocks, slice(blocks, c.first, c.last));
    }
    // Reads by date leave the continue mark where it was.
    EXPECT_EQ(read(18).blocks, blocks);
    EXPECT_FALSE(device.archiveEmpty());
}

TEST_F(Archive, RefusesWhatItDoesNotServe) {
    Bytes badMonth = byDateRequest(smallArchive()[0].start, smallArchive()[0].end());
    badMonth[3 + 5] = 13;
    Bytes badHour = byDateRequest(smallArchive()[0].start, smallArchive()[0].end());
    badHour[3 + 8 + 3] = 24;
    const struct {
        const char* what;
        Bytes request;
    } cases[] = {
        {"sub-type 4", {1, 0x41, 4, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"sub-type 0", {1, 0x41, 0}},
        {"sub-type 99", {1, 0x41, 99}},
        {"next packet with a payload", {1, 0x41, 3, 0}},
        {"full read with a payload", {1, 0x41, 16, 0}},
        {"interval one byte short", Bytes(badMonth.begin(), badMonth.end() - 1)},
        {"month 13", badMonth},
        {"hour 24", badHour},
    };
    ASSERT_EQ(read(16, 2).replies.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(c.request), (Bytes{1, 0xC1, 3}));
    }
    // A flash page read in between is served and leaves the read alone.
    const Bytes page = ask({1, 0x41, 15, 0, 0, 0, 0x80});
    ASSERT_GE(page.size(), 6u);
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 6), (Bytes{1, 0x41, 15, 64, 0x85, 0xCA}));
    // The read under way goes on where it was: sample 120 of the first block.
    const uint16_t code = smallArchive()[0].samples[120];
    const Bytes next = ask({1, 0x41, 3});
    EXPECT_EQ(Bytes(next.begin(), next.begin() + 6),
              (Bytes{1, 0x41, 3, 10, uint8_t(code & 0xFF), uint8_t(code >> 8)}));
}

TEST_F(Archive, NextPacketWithoutAReadGetsTheEndPacket) {
    const Bytes end = {1, 0x41, 7, 2, 0x00, 0x12, 0xD6, 0x87};
    EXPECT_EQ(ask({1, 0x41, 3}), end);
    ASSERT_TRUE(read(16).ended);
    EXPECT_EQ(ask({1, 0x41, 3}), end);
    EXPECT_EQ(ask({1, 0x41, 3}), end);
    EXPECT_EQ(device.archive().continueMark(), (sim::ArchiveModel::Position{2, 57}));
}

TEST_F(Archive, DeletionEmptiesTheArchiveAndEndsARead) {
    ASSERT_EQ(read(16, 2).blocks.size(), 1u);
    EXPECT_EQ(ask({1, 6, 0, 45, 0, 1}), (Bytes{1, 6, 0, 45, 0, 1}));
    EXPECT_TRUE(device.archiveEmpty());
    EXPECT_EQ(device.archiveDeletions(), 1);
    EXPECT_EQ(ask({1, 0x41, 3})[2], 7);
    for (uint8_t sub : {16, 17, 18, 19}) {
        SCOPED_TRACE(int(sub));
        const Download d = read(sub);
        EXPECT_EQ(d.replies.size(), 1u);
        EXPECT_TRUE(d.ended);
    }
    EXPECT_EQ(read(byDateRequest(sys_days(2000y / 1 / 1), sys_days(2099y / 1 / 1))).replies,
              std::vector<Bytes>{(Bytes{1, 0x41, 13, 0})});
    EXPECT_EQ(device.archive().fullReadPacketCount(), 1u);
}

// A download counts its packets, the end packet included, and gives up beyond 20000: an
// archive of exactly that many reads to its end packet.
TEST_F(Archive, ReadOfAnArchiveAtTheDownloadLimit) {
    device.archive().setBlocks(sim::generateArchive({sim::archive::DownloadPacketLimit, 0, 3}));
    const Download d = read(16);
    EXPECT_EQ(d.replies.size(), size_t(sim::archive::DownloadPacketLimit));
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.blocks, device.archive().blocks());
}

TEST(ArchiveGenerator, SizeAsAsked) {
    const struct {
        sim::ArchiveRecipe recipe;
        size_t packets; // 0: not fixed by the recipe
        size_t samples; // 0: not fixed by the recipe
    } cases[] = {
        {{0, 0, 1}, 1, 0},
        {{1, 0, 1}, 1, 0},
        {{2, 0, 1}, 2, 0},
        {{7, 0, 2}, 7, 0},
        {{120, 0, 3}, 120, 0},
        {{2000, 0, 4}, 2000, 0},
        {{sim::archive::DownloadPacketLimit + 1, 0, 3},
         size_t(sim::archive::DownloadPacketLimit) + 1,
         0},
        {{sim::archive::MaxPackets, 0, 5}, size_t(sim::archive::MaxPackets), 0},
        {{120, 1, 6}, 0, 1},
        {{0, 1000, 7}, 0, 1000},
        {{0, 250'000, 8}, 0, 250'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.recipe.packets << " packets, " << c.recipe.samples
                                          << " samples, seed " << c.recipe.seed);
        const sim::ArchiveModel model(sim::generateArchive(c.recipe));
        if (c.packets) {
            EXPECT_EQ(model.fullReadPacketCount(), c.packets);
        }
        if (c.samples) {
            EXPECT_EQ(model.sampleCount(), c.samples);
        }
        EXPECT_EQ(model.empty(), c.packets == 1);
    }
}

TEST(ArchiveGenerator, SameSeedSameArchive) {
    for (const sim::ArchiveRecipe recipe :
         {sim::ArchiveRecipe{120, 0, 1}, sim::ArchiveRecipe{3000, 0, 77},
          sim::ArchiveRecipe{0, 5000, 4'000'000'000u}}) {
        SCOPED_TRACE(recipe.seed);
        const auto a = sim::generateArchive(recipe);
        EXPECT_EQ(a, sim::generateArchive(recipe));
        sim::ArchiveRecipe other = recipe;
        ++other.seed;
        EXPECT_NE(a, sim::generateArchive(other));
    }
    // Through the simulator's options too.
    sim::SimOptions o;
    o.archivePackets = 50;
    o.archiveSeed = 9;
    EXPECT_EQ(sim::Simulator(o).archivePackets(), sim::Simulator(o).archivePackets());
    EXPECT_EQ(sim::Simulator(o).archivePacketCount(), 50);
}

// What a recording looks like: codes inside the range, calm signals, every kind of block
// boundary, one block across midnight, time running forward.
TEST(ArchiveGenerator, LooksLikeARecording) {
    for (const sim::ArchiveRecipe recipe :
         {sim::ArchiveRecipe{12, 0, 1}, sim::ArchiveRecipe{120, 0, 2},
          sim::ArchiveRecipe{120, 0, 3}, sim::ArchiveRecipe{0, 2000, 4},
          sim::ArchiveRecipe{20000, 0, 5}}) {
        SCOPED_TRACE(::testing::Message() << recipe.packets << " packets, seed " << recipe.seed);
        const auto blocks = sim::generateArchive(recipe);
        ASSERT_GE(blocks.size(), 5u);
        bool pause = false, period = false, sensor = false, range = false, midnight = false;
        uint16_t least = 0xFFFF, most = 0;
        const std::set<uint16_t> periods = {1, 2, 3, 5, 10, 15, 20, 30, 60};
        for (size_t i = 0; i < blocks.size(); ++i) {
            const sim::ArchiveBlock& b = blocks[i];
            ASSERT_FALSE(b.samples.empty());
            EXPECT_TRUE(periods.count(b.period)) << b.period;
            EXPECT_LT(b.rangeMin, b.rangeMax);
            double step = 0;
            for (size_t s = 0; s < b.samples.size(); ++s) {
                ASSERT_GE(b.samples[s], sim::SampleCodeMin);
                ASSERT_LE(b.samples[s], sim::SampleCodeMax);
                if (s > 0)
                    step += std::abs(int(b.samples[s]) - int(b.samples[s - 1]));
            }
            if (b.samples.size() > 1) { // on average within 2 % of the range per sample
                EXPECT_LT(step / double(b.samples.size() - 1), 0.02 * 58000) << "block " << i;
            }
            least = std::min(least, *std::min_element(b.samples.begin(), b.samples.end()));
            most = std::max(most, *std::max_element(b.samples.begin(), b.samples.end()));
            midnight |= floor<days>(b.start) != floor<days>(b.end());
            if (i == 0)
                continue;
            const sim::ArchiveBlock& a = blocks[i - 1];
            EXPECT_GT(b.start, a.end()) << "block " << i;
            const bool sameInput = a.sensorType == b.sensorType && a.unitCode == b.unitCode;
            const bool sameRange = a.rangeMin == b.rangeMin && a.rangeMax == b.rangeMax;
            pause |= sameInput && sameRange && a.period == b.period && b.start - a.end() >= 10min;
            period |= a.period != b.period;
            sensor |= !sameInput;
            range |= sameInput && !sameRange;
        }
        EXPECT_TRUE(pause);
        EXPECT_TRUE(period);
        EXPECT_TRUE(sensor);
        EXPECT_TRUE(range);
        EXPECT_TRUE(midnight);
        EXPECT_GT(most - least, 0.2 * 58000); // not a flat line
    }
}

// A download through the line, kept as an archive file keeps it: every reply frame without
// its CRC. The file matches what the simulator recorded, and faults hit archive exchanges too.
class ArchiveOverPty : public ::testing::Test {
protected:
    static sim::SimOptions options() {
        sim::SimOptions o;
        o.archivePackets = 40;
        o.archiveSeed = 11;
        return o;
    }
    void SetUp() override {
        ASSERT_TRUE(sim.start()) << sim.lastError();
        fd = simtest::openRaw(sim.devicePath());
        ASSERT_GE(fd, 0);
        file = std::filesystem::temp_directory_path() /
               ("tars45-sim-archive-" + std::to_string(getpid()) + ".bin");
    }
    void TearDown() override {
        if (fd >= 0)
            ::close(fd);
        std::filesystem::remove(file);
    }
    Bytes exchange(const Bytes& request) {
        return simtest::exchange(fd, withCrc(request), sim::archive::MaxReplyBytes);
    }

    sim::Simulator sim{options()};
    int fd = -1;
    std::filesystem::path file;
};

TEST_F(ArchiveOverPty, DownloadedFileMatchesTheFramesSent) {
    const std::vector<Bytes> packets = sim.archivePackets();
    ASSERT_EQ(packets.size(), 40u);
    std::vector<Bytes> received;
    {
        std::ofstream out(file, std::ios::binary);
        Bytes rq = {1, 0x41, 16};
        for (int k = 0; k < 100; ++k) {
            const Bytes reply = exchange(rq);
            ASSERT_TRUE(sim::crcOk(reply)) << "packet " << k;
            received.push_back(reply);
            out.write(reinterpret_cast<const char*>(reply.data()),
                      std::streamsize(4 + 2 * reply[3]));
            if (reply[2] == 7)
                break;
            rq = {1, 0x41, 3};
            // Other requests in between do not disturb the read.
            if (k == 5) {
                ASSERT_EQ(exchange({1, 3, 0, 55, 0, 2}).size(), 9u);
            }
        }
    }
    EXPECT_EQ(received, packets);
    EXPECT_EQ(sim.archiveRepliesSent(), received);
    std::ifstream in(file, std::ios::binary);
    const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<Bytes> sent = sim.archiveRepliesSent();
    EXPECT_EQ(stored, sim::archiveFileImage(sent));
    size_t frameBytes = 0;
    for (const Bytes& r : received)
        frameBytes += r.size() - 2;
    EXPECT_EQ(stored.size(), frameBytes);
}

TEST_F(ArchiveOverPty, FaultsStrikeArchiveExchanges) {
    const std::vector<Bytes> packets = sim.archivePackets();
    sim::FaultPlan plan;
    plan.dropNth = 3;   // never reaches the instrument: asking again gets the same packet
    plan.badCrcNth = 5; // the instrument moved on: the packet is lost to the master
    sim.setFaults(plan);
    EXPECT_EQ(exchange({1, 0x41, 16}), packets[0]);
    EXPECT_EQ(exchange({1, 0x41, 3}), packets[1]);
    EXPECT_TRUE(simtest::exchange(fd, withCrc({1, 0x41, 3}), 134, 150).empty());
    EXPECT_EQ(exchange({1, 0x41, 3}), packets[2]);
    const Bytes damaged = exchange({1, 0x41, 3});
    EXPECT_FALSE(sim::crcOk(damaged));
    EXPECT_EQ(Bytes(damaged.begin(), damaged.end() - 2),
              Bytes(packets[3].begin(), packets[3].end() - 2));
    EXPECT_EQ(exchange({1, 0x41, 3}), packets[4]);
    const std::vector<Bytes> sent = sim.archiveRepliesSent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[3], damaged);
}

} // namespace
