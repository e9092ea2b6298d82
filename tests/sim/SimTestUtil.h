// Helpers shared by the simulator tests: frames with CRC and the client end of a terminal.
#pragma once

#include "Instrument.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

using sim::Bytes;

inline Bytes withCrc(Bytes frame) {
    sim::appendCrc(frame);
    return frame;
}

// Opens a terminal the way a serial client does: raw, 8 bits, no modem control.
inline int openRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

inline bool writeAll(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Reads until `expected` bytes arrived, or the line stays quiet for `quietMs` after the
// first byte, or nothing comes within `firstMs`.
inline Bytes readReply(int fd, size_t expected, int firstMs = 1000, int quietMs = 30) {
    Bytes out;
    int wait = firstMs;
    while (out.size() < expected) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0)
            break;
        uint8_t buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
        wait = quietMs;
    }
    return out;
}

inline Bytes exchange(int fd, const Bytes& request, size_t expected, int firstMs = 1000) {
    if (!writeAll(fd, request))
        return {};
    return readReply(fd, expected, firstMs);
}

} // namespace simtest
