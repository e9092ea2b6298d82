// One stretch of the instrument's recorded archive: one period, sensor, unit and range from
// its start time on. Kept apart from the archive model so that the simulator's interface can
// hand blocks around without the protocol behind them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Civil time of the instrument, kept as if it were UTC like its clock: no zone, no daylight
// saving.
using ArchiveTime = std::chrono::sys_seconds;

// Sample codes: 2000 stands for the range minimum, 60000 for the maximum.
inline constexpr uint16_t SampleCodeMin = 2000;
inline constexpr uint16_t SampleCodeMax = 60000;

struct ArchiveBlock {
    uint16_t period = 1;    // seconds between samples, 1..60
    uint8_t sensorType = 0; // index into the configurator's sensor table
    uint8_t unitCode = 0;   // bit 7: the range counts whole units instead of tenths
    int16_t rangeMin = 0;
    int16_t rangeMax = 0;
    ArchiveTime start{}; // time of sample 0
    std::vector<uint16_t> samples;

    ArchiveTime timeOf(size_t i) const {
        return start + std::chrono::seconds(static_cast<int64_t>(period) * int64_t(i));
    }
    // Time of the last sample; the start for a block without samples.
    ArchiveTime end() const { return timeOf(samples.empty() ? 0 : samples.size() - 1); }
    bool operator==(const ArchiveBlock&) const = default;
};

} // namespace sim
