// What the chart takes from the sample buffer: blocks under chart positions, the marks of
// the plot, the point labels and the marker readouts with their units.
#include "ChartFeed.h"
#include "Frames.h"
#include "Rg45p.h"
#include "Rgarc.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using frames::Header;
using frames::Stamp;

// One block of a test buffer: the header it starts with, how many samples follow, and the single
// code every sample carries. The default code 2000 is what ChartPercent maps to 0 %.
struct BlockSpec {
    Header header;
    int samples;
    uint16_t code = 2000;
};

// The buffer is cleared before anything is appended, so every test starts from the cleared state.
// The Locating tests rely on that state to count block 1 as shown. An empty list gives a cleared
// buffer with no blocks at all.
std::unique_ptr<SampleBuffer> bufferOf(const std::vector<BlockSpec>& blocks) {
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    for (const BlockSpec& b : blocks)
        frames::appendBlock(*buffer, b.header, std::vector<uint16_t>(b.samples, b.code));
    return buffer;
}

// The Stamp fields run second, minute, hour, day, month, year, so every header falls in January
// 2020 on the given day. Without arguments the period is 1 s, so a block of n samples from
// hh:mm:ss ends n seconds later.
Header at(int hour, int minute, int second, int16_t period = 1, int day = 1) {
    Header h;
    h.period = period;
    h.start = Stamp{second, minute, hour, day, 1, 2020};
    return h;
}

// Puts the default locale to C so that readouts use a point as the decimal separator. The
// ReadoutValue test sets a comma locale itself and restores the old one.
class C_Locale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

// --- LocateBlock: blocks of 5, 3 and 4 samples.

struct LocateCase {
    // Each case is a sample index with the answers expected for it. `before` is the index of the
    // block's first sample (mode 0), `block` the block number the buffer then reports, and `last`
    // the index of the block's last sample (mode 2). With blocks of 5, 3 and 4, block 0 covers
    // 0..4, block 1 covers 5..7 and block 2 covers 8..11.
    int index;
    int before;
    int block;
    int last; // mode 2
};

class Locating : public ::testing::TestWithParam<LocateCase> {};

TEST_P(Locating, FindsTheBlockHoldingTheSample) {
    const LocateCase& c = GetParam();
    auto buffer = bufferOf({{at(1, 0, 0), 5}, {at(2, 0, 0), 3}, {at(3, 0, 0), 4}});
    ChartFeed feed(*buffer);
    // With the option off, the first argument is the index searched and the second is ignored,
    // since -1 is passed for it.
    feed.axisYpos = false;
    EXPECT_EQ(feed.LocateBlock(c.index, -1, 0), c.before);
    // Locating a block also leaves the buffer's block count at the block found.
    EXPECT_EQ(buffer->BlockCounts().number, c.block);
    EXPECT_EQ(feed.LocateBlock(c.index, -1, 2), c.last);
    // With the red-marker option the marker index is searched instead.
    feed.axisYpos = true;
    EXPECT_EQ(feed.LocateBlock(-1, c.index, 0), c.before);
}

// 12 is one past the last of the 12 samples, and 100000 far past it; both clamp to block 2, which
// starts at 8 and ends at 11.
INSTANTIATE_TEST_SUITE_P(Cases, Locating,
                         ::testing::Values(LocateCase{0, 0, 0, 4}, LocateCase{4, 0, 0, 4},
                                           LocateCase{5, 5, 1, 7}, LocateCase{7, 5, 1, 7},
                                           LocateCase{8, 8, 2, 11}, LocateCase{11, 8, 2, 11},
                                           // Past all samples: the last block.
                                           LocateCase{12, 8, 2, 11}, LocateCase{100000, 8, 2, 11}));

