// Statistics between the chart markers: extremes with where they occur, mean, count and time
// above levels, checked against a sample-by-sample computation over hand-made chains and over
// an archive file the simulator made.
#include "MarkerStats.h"

#include "ArchiveCalendar.h"
#include "Frames.h"
#include "Rg45p.h"
#include "Rgarc.h"
#include "SimArchiveFile.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using frames::Header;
using frames::Stamp;

struct BlockSpec {
    Header header;
    std::vector<uint16_t> codes;
};

std::unique_ptr<SampleBuffer> bufferOf(const std::vector<BlockSpec>& blocks) {
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    for (const BlockSpec& b : blocks)
        frames::appendBlock(*buffer, b.header, b.codes);
    return buffer;
}

Header block(int hour, int minute, int16_t period = 1, uint8_t sensor = 11, uint8_t unit = 0,
             int16_t minimum = 0, int16_t maximum = 1000) {
    Header h;
    h.period = period;
    h.sensorType = sensor;
    h.unitCode = unit;
    h.minimum = minimum;
    h.maximum = maximum;
    h.start = Stamp{0, minute, hour, 6, 12, 2026};
    return h;
}

// The code of a value of a 0..100.0 range (minimum 0, maximum 1000 tenths).
uint16_t codeOf(double value) {
    return static_cast<uint16_t>(2000 + value * 580);
}

// --- The sample-by-sample computation the summary must agree with.

struct Flat {
    float value;
    uint8_t sensor, unit;
    int64_t seconds; // as the readout: stored period
    int period;      // limited
};

// Every sample of the chain through the buffer's own sample reader.
std::vector<Flat> flatten(SampleBuffer& buffer) {
    std::vector<Flat> out;
    buffer.Rewind(SampleBuffer::RewindWalk);
    if (buffer.BlockLength(SampleBuffer::Cursor::Walk) == 0)
        return out;
    do {
        buffer.Rewind(0);
        const auto h = buffer.ReadBlockHeader(SampleBuffer::Cursor::Walk);
        const auto t = buffer.ReadBlockTime(SampleBuffer::Cursor::Walk);
        const int64_t start = archiveSeconds(dayNumber(t.day, t.month, t.year), t.secondOfDay());
        float v = 0;
        for (int64_t i = 0; buffer.NextSample(v); ++i)
            out.push_back({v, h.sensorType, h.unitCode, start + i * h.storedPeriod, h.period});
    } while (buffer.NextBlock(SampleBuffer::Cursor::Walk) != 0);
    return out;
}

MarkerStats bruteForce(const std::vector<Flat>& s, int m1, int m2,
                       const std::vector<StatsLevel>& levels) {
    MarkerStats r;
    const int end = static_cast<int>(s.size()) - 1;
    r.first = std::clamp(std::min(m1, m2), 0, end);
    r.last = std::clamp(std::max(m1, m2), 0, end);
    r.sameUnit = true;
    double sum = 0;
    for (int i = r.first; i <= r.last; ++i) {
        const Flat& f = s[size_t(i)];
        r.sameUnit = r.sameUnit && f.sensor == s[size_t(r.first)].sensor &&
                     f.unit == s[size_t(r.first)].unit;
        if (r.minimum.index < 0 || f.value < r.minimum.value)
            r.minimum = {i, f.value, f.seconds};
        if (r.maximum.index < 0 || f.value > r.maximum.value)
            r.maximum = {i, f.value, f.seconds};
        sum += f.value;
        ++r.samples;
    }
    r.mean = sum / r.samples;
    for (const StatsLevel& l : levels) {
        LevelTime t{l.name, l.level, 0, 0};
        for (int i = r.first; r.sameUnit && i <= r.last; ++i)
            if (double(s[size_t(i)].value) > l.level) {
                ++t.samples;
                t.seconds += s[size_t(i)].period;
            }
        r.above.push_back(t);
    }
    return r;
}

