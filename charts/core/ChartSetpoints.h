// What the chart draws over an archive besides its samples: the setpoints of a configuration,
// the marks of the clock set back and the markers' value tags.
#pragma once

#include "ArchiveCheck.h"
#include "ArchiveSetpoints.h"
#include "ChartRenderer.h"

#include <QStringList>

#include <vector>

// A line per setpoint and block of its unit, labelled "<name> <value> <unit>" with the
// decimal separator the axis uses. Moves the buffer's walk cursor.
std::vector<ChartSetpoint> ChartSetpointsOf(SampleBuffer& buffer,
                                            const std::vector<SetpointLine>& lines);

// The scale a block's samples are drawn against: its unit and range in tenths.
struct BlockScale {
    int first = 0; // chart index of the block's first sample
    int count = 0;
    QString unit; // as the readouts write it, without padding
    int32_t minimum = 0;
    int32_t maximum = 0;
    bool operator==(const BlockScale&) const = default;
};
// Every block of the chain with samples, in chain order. Moves the buffer's walk cursor.
std::vector<BlockScale> BlockScalesOf(SampleBuffer& buffer);
// The blocks whose unit or range differs from the block holding sample `axisSample` (the one
// the value axis is drawn for), neighbours of one scale joined; none when it holds no sample.
std::vector<ChartBlockTint> BlockTintsOf(const std::vector<BlockScale>& scales, int axisSample);

// The tag beside a marker's name: its readout's value and unit, "12.34 °C".
QString MarkerTagText(const MarkerTexts& readout);

// The findings as the block list shows them above its listing, a line each.
QStringList FindingTexts(const std::vector<ArchiveFinding>& findings);

// The sample indexes of the clock-back findings, for ChartScene::clockBackMarks.
std::vector<int> ClockBackMarks(const std::vector<ArchiveFinding>& findings);

// The chart as a freshly opened chart window shows `data` of `buffer` over [viewStart, viewEnd)
// `widthPixels` wide: markers at 1/8 and 8/10 of the view with their tags, the value axis of
// the block under M1, the tints of blocks of another scale, the clock-back marks. Moves the
// buffer's walk cursor.
ChartScene OpenedChartScene(SampleBuffer& buffer, const ChartData& data, float viewStart,
                            float viewEnd, int widthPixels);