// `blockShown` fires only when the located block differs from the one shown before. The moves
// below pass 0 as the first argument and follow the second, so the feed's default searches the
// marker index.
TEST(Locating, ShowsABlockOnlyWhenItChanges) {
    auto buffer = bufferOf({{at(1, 0, 0), 5}, {at(2, 0, 0), 3}});
    ChartFeed feed(*buffer);
    int shown = 0;
    feed.blockShown = [&] { ++shown; };
    // A cleared buffer counts block 1 as shown.
    feed.LocateBlock(0, 2, 0);
    EXPECT_EQ(shown, 1);
    // `nUnits` is the sample count of the shown block: 5 here, 3 after the move into block 1.
    EXPECT_EQ(feed.listBlock, 0);
    EXPECT_EQ(feed.nUnits, 5);
    // Index 3 is still in block 0, so nothing new is shown.
    feed.LocateBlock(0, 3, 0);
    EXPECT_EQ(shown, 1);
    feed.LocateBlock(0, 6, 0);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(feed.listBlock, 1);
    EXPECT_EQ(feed.nUnits, 3);
    // After showing a block, the walk cursor and the search cursor point at the same place.
    EXPECT_EQ(buffer->CursorOffset(SampleBuffer::Cursor::Walk),
              buffer->CursorOffset(SampleBuffer::Cursor::Search));
    // Forgetting makes the next locate report a block even though index 7 is still in block 1.
    feed.ForgetShownBlock();
    feed.LocateBlock(0, 7, 0);
    EXPECT_EQ(shown, 3);
}

// The listing is formatted when asked for, not when the block is located, and it is the
// listing of the block shown last even after the walk cursor went elsewhere.
TEST(Locating, ListsTheShownBlockWhenAsked) {
    auto buffer = bufferOf({{at(1, 0, 0), 5}, {at(2, 0, 0), 3}, {at(3, 0, 0), 0}});
    // Rewinds the walk cursor and steps it `block` times, so ListBlock formats the listing of that
    // block.
    const auto listingOf = [&](int block) {
        buffer->Rewind(SampleBuffer::RewindWalk);
        for (int i = 0; i < block; ++i)
            buffer->NextBlock(SampleBuffer::Cursor::Walk);
        return ListBlock(*buffer);
    };
    const QStringList second = listingOf(1);
    const QStringList third = listingOf(2);
    // The three listings must differ, or the equality checks below would pass for the wrong block.
    ASSERT_NE(second, listingOf(0));
    ASSERT_NE(third, second);

    ChartFeed feed(*buffer);
    feed.ForgetShownBlock();
    // Nothing has been located since the forget, so there is no listing yet.
    EXPECT_TRUE(feed.BlockLines().isEmpty()); // nothing shown yet
    feed.LocateBlock(0, 6, 0);
    // The rewind moves the walk cursor away from block 1, yet BlockLines still returns the listing
    // of the block shown last.
    buffer->Rewind(SampleBuffer::RewindWalk); // as a redraw of the chart does
    EXPECT_EQ(feed.BlockLines(), second);
    EXPECT_EQ(buffer->BlockCounts().number, 1);
    // A block without samples at the end of the chain is found past the last sample.
    feed.LocateBlock(0, 100, 0);
    EXPECT_EQ(feed.BlockLines(), third);
    feed.ForgetShownBlock();
    EXPECT_TRUE(feed.BlockLines().isEmpty());
}

// With no blocks, LocateBlock returns 0, `axisChanged` never fires and the axis title keeps its
// four-space default.
TEST(Locating, AnEmptyBufferShowsNoBlock) {
    auto buffer = bufferOf({});
    ChartFeed feed(*buffer);
    bool axis = false;
    feed.axisChanged = [&] { axis = true; };
    EXPECT_EQ(feed.LocateBlock(0, 0, 0), 0);
    EXPECT_FALSE(axis);
    EXPECT_EQ(feed.axisTitle, QStringLiteral("    "));
}

// --- PlotAll

struct PlotCase {
    // `recordMarks` holds the sample indices where a record break is drawn, and `parameterMarks`
    // the indices where the range, unit or period changes. The first block always gets a record
    // mark at 0.
    const char* name;
    std::vector<BlockSpec> blocks;
    std::vector<int> recordMarks;
    std::vector<int> parameterMarks;
};

class Plotting : public ::testing::TestWithParam<PlotCase> {};