void expectSame(const MarkerStats& got, const MarkerStats& want, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.last, want.last);
    EXPECT_EQ(got.samples, want.samples);
    EXPECT_EQ(got.sameUnit, want.sameUnit);
    EXPECT_EQ(got.minimum.index, want.minimum.index);
    EXPECT_EQ(got.minimum.value, want.minimum.value);
    EXPECT_EQ(got.minimum.seconds, want.minimum.seconds);
    EXPECT_EQ(got.maximum.index, want.maximum.index);
    EXPECT_EQ(got.maximum.value, want.maximum.value);
    EXPECT_EQ(got.maximum.seconds, want.maximum.seconds);
    EXPECT_NEAR(got.mean, want.mean, 1e-6 * std::max(1.0, std::abs(want.mean)));
    ASSERT_EQ(got.above.size(), want.above.size());
    for (size_t k = 0; k < want.above.size(); ++k) {
        EXPECT_EQ(got.above[k].samples, want.above[k].samples) << want.above[k].name.toStdString();
        EXPECT_EQ(got.above[k].seconds, want.above[k].seconds) << want.above[k].name.toStdString();
    }
}

// Levels at the range's extremes (strictly above: the extreme itself does not count) and
// between them.
std::vector<StatsLevel> levelsAcross(const MarkerStats& s) {
    const double lo = s.minimum.value, hi = s.maximum.value;
    return {{"min", lo}, {"quarter", lo + (hi - lo) / 4}, {"mid", (lo + hi) / 2}, {"max", hi}};
}

// --- Hand-made chains

// Chain A: two blocks of one unit with an hour's pause between them; the first is 150 samples
// (two whole entries and a short one), the second 70 at a period of 2 s.
std::unique_ptr<SampleBuffer> chainA() {
    std::vector<uint16_t> a(150, codeOf(50)), b(70, codeOf(40));
    a[0] = codeOf(60);
    a[5] = codeOf(10);   // the minimum, first of three
    a[100] = codeOf(10); // in another entry
    a[63] = codeOf(90);  // the maximum, at an entry's last sample
    a[64] = codeOf(90);  // and the next entry's first
    a[149] = codeOf(20);
    b[3] = codeOf(10); // equal to block 1's minimum: block 1's wins
    b[69] = codeOf(95);
    return bufferOf({{block(1, 0), a}, {block(3, 0, 2), b}});
}

struct Case {
    const char* name;
    int m1, m2;
    int first, last;
    int minIndex, maxIndex;
    float minValue, maxValue;
};

class StatsCases : public ::testing::TestWithParam<Case> {};

