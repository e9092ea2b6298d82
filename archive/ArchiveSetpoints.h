// Where the setpoints of a configuration lie on the archive chart: on every block whose unit is
// the setpoint's unit, at the height its value has in that block's range.
#pragma once

#include "Rgggf.h"
#include "Setpoints.h"

#include <vector>

// True when the block's unit is the line's: the same unit text, measured or conventional
// alike. An unknown unit ("??") matches nothing.
bool SetpointApplies(const SetpointLine& line, const SampleBuffer::BlockHeader& header);

struct SetpointSpan {
    int line = 0;  // index into the lines
    int first = 0; // chart index of the block's first sample
    int count = 0; // samples of the block
    // Percent of the block's range (0 at its minimum, 100 at its maximum), as ChartPercent
    // places the samples: the value, and the band of the hysteresis below and above it.
    double percent = 0.0;
    double bandLow = 0.0;
    double bandHigh = 0.0;

    bool operator==(const SetpointSpan&) const = default;
};

// One span per line and block it applies to, block by block in chain order. Blocks without
// samples or with an empty range carry none. Moves the walk cursor.
std::vector<SetpointSpan> SetpointSpans(SampleBuffer& buffer,
                                        const std::vector<SetpointLine>& lines);
