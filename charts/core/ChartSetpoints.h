// The setpoints of a configuration as the chart draws them over an archive.
#pragma once

#include "ArchiveSetpoints.h"
#include "ChartRenderer.h"

#include <vector>

// A line per setpoint and block of its unit, labelled "<name> <value> <unit>" with the
// decimal separator the axis uses. Moves the buffer's walk cursor.
std::vector<ChartSetpoint> ChartSetpointsOf(SampleBuffer& buffer,
                                            const std::vector<SetpointLine>& lines);