TEST_P(StatsCases, FindsTheExtremesFirstOfEqualOnes) {
    const Case& c = GetParam();
    auto buffer = chainA();
    MarkerSummary summary;
    summary.reset(*buffer);
    const MarkerStats s = summary.stats(c.m1, c.m2);
    EXPECT_EQ(s.first, c.first);
    EXPECT_EQ(s.last, c.last);
    EXPECT_EQ(s.samples, c.last - c.first + 1);
    EXPECT_TRUE(s.sameUnit);
    EXPECT_EQ(s.minimum.index, c.minIndex);
    EXPECT_EQ(s.maximum.index, c.maxIndex);
    EXPECT_FLOAT_EQ(s.minimum.value, c.minValue);
    EXPECT_FLOAT_EQ(s.maximum.value, c.maxValue);
    // And everything else as the sample-by-sample computation has it.
    expectSame(summary.stats(c.m1, c.m2, levelsAcross(s)),
               bruteForce(flatten(*buffer), c.m1, c.m2, levelsAcross(s)), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    ChainA, StatsCases,
    ::testing::Values(Case{"whole", 0, 219, 0, 219, 5, 219, 10.0f, 95.0f},
                      Case{"swapped", 219, 0, 0, 219, 5, 219, 10.0f, 95.0f},
                      Case{"first sample alone", 0, 0, 0, 0, 0, 0, 60.0f, 60.0f},
                      Case{"last sample alone", 219, 219, 219, 219, 219, 219, 95.0f, 95.0f},
                      Case{"equal maxima at an entry border", 1, 140, 1, 140, 5, 63, 10.0f, 90.0f},
                      Case{"second of equal maxima", 64, 149, 64, 149, 100, 64, 10.0f, 90.0f},
                      Case{"equal minima in two blocks", 6, 218, 6, 218, 100, 63, 10.0f, 90.0f},
                      Case{"second block only", 218, 150, 150, 218, 153, 150, 10.0f, 40.0f},
                      Case{"past the end is clamped", 200, 5000, 200, 219, 200, 219, 40.0f, 95.0f}),
    [](const auto& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST(MarkerStats, TimesAndTextsOfTheExtremes) {
    QLocale::setDefault(QLocale::c());
    auto buffer = chainA();
    MarkerSummary summary;
    summary.reset(*buffer);
    const MarkerStats s = summary.stats(219, 0, {{"Уставка 1", 45.0}});
    const MarkerStatsTexts t = markerStatsTexts(s);
    EXPECT_EQ(t.minValue, " 10.00");
    EXPECT_EQ(t.minDate, "06-12-2026");
    EXPECT_EQ(t.minTime, "01:00:05");
    EXPECT_EQ(t.maxValue, " 95.00");
    EXPECT_EQ(t.maxTime, "03:02:18"); // 69 samples of 2 s into the second block
    EXPECT_EQ(t.minUnit, RgDevice::unitsSuffix(11, 0));
    EXPECT_EQ(t.meanUnit, t.minUnit);
    EXPECT_EQ(t.samples, "220");
    // Above 45: the first block's samples but its two minima and its last (20); the second
    // block's last (95) only, at 2 s. The hour's pause between them counts for nothing.
    ASSERT_EQ(s.above.size(), 1u);
    EXPECT_EQ(s.above[0].samples, 147 + 1);
    EXPECT_EQ(s.above[0].seconds, 147 * 1 + 1 * 2);
    ASSERT_EQ(t.above.size(), 1u);
    EXPECT_EQ(t.above[0], "00:02:29");
}

TEST(MarkerStats, DurationTextRunsPastADay) {
    for (auto [seconds, text] :
         std::vector<std::pair<int64_t, QString>>{{0, "00:00:00"},
                                                  {59, "00:00:59"},
                                                  {3661, "01:01:01"},
                                                  {100 * 3600 + 5, "100:00:05"},
                                                  {-5, "00:00:00"}})
        EXPECT_EQ(durationText(seconds), text) << seconds;
}

// Another sensor or another unit code between the markers: the texts stay blank, as the
// "M2 - M1" readout does, but the count still shows.
TEST(MarkerStats, MixedUnitsLeaveTheValuesBlank) {
    std::vector<uint16_t> a(10, codeOf(50)), b(10, codeOf(30));
    for (const Header& other : {block(2, 0, 1, 3, 0), block(2, 0, 1, 11, 1)}) {
        auto buffer = bufferOf({{block(1, 0), a}, {other, b}});
        MarkerSummary summary;
        summary.reset(*buffer);
        EXPECT_TRUE(summary.stats(0, 9).sameUnit);
        EXPECT_TRUE(summary.stats(10, 19).sameUnit);
        const MarkerStats s = summary.stats(5, 12, {{"level", 0.0}});
        EXPECT_FALSE(s.sameUnit);
        EXPECT_EQ(s.samples, 8);
        const MarkerStatsTexts t = markerStatsTexts(s);
        for (const QString& blank : {t.minValue, t.minUnit, t.minDate, t.minTime, t.maxValue,
                                     t.maxUnit, t.maxDate, t.maxTime, t.mean, t.meanUnit})
            EXPECT_EQ(blank, " ");
        EXPECT_EQ(t.samples, "8");
        ASSERT_EQ(t.above.size(), 1u);
        EXPECT_EQ(t.above[0], " ");
    }
}

TEST(MarkerStats, EmptyChainHasNoSamples) {
    SampleBuffer buffer;
    buffer.Clear();
    MarkerSummary summary;
    summary.reset(buffer);
    const MarkerStats s = summary.stats(0, 10, {{"level", 1.0}});
    EXPECT_EQ(s.samples, 0);
    EXPECT_FALSE(s.sameUnit);
    ASSERT_EQ(s.above.size(), 1u);
    EXPECT_EQ(s.above[0].seconds, 0);
}

// Random codes in blocks of odd sizes, one with a falling range (maximum below minimum) and one
// so narrow that neighbouring codes round to one float value: every range of a grid of marker
// pairs agrees with the sample-by-sample computation.
TEST(MarkerStats, AgreesWithEverySampleOnAwkwardBlocks) {
    std::mt19937 rng(45);
    const auto codes = [&](int n, int lo, int hi) {
        std::uniform_int_distribution<int> d(lo, hi);
        std::vector<uint16_t> v(size_t(n), 0);
        for (auto& c : v)
            c = static_cast<uint16_t>(d(rng));
        return v;
    };
    auto buffer = bufferOf({
        {block(1, 0), codes(130, 2000, 60000)},
        {block(2, 0, 3, 11, 0, 1000, 0), codes(64, 2000, 60000)},    // falling
        {block(3, 0, 5, 11, 0, 30000, 30001), codes(200, 0, 65535)}, // ties in float
        {block(4, 0), codes(1, 2000, 60000)},
        {block(5, 0, 60, 11, 0, -500, 1300), codes(77, 2000, 2100)}, // few distinct codes
    });
    const std::vector<Flat> flat = flatten(*buffer);
    ASSERT_EQ(flat.size(), 472u);
    MarkerSummary summary;
    summary.reset(*buffer);
    ASSERT_EQ(summary.sampleCount(), 472);
    const int n = summary.sampleCount();
    for (int i = 0; i < n; i += 7)
        for (int j = i; j < n; j += 5) {
            const MarkerStats s = summary.stats(j, i);
            const auto levels = levelsAcross(s);
            expectSame(summary.stats(j, i, levels), bruteForce(flat, i, j, levels),
                       std::to_string(i) + ".." + std::to_string(j));
            if (HasFailure())
                return;
        }
}

// An archive the simulator made: blocks of several sensors, periods and ranges; ranges that
// cross entry and block borders, and the whole archive.
TEST(MarkerStats, AgreesWithEverySampleOnASimulatedArchive) {
    QTemporaryDir dir;
    const QString path = writeSimArchive(dir.filePath("a.BIN"), 60000, 11);
    ASSERT_FALSE(path.isEmpty());
    auto buffer = std::make_unique<SampleBuffer>();
    ASSERT_TRUE(ReadArchiveFile(path, *buffer).usable());
    const std::vector<Flat> flat = flatten(*buffer);
    MarkerSummary summary;
    summary.reset(*buffer);
    const int n = summary.sampleCount();
    ASSERT_EQ(n, static_cast<int>(flat.size()));
    ASSERT_GT(n, 50000);

    // Every block alone (one unit), every pair of neighbours, plus random ranges and the whole.
    std::vector<std::pair<int, int>> ranges{{0, n - 1}, {n - 1, 0}};
    const ChartPlot plot = PlotAll(*buffer);
    ASSERT_GT(plot.blocks.size(), 3u);
    for (size_t k = 0; k < plot.blocks.size(); ++k) {
        const PlotBlock& b = plot.blocks[k];
        if (b.count == 0)
            continue;
        ranges.push_back({b.first, b.first + b.count - 1});
        ranges.push_back({b.first + b.count / 3, b.first + b.count - 2});
        if (k + 1 < plot.blocks.size())
            ranges.push_back({b.first + b.count / 2, plot.blocks[k + 1].first + 3});
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> at(0, n - 1);
    for (int k = 0; k < 40; ++k)
        ranges.push_back({at(rng), at(rng)});
    int sameUnit = 0;
    for (auto [m1, m2] : ranges) {
        const auto levels = levelsAcross(summary.stats(m1, m2));
        const MarkerStats s = summary.stats(m1, m2, levels);
        sameUnit += s.sameUnit;
        expectSame(s, bruteForce(flat, m1, m2, levels),
                   std::to_string(m1) + ".." + std::to_string(m2));
        if (HasFailure())
            return;
    }
    EXPECT_GT(sameUnit, 3);
}

} // namespace
