// What the chart draws from: the sample buffer's block chain read in place, a small min/max
// summary of the sample codes built in one pass at every reset, and the gap and
// parameter-change marks. The samples themselves are never copied: two million of them stay
// in the buffer, and a pixel column that spans thousands reads a few summary entries plus the
// raw codes at its two edges.
#pragma once

#include "ChartFeed.h"

#include <QString>

#include <cstdint>
#include <vector>

struct ChartMark {
    enum Kind : uint8_t { Gap, Parameters };
    int x = 0; // sample index of the first sample of the block that starts there
    Kind kind = Gap;
};

// Minimum and maximum code of a run of samples.
struct CodeRange {
    uint16_t low = 0xFFFF;
    uint16_t high = 0;

    void add(uint16_t code) {
        low = code < low ? code : low;
        high = code > high ? code : high;
    }
    void add(CodeRange r) {
        low = r.low < low ? r.low : low;
        high = r.high > high ? r.high : high;
    }
};

class ChartData {
public:
    static constexpr int ChunkShift = 6; // 64 samples per first-level summary entry
    static constexpr int Chunk = 1 << ChunkShift;
    static constexpr int LevelShift = 6; // 64 first-level entries per second-level entry

    // Rebuilds everything from the buffer's chain as PlotAll laid it out (its blocks and
    // marks); the buffer must outlive this object and be reset into it again after it is
    // refilled.
    void reset(const SampleBuffer& buffer, ChartPlot plot);
    // The same with the buffer's own PlotAll.
    void reset(SampleBuffer& buffer) { reset(buffer, PlotAll(buffer)); }
    // Samples of the chain (0 for an empty buffer).
    int sampleCount() const { return samples_; }
    const std::vector<PlotBlock>& blocks() const { return blocks_; }
    // Gap marks and parameter-change marks in ascending x, as the plot lays them out.
    const std::vector<ChartMark>& marks() const { return marks_; }

    // Index into blocks() of the block holding sample `index`, clamped to the chain.
    int blockAt(int index) const;
    uint16_t code(int index) const;
    // Minimum and maximum code of samples [begin, end), 0 <= begin < end <= sampleCount().
    CodeRange range(int begin, int end) const;

    // The time-of-day label of a sample: "%02d:%02d" or, with seconds, "%02d:%02d:%02d";
    // hours run on past 24 within a block that crosses midnight. Empty outside the chain.
    QString timeLabel(int index, bool seconds) const;

    // Archive seconds (day number × 86400 + second of day) of a sample as the plot spaces it;
    // its day is what ChartFeed::DateText writes. Clamped to the chain; 0 when it is empty.
    int64_t sampleSeconds(int index) const;

    // Bytes this object holds beyond the buffer.
    size_t memoryBytes() const;

private:
    CodeRange rawRange(int begin, int end) const;

    const uint8_t* data_ = nullptr;
    int samples_ = 0;
    std::vector<PlotBlock> blocks_;
    std::vector<CodeRange> level1_; // per Chunk samples
    std::vector<CodeRange> level2_; // per Chunk << LevelShift samples
    std::vector<ChartMark> marks_;
};
