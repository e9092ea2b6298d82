/*
 * Builds the chart's data from the sample buffer and the chart window's texts. PlotAll walks the
 * whole chain once and records each block's chart index, sample count, data offset and times. It
 * also records marks where recording breaks or block parameters change. ChartPlot then answers
 * index lookups from that table without touching the buffer's cursors. ChartFeed uses the search
 * cursor to find the block under a chart index and decodes its header into the axis and marker
 * fields. The interval, difference and rate it reports are worked from both markers' fields kept
 * in buffer_.markers.
 */
#include "ChartFeed.h"

#include "ImageTexts.h"
#include "Rg45p.h"
#include "Rgarc.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Sensor names of the archive blocks with the comma the axis title puts before the unit; the
// millivolt input has no room for it.
constexpr const char* SensorNames[] = {"Cu65,", "Cu63,", "Cu61,", "Cu85,", "Cu83,", "Cu81,",
                                       "PtH5,", "PtH1,", "Ptb1,", "  FC,", "  HE,", "  HA,",
                                       "  PP,", "  Pr,", "  BP,", " U20,", " U50,", "U100,",
                                       " U1Vб", "I020,", "I420,", " I05,", "   R,"};
// A sensor type outside 0 to this count − 1 gets the placeholder prefix instead of a table entry.
constexpr int SensorNameCount = static_cast<int>(std::size(SensorNames));

int64_t blockStartSeconds(const SampleBuffer::BlockTime& t) {
    return archiveSeconds(dayNumber(t.day, t.month, t.year), t.secondOfDay());
}

// The time stamp is left out of this comparison, so a block that only starts later with the same
// settings makes no purple mark.
bool sameParameters(const SampleBuffer::BlockHeader& a, const SampleBuffer::BlockHeader& b) {
    return a.storedPeriod == b.storedPeriod && a.sensorType == b.sensorType &&
           a.unitCode == b.unitCode && a.minimum == b.minimum && a.maximum == b.maximum;
}

} // namespace

QString ChartSensorName(int sensorType) {
    if (sensorType < 0 || sensorType >= SensorNameCount)
        return QStringLiteral("????,");
    return QString::fromUtf8(SensorNames[sensorType]);
}

// ---------------------------------------------------------------------------------------------
// Plot

const PlotBlock* ChartPlot::BlockAt(int index) const {
    if (blocks.empty() || index < 0)
        return nullptr;
    // upper_bound returns the first block that starts after `index`; the block before it is the
    // candidate holder. For example, with blocks at 0 (10 samples) and an empty last block at 10,
    // index 10 lands on the empty block and steps back to the first block.
    auto it = std::upper_bound(blocks.begin(), blocks.end(), index,
                               [](int i, const PlotBlock& b) { return i < b.first; });
    if (it == blocks.begin())
        return nullptr;
    // Blocks without samples share their first index with the next one: take the one that
    // holds the sample.
    --it;
    while (it != blocks.begin() && it->count == 0)
        --it;
    return &*it;
}

