/*
 * Computes serial-line timing at 11 bits per byte and uses it to pace frame writes. wireDuration
 * and frameSilence turn a baud rate into byte times and the inter-frame gap, replyStart combines
 * them into the moment a reply may begin, and byteDeadline gives each byte's earliest departure.
 * PacedWriter::send loops over its now, write and sleepUntil callbacks, writing every byte that is
 * due at each wake-up.
 */
#include "Pacing.h"

#include <algorithm>

namespace sim {

using std::chrono::nanoseconds;

nanoseconds wireDuration(size_t bytes, int baud) {
    if (baud <= 0)
        return nanoseconds(0);
    // For example, 8 bytes at 9600 baud take 8 * 11 * 1e9 / 9600 = 9,166,666 ns, about 9.17 ms.
    return nanoseconds(static_cast<int64_t>(bytes) * BitsPerByte * 1'000'000'000LL / baud);
}

nanoseconds frameSilence(int baud) {
    if (baud <= 0)
        return nanoseconds(0);
    if (baud > 19200)
        return std::chrono::microseconds(1750);
    // 3.5 characters scaled by ten to stay in integers: at 9600 baud, 35 * 11 * 1e8 / 9600 =
    // 4,010,416 ns, about 4.01 ms.
    return nanoseconds(35LL * BitsPerByte * 100'000'000LL / baud);
}

PaceClock::time_point replyStart(PaceClock::time_point firstByte, PaceClock::time_point lastByte,
                                 size_t requestBytes, int baud) {
    // Bytes that arrive together in one terminal read carry no wire time, so the request's own
    // wire time from its first byte wins over an early last-byte stamp.
    const auto received = std::max(lastByte, firstByte + wireDuration(requestBytes, baud));
    return received + frameSilence(baud);
}

PaceClock::time_point byteDeadline(PaceClock::time_point start, size_t i, int baud) {
    return start + wireDuration(i + 1, baud);
}

bool PacedWriter::send(const uint8_t* bytes, size_t n, PaceClock::time_point start,
                       int baud) const {
    if (baud <= 0)
        return n == 0 || write(bytes, n);
    // At 9600 baud a byte takes about 1.15 ms, more than the 1 ms granularity, so step is 1; at
    // 115200 baud it takes 95,486 ns, giving a step of 10 bytes.
    const int64_t perByte = wireDuration(1, baud).count();
    // Bytes that fit into one wake-up; at slow rates every byte gets its own.
    const size_t step = std::max<size_t>(
        1, static_cast<size_t>(granularity.count() / std::max<int64_t>(1, perByte)));
    size_t sent = 0;
    while (sent < n) {
        const auto t = now();
        size_t due = 0;
        if (t >= start) {
            const int64_t elapsed = nanoseconds(t - start).count();
            // Integer estimate of the bytes whose time has passed; it may be off by one and is
            // settled below.
            due = static_cast<size_t>(std::min<int64_t>(
                static_cast<int64_t>(n), elapsed * baud / (BitsPerByte * 1'000'000'000LL)));
        }
        // Settle rounding both ways: a byte is due exactly when its deadline has passed.
        while (due < n && byteDeadline(start, due, baud) <= t)
            ++due;
        while (due > 0 && byteDeadline(start, due - 1, baud) > t)
            --due;
        if (due > sent) {
            if (!write(bytes + sent, due - sent))
                return false;
            sent = due;
            continue;
        }
        // Sleeps to the deadline of the step-th unsent byte, so the next wake-up finds up to step
        // bytes due.
        const size_t last = std::min(n - 1, sent + step - 1);
        if (!sleepUntil(byteDeadline(start, last, baud)))
            return false;
    }
    return true;
}

} // namespace sim
