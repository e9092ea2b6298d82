#include "Framing.h"

#include "Instrument.h"

#include <span>

namespace sim {

int requestFrameLength(const uint8_t* b, size_t have) {
    if (have < 2)
        return FrameLengthNeedMore;
    switch (b[1]) {
    case 0x00:
    case 0x03:
    case 0x06:
        return 8;
    case 0x10: {
        if (have < 7)
            return FrameLengthNeedMore;
        // An image block write is as long as its count says when the byte count agrees with
        // it in the low 8 bits; otherwise the byte count rules and the instrument refuses it.
        const int reg = b[2] << 8 | b[3];
        const int units = b[5];
        if (reg == MemoryWindowRegister && ((units * 4) & 0xFF) == b[6])
            return 9 + units * 4;
        return 9 + b[6];
    }
    case 0x41:
        if (have < 3)
            return FrameLengthNeedMore;
        switch (b[2]) {
        case 13:
            return 21;
        case 15:
            return 9;
        case 4:
        case 5:
        case 6:
            return 13;
        default:
            return 5;
        }
    case 0x42:
        if (have < 3)
            return FrameLengthNeedMore;
        if (b[2] == 3 || b[2] == 4)
            return have < 4 ? FrameLengthNeedMore : 6 + b[3];
        return 5;
    default:
        return FrameLengthUnknown;
    }
}

void FrameAssembler::push(const uint8_t* bytes, size_t n, Clock::time_point at) {
    buf_.insert(buf_.end(), bytes, bytes + n);
    at_.insert(at_.end(), n, at);
    // A flood of noise must not grow without bound.
    if (buf_.size() > MaxPending)
        drop(buf_.size() - MaxPending);
}

std::optional<FrameAssembler::Frame> FrameAssembler::next(bool silence) {
    while (!buf_.empty()) {
        const int len = requestFrameLength(buf_.data(), buf_.size());
        if (len > 0 && static_cast<size_t>(len) <= buf_.size()) {
            if (crcOk(std::span(buf_.data(), static_cast<size_t>(len))))
                return take(static_cast<size_t>(len));
            drop(1);
            continue;
        }
        if (!silence)
            return std::nullopt;
        // The line is quiet: a frame of unknown layout ends here; a known one that is still
        // short will never complete.
        if (len == FrameLengthUnknown && crcOk(std::span(buf_.data(), buf_.size())))
            return take(buf_.size());
        drop(1);
    }
    return std::nullopt;
}

void FrameAssembler::clear() {
    buf_.clear();
    at_.clear();
}

FrameAssembler::Frame FrameAssembler::take(size_t n) {
    Frame f{std::vector<uint8_t>(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(n)),
            at_.front(), at_[n - 1]};
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(n));
    at_.erase(at_.begin(), at_.begin() + static_cast<ptrdiff_t>(n));
    return f;
}

void FrameAssembler::drop(size_t n) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(n));
    at_.erase(at_.begin(), at_.begin() + static_cast<ptrdiff_t>(n));
    discarded_ += n;
}

} // namespace sim
