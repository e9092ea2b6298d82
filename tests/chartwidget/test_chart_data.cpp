// The chart's view of the sample buffer: blocks, summary ranges, time labels and marks.
#include "ChartData.h"
#include "ChartFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using chartfx::header;

// Each test gets a new SampleBuffer from SetUp. The tests refill it and rebuild data with reset
// before asking data anything.
class ChartDataTest : public ::testing::Test {
protected:
    void SetUp() override { buffer = std::make_unique<SampleBuffer>(); }
    std::unique_ptr<SampleBuffer> buffer;
    ChartData data;
};

// Blocks of 5000, 77, 300000, none and 1000 samples give n = 306077. The empty 11:00 block adds
// nothing to the count.
TEST_F(ChartDataTest, RangesMatchTheSamplesAcrossBlocksAndSummaryLevels) {
    // Block sizes that put block edges inside summary entries of both levels.
    chartfx::fill(*buffer, {{header(8, 0), chartfx::wave(5000, 1)},
                            {header(9, 0), chartfx::spikes(77, 2)},
                            {header(10, 0), chartfx::wave(300000, 3)},
                            {header(11, 0), {}},
                            {header(12, 0), chartfx::spikes(1000, 4)}});
    data.reset(*buffer);
    const int n = data.sampleCount();
    ASSERT_EQ(n, 5000 + 77 + 300000 + 1000);
    // Collects every sample through the export cursor as a reference that does not depend on
    // ChartData. The do-while reads the first block before NextBlock is called, and a 0 from
    // NextBlock ends the loop.
    std::vector<uint16_t> all;
    buffer->Rewind(SampleBuffer::RewindExport);
    do {
        for (int i = 0; i < buffer->BlockSampleCount(SampleBuffer::Cursor::Export); ++i)
            all.push_back(*buffer->SampleCode(SampleBuffer::Cursor::Export, i));
    } while (buffer->NextBlock(SampleBuffer::Cursor::Export) != 0);
    ASSERT_EQ(static_cast<int>(all.size()), n);
    // Spot-checks code(i) against the reference every 997 samples.
    for (int i = 0; i < n; i += 997)
        ASSERT_EQ(data.code(i), all[i]) << i;

    // The ranges cover a single sample and whole 64-sample entries. Others straddle an entry edge
    // or a block edge. For example, {5076, 5078} takes the last spike sample and the first wave
    // sample, and {0, n} takes everything.
    const struct {
        int begin, end;
    } cases[] = {{0, 1},
                 {0, 64},
                 {63, 65},
                 {4990, 5090},
                 {5000, 5077},
                 {5076, 5078},
                 {0, n},
                 {4096, 4096 * 3},
                 {4095, 266000},
                 {1234, 300001},
                 {n - 1, n},
                 {n - 70, n},
                 {5077 + 262144, 5077 + 262144 + 64}};
    for (const auto& c : cases) {
        // Starting lo at 0xFFFF and hi at 0 lets the first sample set both bounds of the
        // brute-force expectation.
        uint16_t lo = 0xFFFF, hi = 0;
        for (int i = c.begin; i < c.end; ++i) {
            lo = std::min(lo, all[i]);
            hi = std::max(hi, all[i]);
        }
        const CodeRange r = data.range(c.begin, c.end);
        EXPECT_EQ(r.low, lo) << c.begin << ".." << c.end;
        EXPECT_EQ(r.high, hi) << c.begin << ".." << c.end;
    }
    // The summary is small beside the samples it covers.
    EXPECT_LT(data.memoryBytes(), 2u * n / 16);
}

