// Function-65 reply frames as the instrument sends them, and a reader of the block chain.
#pragma once

#include "Rgggf.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace frames {

using Bytes = std::vector<uint8_t>;

// Address 1, function 65, the sub-type, n = data words, the data; no CRC.
inline Bytes frame(uint8_t subType, const Bytes& data) {
    Bytes f{1, 65, subType, static_cast<uint8_t>(data.size() / 2)};
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

inline void append(SampleBuffer& buffer, const Bytes& f) {
    buffer.AppendFrame(f.data(), static_cast<int>(f.size()));
}

struct Stamp {
    int second = 0, minute = 0, hour = 0, day = 1, month = 1, year = 2020;
};

struct Header {
    int16_t period = 1;
    uint8_t sensorType = 11;
    uint8_t unitCode = 0;
    int16_t minimum = 0;
    int16_t maximum = 1000;
    Stamp start;
};

// The 16 header bytes as the opening frame carries them: four big-endian words, then the
// time stamp.
inline Bytes headerBytes(const Header& h) {
    const auto hi = [](int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
    const auto lo = [](int v) { return static_cast<uint8_t>(v & 0xFF); };
    return {hi(h.period),
            lo(h.period),
            h.unitCode,
            h.sensorType,
            hi(h.minimum),
            lo(h.minimum),
            hi(h.maximum),
            lo(h.maximum),
            0,
            static_cast<uint8_t>(h.start.second),
            static_cast<uint8_t>(h.start.minute),
            static_cast<uint8_t>(h.start.hour),
            static_cast<uint8_t>(h.start.day),
            static_cast<uint8_t>(h.start.month),
            static_cast<uint8_t>(h.start.year % 100),
            static_cast<uint8_t>(h.start.year / 100)};
}

inline Bytes codes(const std::vector<uint16_t>& values) {
    Bytes b;
    for (uint16_t v : values) {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    return b;
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A block as the instrument sends it: the opener with the header and up to 56 samples, then
// sub-type 3 frames of up to 64 samples.
inline void appendBlock(SampleBuffer& buffer, const Header& h,
                        const std::vector<uint16_t>& samples) {
    size_t next = std::min<size_t>(samples.size(), 56);
    append(buffer,
           frame(2, concat(headerBytes(h), codes({samples.begin(), samples.begin() + next}))));
    while (next < samples.size()) {
        const size_t end = std::min(samples.size(), next + 64);
        append(buffer, frame(3, codes({samples.begin() + next, samples.begin() + end})));
        next = end;
    }
}

// The frames a download writes for one block: the opener with up to 56 samples, then
// sub-type 3 frames of up to 64.
inline std::vector<Bytes> blockFrames(const Header& h, const std::vector<uint16_t>& samples) {
    std::vector<Bytes> out;
    size_t next = std::min<size_t>(samples.size(), 56);
    out.push_back(
        frame(2, concat(headerBytes(h), codes({samples.begin(), samples.begin() + next}))));
    while (next < samples.size()) {
        const size_t end = std::min(samples.size(), next + 64);
        out.push_back(frame(3, codes({samples.begin() + next, samples.begin() + end})));
        next = end;
    }
    return out;
}

// The frames one after another, as a file keeps them.
inline Bytes join(const std::vector<Bytes>& frames) {
    Bytes out;
    for (const Bytes& f : frames)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

inline Bytes factoryNumberFrame(uint8_t subType, uint32_t number) {
    return frame(subType, {static_cast<uint8_t>(number >> 24), static_cast<uint8_t>(number >> 16),
                           static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)});
}

// Lengths of the blocks the walk cursor reaches, from the first.
inline std::vector<int> chainLengths(SampleBuffer& buffer) {
    std::vector<int> lengths;
    buffer.Rewind(SampleBuffer::RewindWalk);
    int length = buffer.BlockLength(SampleBuffer::Cursor::Walk);
    while (length != 0) {
        lengths.push_back(length);
        length = buffer.NextBlock(SampleBuffer::Cursor::Walk);
    }
    return lengths;
}

} // namespace frames
