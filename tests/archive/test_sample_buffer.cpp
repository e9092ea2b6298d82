// The block chain of the sample buffer: appending reply frames, decoding headers, walking
// samples and their times, and the bounds of the data area.
#include "Frames.h"
#include "Rgggf.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace frames;
using Cursor = SampleBuffer::Cursor;

namespace {

// Capacity of the data area in bytes; the end-of-area cases size their frames and rooms against
// it.
constexpr int DataSize = SampleBuffer::DataSize;

// Builds `count` consecutive codes first, first + 1, … as frame payload; the default 30000 lies
// inside the 2000..60000 span that expectedValue maps onto a range.
Bytes sampleBytes(int count, uint16_t first = 30000) {
    std::vector<uint16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(static_cast<uint16_t>(first + i));
    return codes(values);
}

// An opener frame (sub-type 2) holding a header followed by `samples` codes. Its block has length
// 16 + 2 × samples, so opener(6) gives 28 and opener(0) gives 16.
Bytes opener(int samples, const Header& h = {}) {
    return frame(2, concat(headerBytes(h), sampleBytes(samples)));
}

// Independent of the buffer: the value a code stands for, range in tenths.
double expectedValue(uint16_t code, double minimum, double maximum) {
    // Code 2000 gives the minimum and 60000 the maximum, linear between and beyond, and the result
    // is scaled by 0.1 because the range is in tenths. Example: code 31000 over 0..1000 gives
    // (29000 / 58000 × 1000 + 0) × 0.1 = 50.
    return ((code - 2000.0) / 58000.0 * (maximum - minimum) + minimum) * 0.1;
}

QDateTime dateTimeOf(const Stamp& s) {
    // Reads the stamp as UTC; the cases write a Stamp as {second, minute, hour, day, month, year}.
    return QDateTime(QDate(s.year, s.month, s.day), QTime(s.hour, s.minute, s.second),
                     QTimeZone::utc());
}

// An archive time back as a date and time, through the buffer's own day numbers.
QDateTime dateTimeOfSeconds(int64_t seconds) {
    // Takes 86400 seconds per day: the quotient is the day number, the remainder the second of
    // day, the same split that blockStart's composition is compared against.
    const CalendarDate d = dateOfDayNumber(static_cast<int>(seconds / 86400));
    const int second = static_cast<int>(seconds % 86400);
    // Hours, minutes and seconds from the second of day: 3725 gives 1:02:05.
    return QDateTime(QDate(d.year, d.month, d.day),
                     QTime(second / 3600, second / 60 % 60, second % 60), QTimeZone::utc());
}

int64_t blockStart(const SampleBuffer::BlockTime& t) {
    // Turns a block's start date and second of day into one count of archive seconds, so sample k
    // of the block lies at start + k × period.
    return archiveSeconds(dayNumber(t.day, t.month, t.year), t.secondOfDay());
}

// Fixture for cases that must start from an empty chain: a new buffer holds a demo block (see the
// Created cases) that Clear removes.
struct ClearedBuffer : ::testing::Test {
    std::unique_ptr<SampleBuffer> buffer = std::make_unique<SampleBuffer>();
    void SetUp() override { buffer->Clear(); }
};

// ---------------------------------------------------------------------------------------
// Appending: what a sequence of frames leaves in the chain.

struct AppendCase {
    const char* name;
    // Frames appended in order, each through append().
    std::vector<Bytes> frames;
    std::vector<int> lengths; // blocks a walk reaches
    // Sum over the blocks of (length − 16) / 2.
    int totalSamples;
    // Blocks opened, an empty one included.
    int blocksAppended;
    bool hasData;
    // Expected InstrumentNumber; 0 is what Clear leaves.
    uint32_t instrument = 0;
    // Expected ArchiveInstrumentNumber; 0 is what Clear leaves.
    uint32_t archive = 0;
};

// Names the case in failure output instead of a byte dump of the parameter.
void PrintTo(const AppendCase& c, std::ostream* os) {
    *os << c.name;
}

class Appending : public ::testing::TestWithParam<AppendCase> {};

TEST_P(Appending, LeavesTheExpectedChain) {
    const AppendCase& c = GetParam();
    auto buffer = std::make_unique<SampleBuffer>();
    // Cleared first, or the demo block of a new buffer would stand in the chain.
    buffer->Clear();
    for (const Bytes& f : c.frames)
        append(*buffer, f);
    EXPECT_EQ(chainLengths(*buffer), c.lengths);
    EXPECT_EQ(buffer->TotalSamples(), c.totalSamples);
    EXPECT_EQ(buffer->BlockCounts().appended, c.blocksAppended);
    EXPECT_EQ(buffer->HasData(), c.hasData);
    EXPECT_EQ(buffer->InstrumentNumber(), c.instrument);
    EXPECT_EQ(buffer->ArchiveInstrumentNumber(), c.archive);
}

// 64 codes, 128 bytes: four of these fill a 512-byte block.
const Bytes chunk128 = sampleBytes(64);
// 1234567 in four bytes, high byte first.
const Bytes number1234567 = {0x00, 0x12, 0xD6, 0x87};

// Lengths are header plus samples, 16 + 2n: OpenersMakeSeparateBlocks gives 18, 16 + 2 × (2 + 5) =
// 30 and 16, with 1 + 7 + 0 = 8 samples. Sub-type 15 chunks carry block bytes header included, so
// 512 bytes hold (512 − 16) / 2 = 248 samples and a fifth chunk starts a 128-byte block of 56.
// Sub-type 7 sets both instrument numbers, 8 only the archive one, and neither opens a block. An
// empty opener counts as appended but is not data.
INSTANTIATE_TEST_SUITE_P(
    Frames, Appending,
    ::testing::Values(
        AppendCase{"OpenerWithSixSamples", {opener(6)}, {28}, 6, 1, true},
        AppendCase{
            "FourPageChunksMakeOneBlock",
            {frame(15, chunk128), frame(15, chunk128), frame(15, chunk128), frame(15, chunk128)},
            {512},
            248,
            1,
            true},
        AppendCase{"FifthPageChunkOpensTheNextBlock",
                   {frame(15, chunk128), frame(15, chunk128), frame(15, chunk128),
                    frame(15, chunk128), frame(15, chunk128)},
                   {512, 128},
                   248 + 56,
                   2,
                   true},
        AppendCase{"EndFrameSetsBothNumbersOnly",
                   {frame(7, number1234567)},
                   {},
                   0,
                   0,
                   false,
                   1234567,
                   1234567},
        AppendCase{"ReadBackEndFrameSetsArchiveNumberOnly",
                   {frame(8, number1234567)},
                   {},
                   0,
                   0,
                   false,
                   0,
                   1234567},
        AppendCase{"EndFrameAfterSamplesKeepsThem",
                   {opener(3), frame(3, sampleBytes(2)), frame(7, number1234567)},
                   {26},
                   5,
                   1,
                   true,
                   1234567,
                   1234567},
        AppendCase{"EndFrameWithoutFourBytesIsIgnored", {frame(7, {0x00, 0x12})}, {}, 0, 0, false},
        AppendCase{
            "EmptyFurtherFramesChangeNothing", {frame(3, {}), frame(3, {})}, {}, 0, 0, false},
        AppendCase{"EmptyOpenerLeavesAnEmptyBlock", {frame(2, {})}, {}, 0, 1, false},
        AppendCase{"EmptyOpenerThenFurtherSamples",
                   {frame(2, {}), frame(3, concat(headerBytes({}), sampleBytes(4)))},
                   {24},
                   4,
                   1,
                   true},
        // The empty block is taken over: a zero length left before the new block would hide
        // everything appended after it.
        AppendCase{"EmptyOpenerThenOpener", {frame(2, {}), opener(3)}, {22}, 3, 1, true},
        AppendCase{
            "EmptyOpenerBetweenBlocks", {opener(2), frame(2, {}), opener(3)}, {20, 22}, 5, 2, true},
        AppendCase{"FurtherFrameInAnEmptyBufferOpensABlock",
                   {frame(3, concat(headerBytes({}), sampleBytes(2)))},
                   {20},
                   2,
                   1,
                   true},
        // An opener too short for a header: its block counts no samples rather than minus
        // six.
        AppendCase{"OpenerShorterThanAHeader", {frame(2, {1, 2, 3, 4})}, {4}, 0, 1, true},
        AppendCase{"OpenersMakeSeparateBlocks",
                   {opener(1), opener(2), frame(3, sampleBytes(5)), opener(0)},
                   {18, 30, 16},
                   8,
                   3,
                   true}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

TEST_F(ClearedBuffer, OpenerSwapsTheFirstFourHeaderWordsOnly) {
    // A distinct byte in each header field, so the dump below shows which bytes were swapped.
    Header h;
    h.period = 0x0102;
    h.sensorType = 0x04;
    h.unitCode = 0x03;
    h.minimum = 0x0506;
    h.maximum = 0x0708;
    h.start = {9, 10, 11, 12, 1, 2013};
    // One sample 0xA1B2 after the header.
    append(*buffer, frame(2, concat(headerBytes(h), codes({0xA1B2}))));

    const uint8_t* d = buffer->Data();
    // A 4-byte little-endian length (16 + 2 = 18), then the period, the word holding sensor type
    // and unit code, the minimum and the maximum, each byte-swapped; the stamp and the sample keep
    // their received order, the year 2013 arriving as 13 then 20.
    const uint8_t expected[] = {18,   0,    0,    0, // length
                                0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07,
                                0,    9,    10,   11,   12,   1,    13,   20, // stamp as received
                                0xB2, 0xA1};                                  // sample as received
    EXPECT_EQ(0, std::memcmp(d, expected, sizeof expected));
    // 4 length bytes + 16 header bytes + 2 sample bytes = 22.
    EXPECT_EQ(buffer->WritePosition(), 22);
}

TEST_F(ClearedBuffer, NewBlockLeavesTheClosingCopyOfThePreviousOne) {
    // First block at offset 0: length 20 in bytes 0..3, contents in bytes 4..23.
    append(*buffer, opener(2));
    append(*buffer, opener(1));
    const uint8_t* d = buffer->Data();
    EXPECT_EQ(d[24], 20); // closing copy of the first block at 4 + L
    // The closing copy takes four bytes, so the second block's length field sits at 24 + 4 = 28
    // and holds 16 + 2 = 18.
    EXPECT_EQ(buffer->CurrentBlock(), 28);
    EXPECT_EQ(d[28], 18);
}

// ---------------------------------------------------------------------------------------
// A frame whose word count claims more than was received.

struct ShortFrameCase {
    const char* name;
    // Sub-type 2 opens a new block; sub-type 3 continues the current one.
    uint8_t subType;
    int received; // bytes really received, header included
    int copied;   // data bytes that reach the buffer
};

void PrintTo(const ShortFrameCase& c, std::ostream* os) {
    *os << c.name;
}

class ShortFrame : public ::testing::TestWithParam<ShortFrameCase> {};

TEST_P(ShortFrame, CopiesOnlyWholeWordsReceived) {
    const ShortFrameCase& c = GetParam();
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    // A header-only block of length 16 for sub-type 3 frames to extend.
    append(*buffer, opener(0)); // a block to continue
    const int before = buffer->WritePosition();

    // 16 header bytes plus 56 codes make 64 words, the count the frame claims in its fourth byte.
    Bytes f = frame(c.subType, concat(headerBytes({}), sampleBytes(56)));
    ASSERT_EQ(f[3], 64);
    // Everything past the received bytes is set to 0xEE, so any of it reaching the buffer shows up
    // in the counts below.
    std::fill(f.begin() + c.received, f.end(), 0xEE); // what lies beyond the received bytes
    // Passes the received byte count, smaller than what the word count claims.
    buffer->AppendFrame(f.data(), c.received);

    // An opener first writes the previous block's 4-byte closing copy and its own 4-byte length,
    // so its data start 8 bytes later.
    const int start = c.subType == 2 ? before + 8 : before; // a new block: copy and length
    EXPECT_EQ(buffer->WritePosition(), start + c.copied);
    const uint8_t* d = buffer->Data();
    EXPECT_EQ(std::count(d + start, d + start + c.copied, 0xEE), 0);
    // Nothing in the 300 bytes after the copied ones holds the filler either.
    EXPECT_EQ(std::count(d + start + c.copied, d + start + 300, 0xEE), 0);
    // Low 16 bits of the current block's little-endian length.
    const uint32_t current = d[buffer->CurrentBlock()] | d[buffer->CurrentBlock() + 1] << 8;
    // A new block's length is just what was copied; a continued one adds to the 16 of opener(0),
    // so FurtherSamples gives 16 + 6 = 22.
    EXPECT_EQ(current, static_cast<uint32_t>(c.subType == 2 ? c.copied : 16 + c.copied));
}

// OpenerOddBytes receives 21 data bytes and copies 20, the odd byte being no whole word.
// NoWordCount stops before the fourth byte, so nothing is copied.
INSTANTIATE_TEST_SUITE_P(Frames, ShortFrame,
                         ::testing::Values(ShortFrameCase{"OpenerEvenBytes", 2, 4 + 20, 20},
                                           ShortFrameCase{"OpenerOddBytes", 2, 4 + 21, 20},
                                           ShortFrameCase{"FurtherSamples", 3, 4 + 6, 6},
                                           ShortFrameCase{"HeaderOnly", 3, 4, 0},
                                           ShortFrameCase{"NoWordCount", 3, 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Header decoding and code conversion.

struct HeaderCase {
    const char* name;
    // Header sent in the opener.
    Header header;
    // The single code appended after the header.
    uint16_t code;
    // The period ReadBlockHeader reports, which may differ from header.period.
    int period;
    // Range as reported, in tenths after any whole-unit scaling.
    int32_t minimum;
    int32_t maximum;
    // Expected NextSample value, within 1e-3.
    double value;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class Decoding : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Decoding, HeaderAndFirstSample) {
    const HeaderCase& c = GetParam();
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    append(*buffer, frame(2, concat(headerBytes(c.header), codes({c.code}))));
    // The export cursor is rewound and the header read before NextSample yields the block's
    // samples.
    buffer->Rewind(SampleBuffer::RewindExport);
    const SampleBuffer::BlockHeader h = buffer->ReadBlockHeader(Cursor::Export);
    EXPECT_EQ(h.period, c.period);
    // storedPeriod keeps the raw value even where period is replaced.
    EXPECT_EQ(h.storedPeriod, c.header.period);
    EXPECT_EQ(h.sensorType, c.header.sensorType);
    EXPECT_EQ(h.unitCode, c.header.unitCode);
    EXPECT_EQ(h.minimum, c.minimum);
    EXPECT_EQ(h.maximum, c.maximum);
    float value = 0;
    ASSERT_TRUE(buffer->NextSample(value));
    EXPECT_NEAR(value, c.value, 1e-3);
    // The single code was the block's last, so the next call fails.
    EXPECT_FALSE(buffer->NextSample(value));
}

// Header with only period, unit code and range set; the other fields, stamp included, stay
// default.
Header range(int16_t period, uint8_t unitCode, int16_t minimum, int16_t maximum) {
    Header h;
    h.period = period;
    h.unitCode = unitCode;
    h.minimum = minimum;
    h.maximum = maximum;
    return h;
}

// Periods of 120, 0 and below read as 3 while 60 is kept. Unit codes with bit 0x80 hold the range
// in whole units, so the block range is ten times it: 0..100 becomes 0..1000 and code 31000 reads
// (29000 / 58000 × 1000) × 0.1 = 50. Code 0 is not held at the minimum: over 0..5800 it reads
// (−2000 / 58000 × 5800) × 0.1 = −20.
INSTANTIATE_TEST_SUITE_P(
    Headers, Decoding,
    ::testing::Values(
        HeaderCase{"Period120ReadsAs3", range(120, 0, 0, 1000), 2000, 3, 0, 1000, 0.0},
        HeaderCase{"Period60Kept", range(60, 0, 0, 1000), 2000, 60, 0, 1000, 0.0},
        HeaderCase{"PeriodZeroReadsAs3", range(0, 0, 0, 1000), 2000, 3, 0, 1000, 0.0},
        HeaderCase{"NegativePeriodReadsAs3", range(-5, 0, 0, 1000), 2000, 3, 0, 1000, 0.0},
        HeaderCase{"WholeUnitsRange", range(1, 0x83, 0, 100), 31000, 1, 0, 1000, 50.0},
        // Ten times a whole-unit range does not fit 16 bits: kept whole in the 32-bit block
        // range, which mends a wrap to a plainly wrong range (50000 would read as -15536).
        HeaderCase{"WholeUnitsBeyond16Bits", range(1, 0x80, -200, 5000), 60000, 1, -2000, 50000,
                   5000.0},
        HeaderCase{"Code2000IsTheMinimum", range(1, 0, -500, 1500), 2000, 1, -500, 1500, -50.0},
        HeaderCase{"Code60000IsTheMaximum", range(1, 0, -500, 1500), 60000, 1, -500, 1500, 150.0},
        HeaderCase{"CodeBelow2000", range(1, 0, 0, 5800), 0, 1, 0, 5800, -20.0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The buffer as created, and clearing.

TEST(Created, HoldsOnlyTheDemoBlock) {
    // No Clear: the buffer as constructed.
    auto buffer = std::make_unique<SampleBuffer>();
    // The demo block is in the chain yet HasData stays false, and the first append replaces it.
    EXPECT_FALSE(buffer->HasData());
    EXPECT_EQ(buffer->TotalSamples(), 13);
    // 42 = 16 + 2 × 13.
    EXPECT_EQ(chainLengths(*buffer), std::vector<int>{42});
    EXPECT_EQ(buffer->LastShownBlock(), 1);

    buffer->Rewind(SampleBuffer::RewindExport);
    const auto h = buffer->ReadBlockHeader(Cursor::Export);
    EXPECT_EQ(h.period, 3);
    EXPECT_EQ(h.sensorType, 11);
    EXPECT_EQ(h.unitCode, 0);
    EXPECT_EQ(h.minimum, 0);
    EXPECT_EQ(h.maximum, 10000);
    const auto t = buffer->ReadBlockTime(Cursor::Export);
    EXPECT_EQ(dateTimeOfSeconds(blockStart(t)),
              QDateTime(QDate(2010, 12, 14), QTime(5, 2, 33), QTimeZone::utc()));
    int samples = 0;
    // Each demo sample reads as code 0 would over 0..10000.
    for (float v; buffer->NextSample(v); ++samples)
        EXPECT_NEAR(v, expectedValue(0, 0, 10000), 1e-4);
    EXPECT_EQ(samples, 13);

    // Marker values present from construction; the Clear case below shows Clear leaves markers
    // alone.
    const auto& m = buffer->markers;
    EXPECT_EQ(m.value[0], 10.0f);
    EXPECT_EQ(m.value[1], 37.0f);
    EXPECT_EQ(m.difference, m.value[1] - m.value[0]);
    EXPECT_EQ(m.rate, 0.0f);
    EXPECT_EQ(m.time[0], 7200);
    EXPECT_EQ(m.time[1], 36000);
    EXPECT_EQ(m.interval, m.time[1] - m.time[0]);
    EXPECT_EQ(buffer->InstrumentNumber(), 0u);
    EXPECT_EQ(buffer->ArchiveInstrumentNumber(), 0u);
}

TEST(Created, FirstAppendOverwritesTheDemoBlock) {
    auto buffer = std::make_unique<SampleBuffer>();
    // Without Clear the demo block is overwritten rather than followed: one block of 20.
    append(*buffer, opener(2));
    EXPECT_EQ(chainLengths(*buffer), std::vector<int>{20});
    EXPECT_EQ(buffer->TotalSamples(), 2);
    EXPECT_TRUE(buffer->HasData());
}

TEST_F(ClearedBuffer, ClearEmptiesTheChainAndKeepsWhatBelongsToOthers) {
    // Sets both instrument numbers before the clear.
    append(*buffer, factoryNumberFrame(7, 42));
    // A block of 100 codes under a default header.
    appendBlock(*buffer, {}, std::vector<uint16_t>(100, 9000));
    buffer->SetInterval(1, 2, 3, 4);
    buffer->markers.value[0] = 1.5f;
    const uint8_t program[] = {1, 66, 1, 4, 0, 0, 1, 0};
    // ProgramWordCount reads 1 after this store, and still after the clear.
    buffer->StorePrograms(program, sizeof program);
    buffer->Rewind(SampleBuffer::RewindWalk);
    // Moves the walk cursor and the block count so the clear has something to reset.
    buffer->NextBlock(Cursor::Walk);
    buffer->SetLastShownBlock(5);

    buffer->Clear();
    EXPECT_EQ(buffer->TotalSamples(), 0);
    EXPECT_FALSE(buffer->HasData());
    EXPECT_EQ(buffer->StatusFlags(), 0);
    EXPECT_EQ(buffer->WritePosition(), 0);
    EXPECT_EQ(buffer->BlockCounts().appended, 0);
    EXPECT_EQ(buffer->BlockCounts().number, 0);
    EXPECT_EQ(buffer->LastShownBlock(), 1);
    EXPECT_EQ(buffer->InstrumentNumber(), 0u);
    EXPECT_EQ(buffer->ArchiveInstrumentNumber(), 0u);
    // The whole data area, not only its used part, is zeroed.
    EXPECT_TRUE(
        std::all_of(buffer->Data(), buffer->Data() + DataSize, [](uint8_t b) { return b == 0; }));
    // Kept: the requested interval, the program store and the markers.
    EXPECT_EQ(buffer->GetInterval().endSecond, 4);
    EXPECT_EQ(buffer->ProgramWordCount(), 1);
    EXPECT_EQ(buffer->markers.value[0], 1.5f);
    float v;
    // After the clear no sample comes back, though the walk had moved on before it.
    EXPECT_FALSE(buffer->NextSample(v));
}

TEST_F(ClearedBuffer, RecordingAnIntervalIsNotData) {
    // Day numbers and seconds of day for both ends.
    buffer->SetInterval(737000, 36000, 737001, 100);
    // Only the interval flag: recording an interval is not data.
    EXPECT_EQ(buffer->StatusFlags(), SampleBuffer::IntervalRecorded);
    EXPECT_FALSE(buffer->HasData());
    append(*buffer, opener(1));
    // The append adds its own flag beside the interval one.
    EXPECT_EQ(buffer->StatusFlags(), SampleBuffer::IntervalRecorded | SampleBuffer::DataAppended);
    const auto i = buffer->GetInterval();
    EXPECT_EQ(i.beginDay, 737000);
    EXPECT_EQ(i.beginSecond, 36000);
    EXPECT_EQ(i.endDay, 737001);
    EXPECT_EQ(i.endSecond, 100);
}

// ---------------------------------------------------------------------------------------
// Walking samples and times across blocks.

struct ModelBlock {
    Header header;
    std::vector<uint16_t> codes;
};

// Three blocks differing in period, unit kind, range, sensor type and start, appended in order by
// the walk cases.
std::vector<ModelBlock> threeBlocks() {
    std::vector<ModelBlock> blocks(3);
    blocks[0].header = range(2, 3, 0, 1000);
    blocks[0].header.start = {0, 0, 10, 1, 3, 2021};
    // Whole units: the block range reads −500..500 tenths.
    blocks[1].header = range(5, 0x80 | 4, -50, 50); // whole units
    blocks[1].header.sensorType = 20;
    blocks[1].header.start = {30, 15, 11, 1, 3, 2021};
    blocks[2].header = range(60, 1, -1000, 25000);
    blocks[2].header.start = {0, 30, 8, 12, 3, 2021};
    const int counts[] = {100, 7, 130}; // several frames, one, several
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < counts[b]; ++i)
            blocks[b].codes.push_back(static_cast<uint16_t>(2000 + (i * 977 + b * 131) % 58001));
    return blocks;
}

TEST_F(ClearedBuffer, ExportWalkGivesEverySampleWithItsTime) {
    const auto blocks = threeBlocks();
    for (const auto& b : blocks)
        appendBlock(*buffer, b.header, b.codes);
    // An end frame after the blocks opens none.
    append(*buffer, frame(7, number1234567));
    // 100 + 7 + 130.
    EXPECT_EQ(buffer->TotalSamples(), 237);
    EXPECT_EQ(buffer->BlockCounts().appended, 3);

    buffer->Rewind(SampleBuffer::RewindExport);
    size_t block = 0;
    // The first block is read before any NextBlock, which returns 0 once the cursor is on the last
    // block.
    do {
        ASSERT_LT(block, blocks.size());
        const ModelBlock& model = blocks[block];
        const auto h = buffer->ReadBlockHeader(Cursor::Export);
        EXPECT_EQ(h.period, model.header.period);
        EXPECT_EQ(h.sensorType, model.header.sensorType);
        // Start in archive seconds; sample k lies at start + k × period.
        const int64_t start = blockStart(buffer->ReadBlockTime(Cursor::Export));
        // Whole-unit ranges scaled by ten, as in the Decoding cases.
        const double scale = (model.header.unitCode & 0x80) ? 10 : 1;
        size_t k = 0;
        for (float v; buffer->NextSample(v); ++k) {
            ASSERT_LT(k, model.codes.size());
            EXPECT_NEAR(v,
                        expectedValue(model.codes[k], model.header.minimum * scale,
                                      model.header.maximum * scale),
                        1e-3);
            // Compared against Qt's own calendar arithmetic from the header stamp.
            EXPECT_EQ(dateTimeOfSeconds(start + static_cast<int64_t>(k) * h.period),
                      dateTimeOf(model.header.start).addSecs(static_cast<qint64>(k) * h.period));
        }
        EXPECT_EQ(k, model.codes.size());
        ++block;
    } while (buffer->NextBlock(Cursor::Export) != 0);
    // All three blocks visited, no more.
    EXPECT_EQ(block, blocks.size());
    // The export cursor stays on the last block.
    EXPECT_EQ(buffer->BlockSampleCount(Cursor::Export), 130);
}

TEST_F(ClearedBuffer, WalkCountsBlocksAndStopsAtTheLast) {
    for (const auto& b : threeBlocks())
        appendBlock(*buffer, b.header, b.codes);
    buffer->Rewind(SampleBuffer::RewindWalk);
    // NextBlock returns the length of the block it moves to: 16 + 2 × 7 for the second.
    EXPECT_EQ(buffer->NextBlock(Cursor::Walk), 16 + 2 * 7);
    EXPECT_EQ(buffer->NextBlock(Cursor::Walk), 16 + 2 * 130);
    const int last = buffer->CursorOffset(Cursor::Walk);
    // On the last block it returns 0 and leaves the cursor where it was.
    EXPECT_EQ(buffer->NextBlock(Cursor::Walk), 0);
    EXPECT_EQ(buffer->CursorOffset(Cursor::Walk), last);
    // Counts the steps taken, not the blocks in the chain.
    EXPECT_EQ(buffer->BlockCounts().number, 2);

    // Rewinding the walk puts it, and the count of blocks, back on the first block.
    buffer->Rewind(SampleBuffer::RewindWalk);
    EXPECT_EQ(buffer->CursorOffset(Cursor::Walk), 0);
    EXPECT_EQ(buffer->BlockCounts().number, 0);
}

TEST_F(ClearedBuffer, RewindZeroReadsTheWalkCursorsBlock) {
    const auto blocks = threeBlocks();
    for (const auto& b : blocks)
        appendBlock(*buffer, b.header, b.codes);
    buffer->Rewind(SampleBuffer::RewindWalk);
    // Walk on the second block, the 7-sample one.
    buffer->NextBlock(Cursor::Walk);
    // Points the sample reader at the walk cursor's block; its header is then read through the
    // walk cursor.
    buffer->Rewind(SampleBuffer::RewindSampleReader);
    buffer->ReadBlockHeader(Cursor::Walk);
    std::vector<float> values;
    for (float v; buffer->NextSample(v);)
        values.push_back(v);
    ASSERT_EQ(values.size(), 7u);
    // Block 1 has whole units −50..50, so −500..500 tenths.
    EXPECT_NEAR(values[0], expectedValue(blocks[1].codes[0], -500, 500), 1e-3);
    EXPECT_EQ(buffer->SampleCode(Cursor::Walk, 6), blocks[1].codes[6]);
    // Index 7 is one past the last sample: no code.
    EXPECT_FALSE(buffer->SampleCode(Cursor::Walk, 7).has_value());
}

TEST_F(ClearedBuffer, SearchCursorWalksLikeTheOthers) {
    for (const auto& b : threeBlocks())
        appendBlock(*buffer, b.header, b.codes);
    // RewindSearch puts the search cursor on the first block.
    buffer->RewindSearch();
    buffer->NextBlock(Cursor::Search);
    // Two steps reach the third block, dated 12 March.
    buffer->NextBlock(Cursor::Search);
    EXPECT_EQ(buffer->BlockCounts().number, 2);
    EXPECT_EQ(buffer->ReadBlockTime(Cursor::Search).day, 12);
    // Copies the search position into the walk cursor, so the walk reads the same block.
    buffer->WalkToSearch();
    EXPECT_EQ(buffer->CursorOffset(Cursor::Walk), buffer->CursorOffset(Cursor::Search));
    EXPECT_EQ(buffer->ReadBlockHeader(Cursor::Walk).period, 60);
}

// A block crossing midnight: sample times run on into the next day, month or year.
struct MidnightCase {
    const char* name;
    Stamp start;
    int16_t period;
    // Index of the first sample on the new day.
    int sample;
    // Its expected UTC time.
    QDateTime expected;
};

void PrintTo(const MidnightCase& c, std::ostream* os) {
    *os << c.name;
}

class Midnight : public ::testing::TestWithParam<MidnightCase> {};

TEST_P(Midnight, SampleTimeRunsIntoTheNextDay) {
    const MidnightCase& c = GetParam();
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    Header h;
    h.period = c.period;
    h.start = c.start;
    // Five codes past the checked index, so it lies inside the block.
    appendBlock(*buffer, h, std::vector<uint16_t>(c.sample + 5, 2000));
    buffer->Rewind(SampleBuffer::RewindExport);
    const auto header = buffer->ReadBlockHeader(Cursor::Export);
    const int64_t start = blockStart(buffer->ReadBlockTime(Cursor::Export));
    EXPECT_EQ(dateTimeOfSeconds(start + static_cast<int64_t>(c.sample) * header.period),
              c.expected);
    // The sample before lies before midnight of the expected date, so the crossing happens exactly
    // at `sample`.
    EXPECT_LT(dateTimeOfSeconds(start + static_cast<int64_t>(c.sample - 1) * header.period),
              QDateTime(c.expected.date(), QTime(0, 0), QTimeZone::utc()));
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// NewYear: 23:00:00 plus 60 × 60 s is midnight. NewCentury: 23:59:00 plus 2 × 30 s rolls the year
// to 2100. NoLeapDay: 2023 has no 29 February, so 28 February 23:59:59 plus 1 s is 1 March.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Midnight,
    ::testing::Values(
        MidnightCase{"NextDay", {58, 59, 23, 14, 5, 2021}, 3, 1, utc(2021, 5, 15, 0, 0, 1)},
        MidnightCase{"LeapDay", {58, 59, 23, 28, 2, 2024}, 3, 1, utc(2024, 2, 29, 0, 0, 1)},
        MidnightCase{"NoLeapDay", {59, 59, 23, 28, 2, 2023}, 1, 1, utc(2023, 3, 1, 0, 0, 0)},
        MidnightCase{"NewYear", {0, 0, 23, 31, 12, 2023}, 60, 60, utc(2024, 1, 1, 0, 0, 0)},
        MidnightCase{"NewCentury", {0, 59, 23, 31, 12, 2099}, 30, 2, utc(2100, 1, 1, 0, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The end of the data area.

// Fills one block so that the next byte would go to `writeTo`; returns the block's samples.
int fillTo(SampleBuffer& buffer, int writeTo) {
    // Clear then opener(0): one block at offset 0, write position 20.
    buffer.Clear();
    append(buffer, opener(0));
    int samples = 0;
    while (buffer.WritePosition() < writeTo) {
        // At most 64 words a frame, never more than the remaining bytes allow.
        const int words = std::min(64, (writeTo - buffer.WritePosition()) / 2);
        std::vector<uint16_t> values(static_cast<size_t>(words));
        // Codes 0, 1, 2, … so the count returned is also the last code plus one.
        for (auto& v : values)
            v = static_cast<uint16_t>(samples++);
        append(buffer, frame(3, codes(values)));
    }
    return samples;
}

TEST_F(ClearedBuffer, FramesBeyondTheEndAreCutAtTheLastByte) {
    append(*buffer, opener(0));
    uint16_t code = 0;
    // DataSize / 128 + 2 frames of 128 bytes are more than the area holds after the 20 bytes of
    // length and header.
    for (int i = 0; i < DataSize / 128 + 2; ++i) {
        std::vector<uint16_t> values(64);
        for (auto& v : values)
            v = code++;
        append(*buffer, frame(3, codes(values)));
    }
    // The last frame is cut to the bytes that fit, ending exactly at DataSize.
    EXPECT_EQ(buffer->WritePosition(), DataSize);
    // (DataSize − 4 − 16) / 2 codes fit.
    const int samples = (DataSize - 20) / 2;
    // One block reaching the end of the area, with no room left after it for a closing copy.
    EXPECT_EQ(chainLengths(*buffer), std::vector<int>{DataSize - 4});
    EXPECT_EQ(buffer->TotalSamples(), samples);
    // Every code that fitted is in its place, the last one included.
    EXPECT_EQ(buffer->SampleCode(Cursor::Walk, samples - 1), static_cast<uint16_t>(samples - 1));
    EXPECT_FALSE(buffer->SampleCode(Cursor::Walk, samples).has_value());

    // No room for another block: it and its samples are dropped, the chain stays readable.
    append(*buffer, opener(4));
    // Continues the dropped block, so it is dropped too and nothing joins the first block.
    append(*buffer, frame(3, sampleBytes(4)));
    // IsFull reports the dropped opener.
    EXPECT_TRUE(buffer->IsFull());
    EXPECT_EQ(buffer->WritePosition(), DataSize);
    EXPECT_EQ(buffer->TotalSamples(), samples);
    EXPECT_EQ(buffer->BlockCounts().appended, 1);
    // The walk finds no second block.
    EXPECT_EQ(buffer->NextBlock(Cursor::Walk), 0);

    // The end-of-archive frame still brings its number; a clear makes room again.
    append(*buffer, frame(7, number1234567));
    // The number is set even with the area full.
    EXPECT_EQ(buffer->InstrumentNumber(), 1234567u);
    buffer->Clear();
    // Clear resets the full state.
    EXPECT_FALSE(buffer->IsFull());
    append(*buffer, opener(2));
    EXPECT_EQ(buffer->TotalSamples(), 2);
}

struct EndCase {
    int room;         // bytes left after the first block when the opener arrives
    int newSamples;   // samples the opener's block keeps; -1: no block opens
    int laterSamples; // samples a following frame of two adds
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << "room " << c.room;
}

class NearTheEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(NearTheEnd, OpenerOpensOnlyWhereABlockFits) {
    const EndCase& c = GetParam();
    auto buffer = std::make_unique<SampleBuffer>();
    // fillTo leaves exactly `room` bytes after the first block and returns its sample count.
    const int first = fillTo(*buffer, DataSize - c.room);
    // Opener with 8 samples, kept as far as they fit.
    append(*buffer, opener(8));
    // Two more samples, again kept only as far as room allows.
    append(*buffer, frame(3, sampleBytes(2)));

    EXPECT_LE(buffer->WritePosition(), DataSize);
    std::vector<int> expected{16 + 2 * first};
    if (c.newSamples >= 0)
        expected.push_back(16 + 2 * (c.newSamples + c.laterSamples));
    EXPECT_EQ(chainLengths(*buffer), expected);
    EXPECT_EQ(buffer->TotalSamples(), first + std::max(c.newSamples, 0) + c.laterSamples);
    // IsFull is expected only when the opener was dropped: at room 40 the opener ends exactly at
    // DataSize and IsFull is still false.
    EXPECT_EQ(buffer->IsFull(), c.newSamples < 0);

    // Walking every sample of the chain ends cleanly.
    buffer->Rewind(SampleBuffer::RewindExport);
    int walked = 0;
    do {
        buffer->ReadBlockHeader(Cursor::Export);
        for (float v; buffer->NextSample(v);)
            ++walked;
    } while (buffer->NextBlock(Cursor::Export) != 0);
    // Walking the chain meets exactly the samples TotalSamples counts, so the truncated block
    // reads cleanly.
    EXPECT_EQ(walked, buffer->TotalSamples());
}

// A new block takes 8 bytes for closing copy and length plus 16 for its header. At room 24 those
// fit with no sample and no block opens; at 26 one sample fits. Room 30 leaves 6 bytes, 3 samples;
// room 42 leaves 2 bytes past the opener's 8 samples, one of the later two.
INSTANTIATE_TEST_SUITE_P(Buffer, NearTheEnd,
                         ::testing::Values(EndCase{0, -1, 0}, EndCase{2, -1, 0}, EndCase{4, -1, 0},
                                           EndCase{24, -1, 0}, EndCase{26, 1, 0}, EndCase{30, 3, 0},
                                           EndCase{40, 8, 0}, EndCase{42, 8, 1}, EndCase{60, 8, 2},
                                           EndCase{100, 8, 2}),
                         [](const auto& info) { return "Room" + std::to_string(info.param.room); });

} // namespace
