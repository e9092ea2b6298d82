// What the chart draws over an archive besides its samples: the setpoints of a configuration,
// the marks of the clock set back and the markers' value tags.
#pragma once

#include "ArchiveCheck.h"
#include "ArchiveSetpoints.h"
#include "ChartRenderer.h"

#include <vector>

// A line per setpoint and block of its unit, labelled "<name> <value> <unit>" with the
// decimal separator the axis uses. Moves the buffer's walk cursor.
std::vector<ChartSetpoint> ChartSetpointsOf(SampleBuffer& buffer,
                                            const std::vector<SetpointLine>& lines);

// The tag beside a marker's name: its readout's value and unit, "12.34 °C".
QString MarkerTagText(const MarkerTexts& readout);

// The sample indexes of the clock-back findings, for ChartScene::clockBackMarks.
std::vector<int> ClockBackMarks(const std::vector<ArchiveFinding>& findings);
