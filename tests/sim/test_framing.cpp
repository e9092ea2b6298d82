// Cutting the received byte stream into frames, and the timing of paced replies.
#include "Framing.h"
#include "Pacing.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::withCrc;

namespace {

// head holds the bytes received so far. length is the full frame length including CRC, or one of
// the two sentinels.
struct LengthCase {
    Bytes head;
    int length;
};

TEST(RequestFrameLength, FromItsOwnBytes) {
    // Functions 0, 3 and 6 are known after two bytes to be 8 long. Function 0x10 waits for its
    // byte count, giving 9 + count, so 8 → 17. At register 204 words are 4 bytes: 64 words make
    // 256, whose low byte 0 matches the count sent, so 9 + 256. A count of 8 that does not match
    // wins instead. Functions 0x41 and 0x42 are sized from their third byte, or their fourth for
    // sub-type 3. Unknown functions return FrameLengthUnknown.
    const LengthCase cases[] = {
        {{}, sim::FrameLengthNeedMore},
        {{1}, sim::FrameLengthNeedMore},
        {{1, 0}, 8},
        {{1, 3}, 8},
        {{1, 6}, 8},
        {{1, 0x10, 0, 40, 0, 4}, sim::FrameLengthNeedMore},
        {{1, 0x10, 0, 40, 0, 4, 8}, 17},
        {{1, 0x10, 0, 204, 0, 8, 32}, 41},
        {{1, 0x10, 0, 204, 0, 64, 0}, 9 + 256}, // image words past what the byte count says
        {{1, 0x10, 0, 204, 1, 255, 0xFC}, 9 + 1020},
        {{1, 0x10, 0, 204, 0, 64, 8}, 17}, // disagreeing: the byte count rules
        {{1, 0x10, 0, 40, 0, 64, 0}, 9},
        {{1, 0x41}, sim::FrameLengthNeedMore},
        {{1, 0x41, 13}, 21},
        {{1, 0x41, 15}, 9},
        {{1, 0x41, 4}, 13},
        {{1, 0x41, 6}, 13},
        {{1, 0x41, 3}, 5},
        {{1, 0x41, 16}, 5},
        {{1, 0x42, 1}, 5},
        {{1, 0x42, 2}, 5},
        {{1, 0x42, 3}, sim::FrameLengthNeedMore},
        {{1, 0x42, 3, 8}, 14},
        {{1, 0x42, 4, 0}, 6},
        {{1, 7}, sim::FrameLengthUnknown},
        {{1, 0x83}, sim::FrameLengthUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::requestFrameLength(c.head.data(), c.head.size()), c.length)
            << ::testing::PrintToString(c.head);
    }
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ReadIdent is 6 bytes plus CRC, 8 in all, as the table gives for function 3.
const Bytes ReadIdent = withCrc({1, 3, 0, 191, 0, 14});
const Bytes WriteTwo = withCrc({1, 0x10, 0, 40, 0, 2, 4, 0, 1, 0, 2});
// Sub-type 13 carries 16 data bytes, which with 3 header bytes and the CRC make the 21 the table
// predicts.
const Bytes ArchiveInterval =
    withCrc({1, 0x41, 13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
// Its data count of 4 gives 6 + 4 = 10 bytes, following the table's 6 + count rule for sub-type 3.
const Bytes ProgramWrite = withCrc({1, 0x42, 3, 4, 9, 8, 7, 6});
// Function 0x11 has no known length, so the assembler can only close this frame by silence.
const Bytes Unknown = withCrc({1, 0x11});
// 255 image words: 1020 data bytes, byte count 0xFC.
const Bytes LongImageBlock = [] {
    // The register count 0x01FF and byte count 0xFC make a 9 + 1020 = 1029 byte frame, the largest
    // in the table.
    Bytes f = {1, 0x10, 0, 204, 1, 255, 0xFC};
    for (int i = 0; i < 1020; ++i)
        f.push_back(uint8_t(i));
    return withCrc(f);
}();
// A frame for address 9 is still cut out; rejecting other addresses is left to the instrument.
const Bytes OtherAddress = withCrc({9, 6, 0, 1, 0, 2});

struct AssemblyCase {
    const char* name;
    std::vector<Bytes> chunks;  // pushed one after the other
    std::vector<Bytes> framed;  // handed out before the line falls silent
    std::vector<Bytes> settled; // handed out once it has
    size_t discarded;
};

void PrintTo(const AssemblyCase& c, std::ostream* os) {
    *os << c.name;
}

class Assembly : public ::testing::TestWithParam<AssemblyCase> {};

// Frames are taken with next() after each chunk. A final loop with next(true) stands for the line
// falling silent, which settles frames of unknown length and drops leftovers.
TEST_P(Assembly, YieldsTheFrames) {
    const AssemblyCase& c = GetParam();
    sim::FrameAssembler a;
    std::vector<Bytes> framed, settled;
    const auto t0 = sim::PaceClock::now();
    for (const Bytes& chunk : c.chunks) {
        a.push(chunk.data(), chunk.size(), t0);
        while (auto f = a.next())
            framed.push_back(f->bytes);
    }
    while (auto f = a.next(true))
        settled.push_back(f->bytes);
    EXPECT_EQ(framed, c.framed);
    EXPECT_EQ(settled, c.settled);
    EXPECT_EQ(a.discarded(), c.discarded);
    // After the silent pass, nothing may remain buffered in any case.
    EXPECT_FALSE(a.pending());
}

// Noise delays framing until silence, and its 2 bytes are counted as discarded. A ReadIdent with a
// replaced last byte costs its whole 8 bytes. Nine bytes of a 13-byte write are dropped at
// silence. An unknown frame followed by another is discarded whole.
INSTANTIATE_TEST_SUITE_P(
    Streams, Assembly,
    ::testing::Values(
        AssemblyCase{"Single", {ReadIdent}, {ReadIdent}, {}, 0},
        AssemblyCase{"BackToBack",
                     {concat({ReadIdent, WriteTwo, ArchiveInterval, ProgramWrite})},
                     {ReadIdent, WriteTwo, ArchiveInterval, ProgramWrite},
                     {},
                     0},
        AssemblyCase{"ByteByByte",
                     [] {
                         std::vector<Bytes> v;
                         for (uint8_t b : WriteTwo)
                             v.push_back({b});
                         return v;
                     }(),
                     {WriteTwo},
                     {},
                     0},
        AssemblyCase{"LongestImageBlock",
                     {concat({LongImageBlock, ReadIdent})},
                     {LongImageBlock, ReadIdent},
                     {},
                     0},
        AssemblyCase{"OtherAddressesAreFramesToo", {OtherAddress}, {OtherAddress}, {}, 0},
        AssemblyCase{"UnknownFunctionEndsBySilence", {Unknown}, {}, {Unknown}, 0},
        AssemblyCase{"NoiseBeforeAFrame", {concat({{0xFF, 0x00}, ReadIdent})}, {}, {ReadIdent}, 2},
        AssemblyCase{"BadCrcIsSkipped",
                     {concat({Bytes(ReadIdent.begin(), ReadIdent.end() - 1), {0x00}, WriteTwo})},
                     {},
                     {WriteTwo},
                     8},
        AssemblyCase{
            "CutShortIsDiscarded", {Bytes(WriteTwo.begin(), WriteTwo.begin() + 9)}, {}, {}, 9},
        AssemblyCase{"FrameAfterAnUnknownOne",
                     {concat({Unknown, ReadIdent})},
                     {},
                     {ReadIdent},
                     Unknown.size()}),
    [](const auto& info) { return std::string(info.param.name); });

// The first push, at t0, supplies the first byte; the second push, 2 ms later, supplies the last.
TEST(Assembly, FrameKeepsArrivalTimes) {
    sim::FrameAssembler a;
    const auto t0 = sim::PaceClock::now();
    a.push(ReadIdent.data(), 3, t0);
    a.push(ReadIdent.data() + 3, ReadIdent.size() - 3, t0 + 2ms);
    const auto f = a.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->firstByte, t0);
    EXPECT_EQ(f->lastByte, t0 + 2ms);
}

TEST(Pacing, SilenceBetweenFrames) {
    // At 9600 baud one 11-bit character takes 1145.833 µs, and 3.5 of them take 4010.416 µs.
    // Halving the time per character at 19200 gives 2005.208 µs. Above 19200 the gap is fixed, and
    // baud 0 means no gap at all.
    EXPECT_EQ(sim::frameSilence(9600), 4010416ns);  // 3.5 characters of 11 bits
    EXPECT_EQ(sim::frameSilence(19200), 2005208ns); // still 3.5 characters
    EXPECT_EQ(sim::frameSilence(38400), 1750us);    // fixed above 19200
    EXPECT_EQ(sim::frameSilence(0), 0ns);
    const auto t0 = sim::PaceClock::now();
    // An 8-byte request is complete one wire time after its first byte.
    EXPECT_EQ(sim::replyStart(t0, t0, 8, 115200), t0 + sim::wireDuration(8, 115200) + 1750us);
    // Bytes that trickled in slower than the wire count from the last one.
    EXPECT_EQ(sim::replyStart(t0, t0 + 5ms, 8, 115200), t0 + 5ms + 1750us);
}

// A writer on a simulated clock records when each byte left.
struct FakeLine {
    // The simulated clock starts one second past the epoch rather than at zero. Nothing really
    // sleeps: each sleep only moves this value forward.
    sim::PaceClock::time_point clock = sim::PaceClock::time_point{} + 1s;
    std::vector<sim::PaceClock::time_point> leftAt; // per byte
    int writes = 0;
    int sleeps = 0;

    sim::PacedWriter writer() {
        sim::PacedWriter w;
        w.now = [this] { return clock; };
        w.sleepUntil = [this](sim::PaceClock::time_point t) {
            ++sleeps;
            // A sleep never moves the clock backwards, even when the target has already passed.
            clock = std::max(clock, t) + 7us; // wake-ups come a little late
            return true;
        };
        w.write = [this](const uint8_t*, size_t n) {
            ++writes;
            // Every byte handed over in one write is stamped with the same moment.
            leftAt.insert(leftAt.end(), n, clock);
            return true;
        };
        return w;
    }
};

// Each combination of rate and length is checked three ways. No byte may leave before its own
// deadline. The last byte may be at most one late wake-up past its deadline. The number of writes
// is bounded by the wire time in whole milliseconds.
TEST(Pacing, NoByteLeavesBeforeItsTime) {
    for (int baud : {2400, 9600, 115200}) {
        for (size_t n : {size_t(1), size_t(9), size_t(133)}) {
            FakeLine line;
            // Sending starts 3 ms ahead of the clock, so the writer has to wait before the first
            // byte.
            const auto start = line.clock + 3ms;
            const Bytes frame(n, 0x55);
            ASSERT_TRUE(line.writer().send(frame.data(), n, start, baud));
            ASSERT_EQ(line.leftAt.size(), n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_GE(line.leftAt[i], sim::byteDeadline(start, i, baud))
                    << baud << " baud, byte " << i;
            // The frame is complete just after its wire time, not a sleep later.
            EXPECT_LE(line.leftAt.back(), sim::byteDeadline(start, n - 1, baud) + 7us);
            // Whole milliseconds' worth of bytes go out together at high rates.
            const auto wire = sim::wireDuration(n, baud);
            // Dividing the wire time by 1 ms truncates it. A frame shorter than a millisecond may
            // therefore take at most two writes.
            EXPECT_LE(line.writes, wire / 1ms + 2) << baud << " baud, " << n << " bytes";
        }
    }
}

TEST(Pacing, UnpacedFrameGoesOutAtOnce) {
    FakeLine line;
    const Bytes frame(9, 1);
    // Baud 0 turns pacing off: the whole frame goes out in one write without sleeping, even when
    // the start time is the current clock.
    ASSERT_TRUE(line.writer().send(frame.data(), frame.size(), line.clock, 0));
    EXPECT_EQ(line.writes, 1);
    EXPECT_EQ(line.sleeps, 0);
}

} // namespace