// A 60 s period on the 23:58 block steps one minute per sample. Sample 2 therefore reads 24:00
// rather than wrapping to 00:00. Index 104 is sample 99 of the 07:05 block at 1 s, which gives
// 07:06:39. Index 108 is one past the 108 samples, so it is empty, like -1.
TEST_F(ChartDataTest, LabelsTimesOfDayWithHoursPastMidnight) {
    chartfx::fill(*buffer, {{header(23, 58, 60), std::vector<uint16_t>(5, 3000)},
                            {header(7, 5, 1), std::vector<uint16_t>(100, 3000)},
                            {header(9, 0, 120), std::vector<uint16_t>(3, 3000)}});
    data.reset(*buffer);
    const struct {
        int index;
        bool seconds;
        const char* text;
    } cases[] = {
        {0, false, "23:58"},     {1, false, "23:59"},   {2, false, "24:00"},
        {4, true, "24:02:00"},   {5, true, "07:05:00"}, {104, true, "07:06:39"},
        {107, true, "09:00:06"}, // a stored period of 120 s steps the plot by 3 s
        {108, false, ""},        {-1, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data.timeLabel(c.index, c.seconds), QString::fromUtf8(c.text)) << c.index;
}

// The first block always gets a Gap at 0. Thirty samples at period 2 span 60 s, so a block
// starting at 08:01 follows on with no mark. Starting at 08:02 instead, the one-minute gap exceeds
// three periods (6 s). A change of unit together with a gap puts both marks at the same x,
// Parameters first.
TEST_F(ChartDataTest, MarksGapsAndParameterChanges) {
    const struct {
        const char* name;
        std::vector<chartfx::BlockSpec> blocks;
        std::vector<std::pair<int, ChartMark::Kind>> marks;
    } cases[] = {
        {"one block: a gap mark at its start",
         {{header(8, 0), std::vector<uint16_t>(10, 3000)}},
         {{0, ChartMark::Gap}}},
        {"contiguous, same parameters: nothing between",
         {{header(8, 0, 2), std::vector<uint16_t>(30, 3000)},
          {header(8, 1, 2), std::vector<uint16_t>(30, 3000)}},
         {{0, ChartMark::Gap}}},
        {"a gap of more than three periods",
         {{header(8, 0, 2), std::vector<uint16_t>(30, 3000)},
          {header(8, 2, 2), std::vector<uint16_t>(30, 3000)}},
         {{0, ChartMark::Gap}, {30, ChartMark::Gap}}},
        {"another range, no gap",
         {{header(8, 0, 1), std::vector<uint16_t>(60, 3000)},
          {header(8, 1, 1, 0, 0, 500), std::vector<uint16_t>(60, 3000)}},
         {{0, ChartMark::Gap}, {60, ChartMark::Parameters}}},
        {"another unit and a gap",
         {{header(8, 0, 1), std::vector<uint16_t>(60, 3000)},
          {header(9, 0, 1, 3), std::vector<uint16_t>(60, 3000)}},
         {{0, ChartMark::Gap}, {60, ChartMark::Parameters}, {60, ChartMark::Gap}}},
    };
    for (const auto& c : cases) {
        chartfx::fill(*buffer, c.blocks);
        data.reset(*buffer);
        std::vector<std::pair<int, ChartMark::Kind>> got;
        for (const ChartMark& m : data.marks())
            got.emplace_back(m.x, m.kind);
        EXPECT_EQ(got, c.marks) << c.name;
    }
}

// With no samples, range gives a high of 0 and a label gives an empty string instead of failing.
TEST_F(ChartDataTest, AnEmptyBufferHasNothingToDraw) {
    buffer->Clear();
    data.reset(*buffer);
    EXPECT_EQ(data.sampleCount(), 0);
    EXPECT_TRUE(data.marks().empty());
    EXPECT_EQ(data.range(0, 10).high, 0);
    EXPECT_EQ(data.timeLabel(0, false), QString());
}

// A block that starts inside a summary entry fills that entry only up to its edge; every later
// whole entry holds exactly its own 64 samples. Spikes near the entries' edges show a sample
// counted in its neighbour.
TEST_F(ChartDataTest, WholeEntriesOfABlockStartingMidEntryHoldOnlyTheirOwnSamples) {
    // The second block starts at sample 10, so index k in it is sample 10 + k overall. Sample 66
    // lies in entry 1 (64..127) yet within 64 samples of the block start.
    std::vector<uint16_t> second(250, 31000);
    second[66 - 10] = 60000; // sample 66: entry 1, but within 64 of the block's start
    second[130 - 10] = 2000; // sample 130: entry 2
    second[191 - 10] = 50000;
    chartfx::fill(*buffer,
                  {{header(8, 0), std::vector<uint16_t>(10, 31000)}, {header(9, 0), second}});
    data.reset(*buffer);
    ASSERT_EQ(data.sampleCount(), 260);
    // Only whole entries are checked: 260 samples give entries starting at 0, 64, 128 and 192, and
    // samples 256..259 are left out.
    for (int begin = 0; begin + ChartData::Chunk <= data.sampleCount(); begin += ChartData::Chunk) {
        uint16_t lo = 0xFFFF, hi = 0;
        for (int i = begin; i < begin + ChartData::Chunk; ++i) {
            // Here code(i) serves as the reference, having been checked against the buffer in the
            // first test.
            lo = std::min(lo, data.code(i));
            hi = std::max(hi, data.code(i));
        }
        const CodeRange r = data.range(begin, begin + ChartData::Chunk);
        EXPECT_EQ(r.low, lo) << begin;
        EXPECT_EQ(r.high, hi) << begin;
    }
}

} // namespace
