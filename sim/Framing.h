// Splitting the byte stream of the line into request frames.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

inline constexpr int FrameLengthNeedMore = 0;
inline constexpr int FrameLengthUnknown = -1; // function without a known layout: ends by silence

// Length of the request frame that starts at `bytes`, as far as the first `have` bytes tell:
// the length, FrameLengthNeedMore, or FrameLengthUnknown.
int requestFrameLength(const uint8_t* bytes, size_t have);

// Accumulates received bytes and hands out complete frames with a good CRC (to any address).
// A frame is complete when its length, known from its own bytes, has arrived; frames of
// unknown functions and anything left incomplete are settled when the line falls silent.
// Bytes that cannot start a valid frame are dropped one at a time until the stream is in
// step again.
class FrameAssembler {
public:
    using Clock = std::chrono::steady_clock;

    struct Frame {
        std::vector<uint8_t> bytes;
        Clock::time_point firstByte; // arrival of its first byte
        Clock::time_point lastByte;  // arrival of its last byte
    };

    // Room for the longest request (a block write of 255 image words, 1029 bytes) and as
    // much again arriving behind it.
    static constexpr size_t MaxPending = 2 * (9 + 255 * 4);

    void push(const uint8_t* bytes, size_t n, Clock::time_point at);
    // The next complete frame. With `silence`, the line has been quiet long enough to end a
    // frame: bytes still pending are settled, so afterwards nothing is pending.
    std::optional<Frame> next(bool silence = false);

    bool pending() const { return !buf_.empty(); }
    size_t pendingBytes() const { return buf_.size(); }
    Clock::time_point lastArrival() const { return at_.empty() ? Clock::time_point{} : at_.back(); }
    // Bytes dropped so far while resynchronising.
    size_t discarded() const { return discarded_; }
    void clear();

private:
    Frame take(size_t n);
    void drop(size_t n);

    std::vector<uint8_t> buf_;
    std::vector<Clock::time_point> at_; // arrival time of each pending byte
    size_t discarded_ = 0;
};

} // namespace sim
