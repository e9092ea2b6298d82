// What the chart window takes from the sample buffer: the plot of the whole block chain (the
// blocks with their sample positions, the record marks and the parameter marks), the block
// under a chart position, the times shown at the view's ends, and the readouts of the two
// markers with their unit labels. No widgets: the window copies the texts into its labels, and
// the chart widget draws the plot straight from the buffer's sample codes.
#pragma once

#include "Rgggf.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Colours of the chart (0xRRGGBB).
inline constexpr uint32_t SampleLineRgb = 0x0000FF;    // blue data line
inline constexpr uint32_t RecordMarkRgb = 0x808000;    // olive: recording interrupted
inline constexpr uint32_t ParameterMarkRgb = 0x800080; // purple: block parameters change
inline constexpr uint32_t Marker1Rgb = 0xFF0000;       // red M1
inline constexpr uint32_t Marker2Rgb = 0x008000;       // green M2
inline constexpr uint32_t SelectionRgb = 0xFF0000;     // red selection rectangle

// The value-axis title prefix by sensor type; out of the table: "????,".
QString ChartSensorName(int sensorType);

// Percent of the plot for a sample code: min + (code − 2000) × (max − min) ÷ 58000.
inline float ChartPercent(uint16_t code, float percentMin = 0.0f, float percentMax = 100.0f) {
    return percentMin + (static_cast<float>(code) - 2000.0f) * (percentMax - percentMin) / 58000.0f;
}

struct PlotBlock {
    int first = 0;      // chart index of the block's first sample
    int count = 0;      // samples
    int dataOffset = 0; // of the first sample code in SampleBuffer::Data(), u16 little-endian
    int period = 3;     // seconds, limited as for plotting
    int startSecondOfDay = 0;
    int64_t startSeconds = 0; // day number × 86400 + second of day
};

// One point of a mark series: a vertical line is a point at the bottom, one at the top, then
// a null point that keeps the line from joining the next mark.
struct MarkPoint {
    int x = 0;
    float y = 0.0f;
    bool null = false;
};

struct ChartPlot {
    std::vector<PlotBlock> blocks;
    std::vector<int> recordMarks;    // olive, x of the first sample after a break
    std::vector<int> parameterMarks; // purple, x of the first sample of a changed block
    int samples = 0;

    // The block holding chart index `index`, or the last block for an index past the end;
    // nullptr when there are no blocks or the index is negative.
    const PlotBlock* BlockAt(int index) const;
    // Code of sample `index`; 0 outside the data.
    uint16_t Code(const SampleBuffer& buffer, int index) const;
    // Point label: time of day "%02d:%02d:%02d" with seconds, else "%02d:%02d"; the hours run
    // on past 23 in a block that crosses midnight. Past the last sample the last block's times
    // continue; empty for a negative index or without blocks.
    QString Label(int index, bool seconds) const;
    // The mark series as lines with their null points, between percentMin and percentMax.
    static std::vector<MarkPoint> MarkSeries(const std::vector<int>& marks, float percentMin = 0.0f,
                                             float percentMax = 100.0f);
};

// Fills the plot from the whole chain, from the first block on (walk cursor).
ChartPlot PlotAll(SampleBuffer& buffer);

// The marker texts as the window shows them.
struct MarkerTexts {
    QString time; // "%02d:%02d:%02d"
    QString date; // "%02d-%02d-%02d%02d"
    QString value = QStringLiteral("  0.00");
    QString unit = QStringLiteral(" ");
};

class ChartFeed {
public:
    explicit ChartFeed(SampleBuffer& buffer) : buffer_(buffer) {}

    // The red-marker option of the window: the value axis follows the block under M1.
    bool axisYpos = true;

    // Texts and figures the window shows.
    std::array<MarkerTexts, 2> marker;
    QString unitD = QStringLiteral(" ");
    QString unitS = QStringLiteral(" ");
    QString interval;   // m_Sub "%3d:%02d:%02d"
    QString difference; // v_Sub "%6.2f" or a blank
    QString rate;       // m_Spd "%6.2f" or a blank
    QString startTime, startDate, stopTime, stopDate;
    QString axisTitle = QStringLiteral("    ");
    float axisLow = 0.0f; // engineering units of the block under M1
    float axisHigh = 100.0f;
    int listBlock = 0; // List: number of the block under M1
    int nUnits = 0;    // NUnits: its samples

    // The value axis block changed (axisLow, axisHigh, axisTitle).
    std::function<void()> axisChanged;
    // LocateBlock settled on another block: List, NUnits and BlockLines() are new.
    std::function<void()> blockShown;

    // Finds the block holding sample `index` (`markerIndex` while axisYpos is on) with the
    // search cursor; shows it when it differs from the last shown block. Returns the samples
    // before it, or with mode 2 the index of its last sample.
    int LocateBlock(int index, int markerIndex, int mode);
    // Forgets the last shown block, so that the next LocateBlock shows its block again.
    void ForgetShownBlock() { buffer_.SetLastShownBlock(-1); }
    // The listing of the block LocateBlock showed last, for the list window; formatted on
    // demand, since a large block costs more than everything else a reset does. Moves the
    // search and walk cursors onto that block, as LocateBlock left them; empty before any
    // block was shown.
    QStringList BlockLines();
    // The chart index of the first sample BlockLines() lists; -1 while it lists nothing.
    int listedFirst() const { return buffer_.LastShownBlock() < 0 ? -1 : shownFirst_; }
    // The readout of marker 1 or 2 at sample `index`, then the interval, difference and rate.
    // An index outside the data leaves that marker's readout as it was.
    void MarkerReadout(int index, int markerNumber);
    // The searched block's header decoded into marker `markerNumber`'s unit and fields.
    void ShowBlockParameters(int markerNumber);

    // The view's end times; an index past the data keeps the texts shown.
    void ViewTimes(int start, int end);
    // Start and stop texts all set to `now`, for a view past the data.
    void PresetTimes(const QDateTime& now);

    // "%02d:%02d:%02d" and "%02d-%02d-%02d%02d" of archive seconds.
    static QString TimeText(int64_t seconds);
    static QString DateText(int64_t seconds);
    // "%3d:%02d:%02d" of an interval in seconds, hours not reduced to a day.
    static QString IntervalText(int64_t seconds);
    // "%6.2f" with the locale's decimal separator.
    static QString ValueText(float value);

private:
    // Search cursor on the block holding `index`; samples before it.
    int search(int index);

    SampleBuffer& buffer_;
    int shownFirst_ = -1; // first sample of the block shown last
};
