// Archive data sets for the chart tests: blocks appended frame by frame as the instrument
// sends them.
#pragma once

#include "Frames.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace chartfx {

struct BlockSpec {
    frames::Header header;
    std::vector<uint16_t> codes;
};

inline void fill(SampleBuffer& buffer, const std::vector<BlockSpec>& blocks) {
    buffer.Clear();
    for (const BlockSpec& b : blocks)
        frames::appendBlock(buffer, b.header, b.codes);
}

inline frames::Header header(int hour, int minute, int period = 1, uint8_t unit = 0,
                             int16_t minimum = 0, int16_t maximum = 1000) {
    frames::Header h;
    h.period = static_cast<int16_t>(period);
    h.unitCode = unit;
    h.minimum = minimum;
    h.maximum = maximum;
    h.start.hour = hour;
    h.start.minute = minute;
    h.start.day = 5;
    h.start.month = 3;
    h.start.year = 2024;
    return h;
}

// A flat run at mid range with single-sample spikes up and down.
inline std::vector<uint16_t> spikes(int n, unsigned seed) {
    std::vector<uint16_t> v(n, 31000);
    std::mt19937 rng(seed);
    for (int k = 0; k < n / 500 + 3; ++k) {
        const int at = static_cast<int>(rng() % n);
        v[at] = (k % 2) ? 60000 : 2000;
    }
    return v;
}

// A noisy wave with flat stretches.
inline std::vector<uint16_t> wave(int n, unsigned seed, double periods = 7) {
    std::vector<uint16_t> v(n);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 800);
    for (int i = 0; i < n; ++i) {
        double x = 31000 + 22000 * std::sin(periods * 6.2831853 * i / n) + noise(rng);
        if ((i / 3000) % 5 == 2)
            x = 45000; // flat
        v[i] = static_cast<uint16_t>(std::clamp(x, 0.0, 65535.0));
    }
    return v;
}

} // namespace chartfx
