// A regulator program file as the configurator saves it: the store's 32-bit words, low byte
// first. Shared by the tests that build program files from the simulator's words.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

inline QByteArray programFileBytes(const std::vector<uint32_t>& words) {
    QByteArray bytes;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            bytes.append(static_cast<char>(w >> (8 * b)));
    return bytes;
}
