// Wire timing of a serial line, imposed on the pseudo-terminal so that exchanges take as
// long as they would on a real line at a given baud rate.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace sim {

using PaceClock = std::chrono::steady_clock; // CLOCK_MONOTONIC

// 11 bits per byte: start, 8 data, parity, stop.
inline constexpr int BitsPerByte = 11;

// Time for n bytes on the wire.
std::chrono::nanoseconds wireDuration(size_t bytes, int baud);
// Modbus silence between frames: 3.5 characters, fixed at 1.75 ms above 19200 baud.
std::chrono::nanoseconds frameSilence(int baud);

// When a reply may start: the request of n bytes counts as received no earlier than its
// first byte plus its wire time, then the line stays silent for the inter-frame time.
PaceClock::time_point replyStart(PaceClock::time_point firstByte, PaceClock::time_point lastByte,
                                 size_t requestBytes, int baud);

// Deadline of byte i of a frame whose transmission starts at `start`: it has left the
// wire no earlier than start + (i + 1) byte times.
PaceClock::time_point byteDeadline(PaceClock::time_point start, size_t i, int baud);

// Writes a frame so that no byte leaves before its deadline, waking about once per
// millisecond at most and writing every byte that is due at each wake-up.
struct PacedWriter {
    std::function<PaceClock::time_point()> now;
    std::function<bool(PaceClock::time_point)> sleepUntil; // false: stop requested
    std::function<bool(const uint8_t*, size_t)> write;     // false: the line is gone
    std::chrono::nanoseconds granularity = std::chrono::milliseconds(1);

    // True when every byte was written.
    bool send(const uint8_t* bytes, size_t n, PaceClock::time_point start, int baud) const;
};

} // namespace sim
