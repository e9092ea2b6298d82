// Statistics of the samples between the two chart markers: minimum and maximum with where they
// occur, the mean, the number of samples and the time spent above given levels. No widgets.
//
// Two million samples must not be read again at every marker move: a summary built once per
// buffer load holds, per run of 64 samples of one block, the lowest and highest code and the
// sum of the codes. A range then reads a few thousand summary entries plus the raw codes of
// the partial runs at its two ends.
#pragma once

#include "ChartFeed.h"

#include <QString>

#include <cstdint>
#include <vector>

// A level the caller wants the time above of, in the unit of the samples.
struct StatsLevel {
    QString name;
    double level = 0.0;
};

// Where an extreme occurs.
struct StatsExtreme {
    int index = -1;      // chart index of the sample
    float value = 0.0f;  // as the marker readout converts its code
    int64_t seconds = 0; // archive seconds, as the marker readout counts them
};

struct LevelTime {
    QString name;
    double level = 0.0;
    // Each sample above the level stands for one period of its block (the time until the
    // next sample); pauses between blocks never count. Nothing when the units differ.
    int samples = 0;     // samples above the level (strictly)
    int64_t seconds = 0; // those samples times the period of their block
};

struct MarkerStats {
    int first = 0; // the lower marker index
    int last = -1; // the higher, inclusive
    int samples = 0;
    // All samples come from blocks of one sensor type and one unit code, the test the "M2 - M1"
    // readout makes; when false the value texts are blank.
    bool sameUnit = false;
    QString unit; // the readout's unit text, when sameUnit
    StatsExtreme minimum, maximum;
    double mean = 0.0;
    std::vector<LevelTime> above; // one per level asked for, in its order
};

// The readout texts of MarkerStats, "%6.2f" values as the marker readouts show them, and a
// blank (" ") for every value, unit, date and time when the samples do not share one unit.
struct MarkerStatsTexts {
    QString minValue, minUnit, minDate, minTime;
    QString maxValue, maxUnit, maxDate, maxTime;
    QString mean, meanUnit;
    QString samples;
    std::vector<QString> above; // "hh:mm:ss", hours not reduced to a day
};

MarkerStatsTexts markerStatsTexts(const MarkerStats& stats);
// "%02d:%02d:%02d" of a duration, the hours running on past a day.
QString durationText(int64_t seconds);

class MarkerSummary {
public:
    static constexpr int ChunkShift = 6; // 64 samples of one block per summary entry
    static constexpr int Chunk = 1 << ChunkShift;

    // Rebuilds the summary from the chain as PlotAll laid it out; the buffer must outlive this
    // object and be reset into it again after it is refilled.
    void reset(const SampleBuffer& buffer, const ChartPlot& plot);
    void reset(SampleBuffer& buffer) { reset(buffer, PlotAll(buffer)); }

    int sampleCount() const { return samples_; }
    // The statistics of samples m1..m2 inclusive, markers in either order, clamped to the
    // chain; nothing (samples 0) for an empty chain.
    MarkerStats stats(int m1, int m2, const std::vector<StatsLevel>& levels = {}) const;

    // Bytes this object holds beyond the buffer.
    size_t memoryBytes() const;

    struct Entry {
        uint16_t low = 0xFFFF;
        uint16_t high = 0;
        uint32_t sum = 0; // 64 codes fit
    };
    struct Block {
        int first = 0; // chart index of the first sample
        int count = 0;
        int dataOffset = 0;
        int period = 3;       // the limited period: what a sample stands for in time
        int storedPeriod = 0; // what the readout steps its times by
        int64_t startSeconds = 0;
        uint8_t sensorType = 0;
        uint8_t unitCode = 0;
        int32_t minimum = 0; // tenths of the unit
        int32_t maximum = 0;
        int entry = 0; // its first summary entry
    };

private:
    const uint8_t* data_ = nullptr;
    int samples_ = 0;
    std::vector<Block> blocks_;
    std::vector<Entry> entries_;
};