TEST_P(Plotting, MarksBreaksAndParameterChanges) {
    const PlotCase& c = GetParam();
    auto buffer = bufferOf(c.blocks);
    const ChartPlot plot = PlotAll(*buffer);
    EXPECT_EQ(plot.recordMarks, c.recordMarks);
    EXPECT_EQ(plot.parameterMarks, c.parameterMarks);
    // The plot counts every sample of every block, and the total must agree with the buffer's own
    // count.
    int total = 0;
    for (const BlockSpec& b : c.blocks)
        total += b.samples;
    EXPECT_EQ(plot.samples, total);
    EXPECT_EQ(plot.samples, buffer->TotalSamples());
}

// Both helpers return a copy of the header with one field changed, so a case can differ from its
// neighbour in that field alone.
Header withMaximum(Header h, int16_t maximum) {
    h.maximum = maximum;
    return h;
}
Header withUnit(Header h, uint8_t unit) {
    h.unitCode = unit;
    return h;
}

// A block starts a new record when its start is more than three periods away from the previous
// block's end (start plus samples × period), or before that end. From 01:00:10, a start at
// 01:00:14 is 4 periods late and gets a mark at index 10, while 01:00:13 is exactly 3 and gets
// none. In UnitChangesAfterABreak the third block gets both marks at 7. In PeriodChanges the
// second block's period of 2 marks index 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, Plotting,
    ::testing::Values(
        PlotCase{"Empty", {}, {}, {}},
        PlotCase{"OneBlockGetsAMarkAtZero", {{at(1, 0, 0), 10}}, {0}, {}},
        // 10 samples of 1 s from 01:00:00 end at 01:00:10.
        PlotCase{"GapOfMoreThanThreePeriods", {{at(1, 0, 0), 10}, {at(1, 0, 14), 5}}, {0, 10}, {}},
        PlotCase{"GapOfExactlyThreePeriods", {{at(1, 0, 0), 10}, {at(1, 0, 13), 5}}, {0}, {}},
        PlotCase{"Contiguous", {{at(1, 0, 0), 10}, {at(1, 0, 10), 5}}, {0}, {}},
        PlotCase{"EarlierClockIsAGapToo", {{at(1, 0, 0), 10}, {at(0, 0, 0), 5}}, {0, 10}, {}},
        PlotCase{
            "RangeChanges", {{at(1, 0, 0), 10}, {withMaximum(at(1, 0, 10), 2000), 5}}, {0}, {10}},
        PlotCase{"UnitChangesAfterABreak",
                 {{at(1, 0, 0), 4}, {at(2, 0, 0), 3}, {withUnit(at(3, 0, 0), 0x81), 2}},
                 {0, 4, 7},
                 {7}},
        PlotCase{"PeriodChanges", {{at(1, 0, 0), 3}, {at(1, 0, 3, 2), 3}}, {0}, {3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each mark becomes three points: (x, 0), (x, 100) and a null point that breaks the line before
// the next mark. So {0, 10} gives 6 points, the second mark starting at index 3.
TEST(Plotting, MarkSeriesAreLinesBrokenByNullPoints) {
    const auto points = ChartPlot::MarkSeries({0, 10});
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[0].y, 0.0f);
    EXPECT_EQ(points[1].y, 100.0f);
    EXPECT_TRUE(points[2].null);
    EXPECT_FALSE(points[3].null);
    EXPECT_EQ(points[3].x, 10);
}

// Code reads the sample at a running index across blocks: index 3 is the first sample of the
// second block. Index 5 is past the 5 samples and gives 0. ChartPercent is linear from code 2000
// at 0 % to 60000 at 100 %, 580 codes a percent, so 31000 is 50 %.
TEST(Plotting, CodesInSampleOrderAcrossBlocks) {
    auto buffer = bufferOf({{at(1, 0, 0), 3, 2000}, {at(1, 0, 3), 2, 60000}});
    const ChartPlot plot = PlotAll(*buffer);
    EXPECT_EQ(plot.Code(*buffer, 2), 2000);
    EXPECT_EQ(plot.Code(*buffer, 3), 60000);
    EXPECT_EQ(plot.Code(*buffer, 5), 0);
    EXPECT_EQ(ChartPercent(2000), 0.0f);
    EXPECT_EQ(ChartPercent(60000), 100.0f);
    EXPECT_EQ(ChartPercent(31000), 50.0f);
}

struct LabelCase {
    const char* name;
    Header header;
    int index;
    const char* minutes;
    const char* seconds;
};

class Labels : public ::testing::TestWithParam<LabelCase> {};

// The second argument of Label adds the seconds. The time is the block start plus index × period,
// with the hours counting on past 23 instead of wrapping.
TEST_P(Labels, TimeOfDayWithHoursRunningOn) {
    const LabelCase& c = GetParam();
    auto buffer = bufferOf({{c.header, 200}});
    const ChartPlot plot = PlotAll(*buffer);
    EXPECT_EQ(plot.Label(c.index, false), QString::fromUtf8(c.minutes));
    EXPECT_EQ(plot.Label(c.index, true), QString::fromUtf8(c.seconds));
}

// Stepped: 20 × 3 s = 60 s after 10:05:07. PastMidnight: one 60 s step after 23:59 reads 24:00,
// and 61 steps read 25:00. LimitedPeriod: the period of 120 is plotted as 3 s, so index 10 is 30 s
// on. PastTheEnd: index 260 lies beyond the 200 samples and is still labelled, 260 s on. A
// negative index gives empty labels.
INSTANTIATE_TEST_SUITE_P(
    Cases, Labels,
    ::testing::Values(LabelCase{"First", at(10, 5, 7, 3), 0, "10:05", "10:05:07"},
                      LabelCase{"Stepped", at(10, 5, 7, 3), 20, "10:06", "10:06:07"},
                      LabelCase{"PastMidnight", at(23, 59, 0, 60), 1, "24:00", "24:00:00"},
                      LabelCase{"AnHourLater", at(23, 59, 0, 60), 61, "25:00", "25:00:00"},
                      // A damaged period of 120 is plotted as 3 s.
                      LabelCase{"LimitedPeriod", at(10, 0, 0, 120), 10, "10:00", "10:00:30"},
                      LabelCase{"PastTheEnd", at(10, 0, 0, 1), 260, "10:04", "10:04:20"},
                      LabelCase{"Negative", at(10, 0, 0, 1), -1, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Markers

TEST_F(C_Locale, MarkersTwoHoursApartInOneBlock) {
    // 0..100.0 units; code 13600 is 20.0, code 17080 is 26.0.
    Header h = at(10, 0, 0, 60);
    // 200 samples with a period of 60 s. Only samples 0 and 120 carry real values: 20.0 and 26.0
    // on the 0..100.0 range, since (13600 − 2000) / 580 = 20 and (17080 − 2000) / 580 = 26.
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    std::vector<uint16_t> codes(200, 2000);
    codes[0] = 13600;
    codes[120] = 17080;
    frames::appendBlock(*buffer, h, codes);
    ChartFeed feed(*buffer);
    // The second argument picks the marker: 1 fills `marker[0]`, 2 fills `marker[1]`.
    feed.MarkerReadout(0, 1);
    feed.MarkerReadout(120, 2);
    EXPECT_EQ(feed.marker[0].time, "10:00:00");
    EXPECT_EQ(feed.marker[0].date, "01-01-2020");
    EXPECT_EQ(feed.marker[0].value, " 20.00");
    EXPECT_EQ(feed.marker[1].time, "12:00:00");
    EXPECT_EQ(feed.marker[1].value, " 26.00");
    // Samples 0 and 120 are 120 × 60 s = 7200 s apart, which reads 2:00:00. The difference is 26 −
    // 20 = 6, and 6 over 2 hours is a rate of 3 a hour, hence the per-hour unit.
    EXPECT_EQ(feed.interval, "  2:00:00");
    EXPECT_EQ(feed.difference, "  6.00");
    EXPECT_EQ(feed.rate, "  3.00");
    const QString unit = RgDevice::unitsSuffix(h.sensorType, h.unitCode);
    EXPECT_EQ(feed.marker[0].unit, unit);
    EXPECT_EQ(feed.unitD, unit);
    EXPECT_EQ(feed.unitS, unit + "/час");
    // The buffer keeps the same interval in seconds and the rate as a number, apart from the
    // texts.
    EXPECT_EQ(buffer->markers.interval, 7200);
    EXPECT_FLOAT_EQ(buffer->markers.rate, 3.0f);
    // Swapped, the difference turns negative; the interval and the slope do not.
    feed.MarkerReadout(120, 1);
    feed.MarkerReadout(0, 2);
    EXPECT_EQ(feed.interval, "  2:00:00");
    EXPECT_EQ(feed.difference, " -6.00");
    EXPECT_EQ(feed.rate, "  3.00");
}

TEST_F(C_Locale, DifferentUnitsBlankTheDifferenceAndMovingBackRestoresIt) {
    // Both blocks hold the same code, so the value difference is 0.00 while the markers are in the
    // first block. The second block differs only in its unit.
    auto buffer = bufferOf({{at(1, 0, 0), 10, 31000}, {withUnit(at(1, 0, 10), 0x82), 10, 31000}});
    ChartFeed feed(*buffer);
    feed.MarkerReadout(2, 1);
    feed.MarkerReadout(5, 2);
    EXPECT_EQ(feed.difference, "  0.00");
    // Marker 2 moves into the second block, whose unit differs from marker 1's. The difference,
    // the rate and their units become a single space, but the interval still reads 13 samples × 1
    // s = 0:00:13.
    feed.MarkerReadout(15, 2);
    EXPECT_EQ(feed.difference, " ");
    EXPECT_EQ(feed.rate, " ");
    EXPECT_EQ(feed.unitD, " ");
    EXPECT_EQ(feed.unitS, " ");
    EXPECT_EQ(feed.interval, "  0:00:13");
    EXPECT_NE(feed.marker[1].unit, feed.marker[0].unit);
    // Moving marker 2 back into the first block brings the shared unit and the difference back.
    feed.MarkerReadout(8, 2);
    EXPECT_EQ(feed.difference, "  0.00");
    EXPECT_EQ(feed.unitD, feed.marker[0].unit);
}

TEST_F(C_Locale, StoredPeriodStepsTheReadoutTime) {
    // The period of 120 s is the same one the label case LimitedPeriod plots as 3 s.
    auto buffer = bufferOf({{at(10, 0, 0, 120), 20}});
    ChartFeed feed(*buffer);
    feed.MarkerReadout(10, 1);
    EXPECT_EQ(feed.marker[0].time, "10:20:00"); // 10 × 120 s, not 10 × 3 s
}

TEST_F(C_Locale, ReadoutRunsIntoTheNextDay) {
    // The block starts at 23:59 on 31 January with 60 s steps. 61 steps later it is 01:00 on 1
    // February, and the date reads day-month-year.
    auto buffer = bufferOf({{at(23, 59, 0, 60, 31), 200}});
    ChartFeed feed(*buffer);
    feed.MarkerReadout(61, 1);
    EXPECT_EQ(feed.marker[0].time, "01:00:00");
    EXPECT_EQ(feed.marker[0].date, "01-02-2020");
}

TEST_F(C_Locale, AnIndexOutsideTheDataKeepsTheReadout) {
    auto buffer = bufferOf({{at(10, 0, 0, 1), 20, 31000}});
    ChartFeed feed(*buffer);
    feed.MarkerReadout(5, 1);
    const MarkerTexts before = feed.marker[0];
    // Index 20 is one past the 20 samples and -3 is below the first, so both calls must leave
    // marker 1's texts as they were.
    feed.MarkerReadout(20, 1);
    feed.MarkerReadout(-3, 1);
    EXPECT_EQ(feed.marker[0].time, before.time);
    EXPECT_EQ(feed.marker[0].value, before.value);
}

TEST(SensorNames, AxisTitleIsTheNameAndTheUnit) {
    EXPECT_EQ(ChartSensorName(0), "Cu65,");
    EXPECT_EQ(ChartSensorName(18), QString::fromUtf8(" U1Vб"));
    EXPECT_EQ(ChartSensorName(22), "   R,");
    EXPECT_EQ(ChartSensorName(23), "????,");
    EXPECT_EQ(ChartSensorName(-1), "????,");

    Header h = at(1, 0, 0);
    h.sensorType = 18;
    h.minimum = -100;
    h.maximum = 1000;
    auto buffer = bufferOf({{h, 5}});
    ChartFeed feed(*buffer);
    int changed = 0;
    feed.axisChanged = [&] { ++changed; };
    // Moving marker 1 sets the axis: the title is the sensor name plus the units suffix, and the
    // limits are the header's minimum and maximum in tenths, so −100 gives −10.0 and 1000 gives
    // 100.0.
    feed.MarkerReadout(1, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(feed.axisTitle, QString::fromUtf8(" U1Vб") + RgDevice::unitsSuffix(18, 0));
    EXPECT_FLOAT_EQ(feed.axisLow, -10.0f);
    EXPECT_FLOAT_EQ(feed.axisHigh, 100.0f);
    // Marker 2 never moves the value axis.
    feed.MarkerReadout(2, 2);
    EXPECT_EQ(changed, 1);
}

TEST(ViewTimes, EndsOfTheViewAndPastTheData) {
    // 10 samples with a period of 2 s from 10:00:00.
    auto buffer = bufferOf({{at(10, 0, 0, 2), 10}});
    ChartFeed feed(*buffer);
    // PresetTimes supplies the texts that are kept when an end of the view falls outside the data.
    feed.PresetTimes(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    // Index 10 is one past the last sample and still gets a time, 10 × 2 s = 20 s after the start.
    feed.ViewTimes(0, 10);
    EXPECT_EQ(feed.startTime, "10:00:00");
    EXPECT_EQ(feed.startDate, "01-01-2020");
    EXPECT_EQ(feed.stopTime, "10:00:20");
    feed.PresetTimes(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    // Index 11 is past the data, so the start keeps the preset time and the stop keeps the preset
    // date.
    feed.ViewTimes(11, 50);
    EXPECT_EQ(feed.startTime, "05:06:07");
    EXPECT_EQ(feed.stopDate, "04-03-2026");
}

// Gaps are measured on the calendar, not on the clock of one day: a run through midnight is
// contiguous, and a block exactly one day after the last one's end is a break.
INSTANTIATE_TEST_SUITE_P(
    AcrossDays, Plotting,
    ::testing::Values(PlotCase{"ThroughMidnightWithoutABreak",
                               {{at(23, 59, 50, 1, 1), 10}, {at(0, 0, 0, 1, 2), 5}},
                               {0},
                               {}},
                      PlotCase{"BreakOfExactlyOneDay",
                               {{at(1, 0, 0, 1, 1), 10}, {at(1, 0, 10, 1, 2), 5}},
                               {0, 10},
                               {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The readout under a comma locale: the locale's separator, and no digit grouping in the
// narrow readout fields.
TEST(ReadoutValue, TakesTheDefaultLocalesSeparator) {
    // The old default locale is saved, and it is restored once the readouts are taken and before
    // any check runs, so later tests run under it again.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    std::vector<uint16_t> codes(10, 2000);
    codes[2] = 13600; // 20.0 on 0..100.0
    frames::appendBlock(*buffer, at(10, 0, 0, 60), codes);
    ChartFeed feed(*buffer);
    feed.MarkerReadout(2, 1);
    const QString value = feed.marker[0].value;
    // 12345.5 comes out as "12345,50" with no group separator, although this locale groups digits
    // elsewhere.
    const QString large = ChartFeed::ValueText(12345.5f);
    QLocale::setDefault(saved);
    EXPECT_EQ(value, " 20,00");
    EXPECT_EQ(large, "12345,50");
}

} // namespace