uint16_t ChartPlot::Code(const SampleBuffer& buffer, int index) const {
    const PlotBlock* b = BlockAt(index);
    // An index past the last block's samples, such as 10 in the example above, gets code 0 here,
    // while Label still continues that block's times.
    if (b == nullptr || index - b->first >= b->count)
        return 0;
    // Each sample takes two bytes, low byte first; index 12 in a block whose first index is 10
    // reads bytes dataOffset + 4 and + 5.
    const uint8_t* p = buffer.Data() + b->dataOffset + 2 * (index - b->first);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

QString ChartPlot::Label(int index, bool seconds) const {
    const PlotBlock* b = BlockAt(index);
    if (b == nullptr)
        return {};
    // Hours are not taken modulo 24. For example, a start second 86000, period 60 and 10 samples
    // in give 86600 → "24:03". The cap of 99999 keeps the hours bounded.
    const int64_t t = b->startSecondOfDay + static_cast<int64_t>(index - b->first) * b->period;
    const int hours = static_cast<int>(std::min<int64_t>(t / 3600, 99999));
    const int minutes = static_cast<int>(t / 60 % 60);
    if (seconds)
        return QString::asprintf("%02d:%02d:%02d", hours, minutes, static_cast<int>(t % 60));
    return QString::asprintf("%02d:%02d", hours, minutes);
}

std::vector<MarkPoint> ChartPlot::MarkSeries(const std::vector<int>& marks, float percentMin,
                                             float percentMax) {
    std::vector<MarkPoint> points;
    // Each mark gives three points: bottom, top, then a null point at the bottom, so the series
    // draws separate vertical lines.
    points.reserve(marks.size() * 3);
    for (int x : marks) {
        points.push_back({x, percentMin, false});
        points.push_back({x, percentMax, false});
        points.push_back({x, percentMin, true});
    }
    return points;
}

ChartPlot PlotAll(SampleBuffer& buffer) {
    ChartPlot plot;
    buffer.Rewind(SampleBuffer::RewindWalk);
    if (buffer.BlockLength(SampleBuffer::Cursor::Walk) == 0)
        return plot;
    int x = 0;
    // Because runningEnd starts at 0, the first block gets a record mark at x 0 unless its start
    // lies within three periods of zero.
    int64_t runningEnd = 0;
    for (;;) {
        const auto header = buffer.ReadBlockHeader(SampleBuffer::Cursor::Walk);
        const auto time = buffer.ReadBlockTime(SampleBuffer::Cursor::Walk);
        const int64_t start = blockStartSeconds(time);
        // A break is a gap or an overlap of more than three periods between the computed end of
        // the previous block and this block's start. For example, period 10, end 1000 and start
        // 1035 give 35 > 30, so a mark is placed.
        if (3 * static_cast<int64_t>(header.period) < std::llabs(start - runningEnd))
            plot.recordMarks.push_back(x);
        PlotBlock block;
        block.first = x;
        block.count = buffer.BlockSampleCount(SampleBuffer::Cursor::Walk);
        // Skips four bytes and the block header at the cursor's offset to reach the first sample
        // code.
        block.dataOffset =
            buffer.CursorOffset(SampleBuffer::Cursor::Walk) + 4 + SampleBuffer::HeaderSize;
        block.period = header.period;
        block.startSecondOfDay = time.secondOfDay();
        block.startSeconds = start;
        plot.blocks.push_back(block);
        x += block.count;
        // The end uses the plotting period, the same one the break test above multiplies.
        runningEnd = start + static_cast<int64_t>(block.count) * header.period;

        if (buffer.NextBlock(SampleBuffer::Cursor::Walk) == 0)
            break;
        // Peek at the next block's header; the walk stays on it for the next round.
        const int at = buffer.CursorOffset(SampleBuffer::Cursor::Walk);
        const uint8_t* h = buffer.Data() + at + 4;
        SampleBuffer::BlockHeader next;
        next.storedPeriod = static_cast<int16_t>(h[0] | h[1] << 8);
        next.sensorType = h[2];
        next.unitCode = h[3];
        next.minimum = static_cast<int16_t>(h[4] | h[5] << 8);
        next.maximum = static_cast<int16_t>(h[6] | h[7] << 8);
        // In conventional units (bit 0x80) the limits are multiplied by 10 before they are
        // compared with `header`.
        if (next.unitCode & 0x80) {
            next.minimum *= 10;
            next.maximum *= 10;
        }
        if (!sameParameters(header, next))
            plot.parameterMarks.push_back(x);
    }
    plot.samples = x;
    return plot;
}

// ---------------------------------------------------------------------------------------------
// Texts

QString ChartFeed::TimeText(int64_t seconds) {
    // The double modulo keeps a negative count inside a day; for example, −1 becomes 86399, shown
    // as 23:59:59.
    const int s = static_cast<int>(((seconds % 86400) + 86400) % 86400);
    return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

QString ChartFeed::DateText(int64_t seconds) {
    // Every negative count goes to day number −1; a large one is capped to the int range before
    // the date is worked out.
    const int64_t day = seconds >= 0 ? seconds / 86400 : -1;
    const CalendarDate d =
        dateOfDayNumber(static_cast<int>(std::min<int64_t>(day, std::numeric_limits<int>::max())));
    // The same text as "20" and two digits up to 2099, and still right after.
    return QString::asprintf("%02d-%02d-%04d", d.day, d.month, d.year);
}

QString ChartFeed::IntervalText(int64_t seconds) {
    // The sign is dropped and the hours are capped so that the int cast cannot overflow; for
    // example, −3725 gives "  1:02:05".
    seconds = std::llabs(seconds);
    const int64_t hours = std::min<int64_t>(seconds / 3600, 999999999);
    return QString::asprintf("%3d:%02d:%02d", static_cast<int>(hours),
                             static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

QString ChartFeed::ValueText(float value) {
    return padLeft(formatFixed(static_cast<double>(value), 2), 6);
}

void ChartFeed::PresetTimes(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    startTime = stopTime = QString::asprintf("%02d:%02d:%02d", t.hour(), t.minute(), t.second());
    startDate = stopDate = QString::asprintf("%02d-%02d-%04d", d.day(), d.month(), d.year());
}

void ChartFeed::ViewTimes(int start, int end) {
    // SampleTime gives nothing for an index outside the data, so that end keeps its previous
    // texts.
    if (auto t = buffer_.SampleTime(start)) {
        startTime = t->time;
        startDate = t->date;
    }
    if (auto t = buffer_.SampleTime(end)) {
        stopTime = t->time;
        stopDate = t->date;
    }
}

// ---------------------------------------------------------------------------------------------
// Blocks and markers

int ChartFeed::search(int index) {
    buffer_.RewindSearch();
    int before = 0;
    for (;;) {
        const int count = buffer_.BlockSampleCount(SampleBuffer::Cursor::Search);
        // The sum is in 64 bits so that an index near the int maximum cannot overflow. For
        // example, with counts 10 and 5, index 12 fails on the first block (10 < 13) and stops on
        // the second block with before = 10.
        if (static_cast<int64_t>(before) + count >= static_cast<int64_t>(index) + 1)
            break;
        // The end of the chain: the last block counts as found.
        if (buffer_.NextBlock(SampleBuffer::Cursor::Search) == 0)
            break;
        before += count;
    }
    return before;
}

int ChartFeed::LocateBlock(int index, int markerIndex, int mode) {
    // With axisYpos on, the block under M1 is located instead of `index`, so the axis keeps
    // following marker 1.
    const int before = search(axisYpos ? markerIndex : index);
    const int count = buffer_.BlockSampleCount(SampleBuffer::Cursor::Search);
    const int block = buffer_.BlockCounts().number;
    // An empty chain has no header to show.
    if (block != buffer_.LastShownBlock() &&
        buffer_.BlockLength(SampleBuffer::Cursor::Search) != 0) {
        buffer_.SetLastShownBlock(block);
        buffer_.ReadBlockHeader(SampleBuffer::Cursor::Search);
        ShowBlockParameters(1);
        listBlock = block;
        nUnits = count;
        // Leaves the walk cursor on the shown block, as BlockLines also arranges before it lists.
        buffer_.WalkToSearch();
        shownFirst_ = before;
        if (blockShown)
            blockShown();
    }
    // For example, a block starting at 10 with 5 samples returns 14 in mode 2 and 10 in any other
    // mode.
    return mode == 2 ? before + count - 1 : before;
}

QStringList ChartFeed::BlockLines() {
    if (shownFirst_ < 0 || buffer_.LastShownBlock() < 0)
        return {};
    // Searches again from the stored first index, because other calls may have moved both cursors
    // since LocateBlock.
    search(shownFirst_);
    buffer_.WalkToSearch();
    return ListBlock(buffer_);
}

void ChartFeed::ShowBlockParameters(int markerNumber) {
    // Marker 2 writes slot 1; any other number writes slot 0.
    const int m = markerNumber == 2 ? 1 : 0;
    const auto header = buffer_.ReadBlockHeader(SampleBuffer::Cursor::Search);
    const QString unit = RgDevice::unitsSuffix(header.sensorType, header.unitCode);
    auto& fields = buffer_.markers;
    fields.sensorType[m] = header.sensorType;
    fields.unitCode[m] = header.unitCode;
    // Only marker 1, with axisYpos on, drives the value axis; the header limits are in tenths,
    // hence the factor 0.1.
    if (m == 0 && axisYpos) {
        axisLow = static_cast<float>(header.minimum) * 0.1f;
        axisHigh = static_cast<float>(header.maximum) * 0.1f;
        axisTitle = ChartSensorName(header.sensorType) + unit;
        if (axisChanged)
            axisChanged();
    }
    marker[m].unit = unit;
    // The difference and rate units are shown only while both markers sit on blocks with the same
    // sensor type and unit code. The rate unit is the first four characters of the unit plus a
    // per-hour suffix.
    if (fields.sensorType[0] == fields.sensorType[1] && fields.unitCode[0] == fields.unitCode[1]) {
        unitD = unit;
        unitS = unit.left(4) + QStringLiteral("/час");
    } else {
        unitD = unitS = QStringLiteral(" ");
    }
}

void ChartFeed::MarkerReadout(int index, int markerNumber) {
    const int m = markerNumber == 2 ? 1 : 0;
    auto& fields = buffer_.markers;
    if (index >= 0) {
        const int before = search(index);
        const int offset = index - before;
        // A negative index, or an offset that SampleCode does not find, leaves this marker's
        // fields unchanged.
        if (const auto code = buffer_.SampleCode(SampleBuffer::Cursor::Search, offset)) {
            const auto header = buffer_.ReadBlockHeader(SampleBuffer::Cursor::Search);
            const auto time = buffer_.ReadBlockTime(SampleBuffer::Cursor::Search);
            // The stored period, not the plotting limit: the readout is the instrument's time.
            const int64_t t =
                blockStartSeconds(time) + static_cast<int64_t>(offset) * header.storedPeriod;
            fields.time[m] = t;
            marker[m].time = TimeText(t);
            marker[m].date = DateText(t);
            ShowBlockParameters(markerNumber);
            fields.value[m] = SampleBuffer::CodeToValue(*code, header.minimum, header.maximum);
            marker[m].value = ValueText(fields.value[m]);
        }
    }
    // dt is M2 minus M1 and keeps its sign for the rate; the stored interval is its magnitude
    // clamped to int32.
    const int64_t dt = fields.time[1] - fields.time[0];
    fields.interval = static_cast<int32_t>(
        std::min<int64_t>(std::llabs(dt), std::numeric_limits<int32_t>::max()));
    interval = IntervalText(dt);
    if (fields.sensorType[0] == fields.sensorType[1] && fields.unitCode[0] == fields.unitCode[1]) {
        fields.difference = fields.value[1] - fields.value[0];
        // The change is worked out per hour: a difference of 2.0 over 1800 s gives 4.00. A zero
        // interval gives 0 rather than dividing.
        fields.rate = dt == 0 ? 0.0f : fields.difference * 3600.0f / static_cast<float>(dt);
        difference = ValueText(fields.difference);
        rate = ValueText(fields.rate);
    } else {
        difference = rate = QStringLiteral(" ");
    }
}
