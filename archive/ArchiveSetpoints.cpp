/*
 * Places setpoint lines on the archive chart. SetpointSpans walks the block chain with the walk
 * cursor and keeps a running chart index across blocks. For each block it asks SetpointApplies
 * whether a line's unit matches, then turns the line's value and hysteresis into percent of that
 * block's range.
 */
#include "ArchiveSetpoints.h"

#include "ImageTexts.h"

#include <algorithm>

bool SetpointApplies(const SetpointLine& line, const SampleBuffer::BlockHeader& header) {
    // The line's conventional flag is compared with bit 0x80 of the unit code; the unit text
    // itself comes from the sensor type and unit code.
    const bool conventional = (header.unitCode & 0x80) != 0;
    const QString unit = RgDevice::unitsSuffix(header.sensorType, header.unitCode).trimmed();
    return conventional == line.conventional && unit == line.unit && !line.unit.isEmpty() &&
           unit != QLatin1String(UnknownSensorUnits);
}

std::vector<SetpointSpan> SetpointSpans(SampleBuffer& buffer,
                                        const std::vector<SetpointLine>& lines) {
    using C = SampleBuffer::Cursor;
    std::vector<SetpointSpan> spans;
    buffer.Rewind(SampleBuffer::RewindWalk);
    int first = 0;
    for (int length = buffer.BlockLength(C::Walk); length != 0;
         length = buffer.NextBlock(C::Walk)) {
        const auto header = buffer.ReadBlockHeader(C::Walk);
        const int count = buffer.BlockSampleCount(C::Walk);
        // The range in tenths, as the samples are converted with it.
        const double low = header.minimum;
        const double span = static_cast<double>(header.maximum) - low;
        if (count > 0 && span != 0.0) {
            // A value is scaled by ten into the range's tenths. For example, minimum 0, maximum
            // 1000 and value 25 give (250 − 0) × 100 ÷ 1000 = 25 percent.
            const auto percent = [&](double value) { return (value * 10.0 - low) * 100.0 / span; };
            for (size_t i = 0; i < lines.size(); ++i) {
                const SetpointLine& line = lines[i];
                if (!SetpointApplies(line, header))
                    continue;
                SetpointSpan s;
                s.line = static_cast<int>(i);
                s.first = first;
                s.count = count;
                s.percent = percent(line.value);
                const double a = percent(line.value - line.hysteresis);
                const double b = percent(line.value + line.hysteresis);
                s.bandLow = std::min(a, b); // a reversed range turns the band over
                s.bandHigh = std::max(a, b);
                spans.push_back(s);
            }
        }
        // This advances for every block, including blocks that get no span, so span indices stay
        // aligned with the plot's sample positions.
        first += count;
    }
    return spans;
}
