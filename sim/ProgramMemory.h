// The instrument's regulator program store behind function 66:
//   sub-type 1  first read packet: the store from its start
//   sub-type 2  next read packet
//     reply: address, 0x42, sub-type, m, m data bytes (m ≤ 128, 0 once all was sent), CRC
//   sub-type 3  first write packet: address, 0x42, 3, m, m data bytes, CRC
//   sub-type 4  further write packets; a one-word packet equal to the number of programs
//               received closes the write and takes the programs into the store
//     reply: the 5-byte acknowledgement address, 0x42, sub-type, CRC
// The store holds 128 little-endian words: programs one after another (header word with the
// step count in its upper 16 bits, a word with the program number in its top 8 bits and the
// duration in seconds in its low 24, one word per step: type in the top 8 bits, value in the
// low 24) and a header with no steps after the last.
#pragma once

#include "Instrument.h"

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

inline constexpr uint8_t ProgramFunction = 0x42;
inline constexpr size_t ProgramStoreBytes = 512;
inline constexpr size_t ProgramPacketBytes = 128;

namespace program {
// Step types of the instrument's step table used by the programs it starts with.
inline constexpr uint8_t Channel = 1;    // "ch", integer
inline constexpr uint8_t Value = 2;      // "vl", tenths
inline constexpr uint8_t Setpoint = 5;   // "sp", tenths
inline constexpr uint8_t Relay1 = 9;     // "r1", integer
inline constexpr uint8_t Ramp = 12;      // "rt", seconds
inline constexpr uint8_t Dwell = 15;     // "dl", seconds
inline constexpr uint8_t Goto = 16;      // "gt", integer
inline constexpr uint8_t End = 18;       // "nd"
inline constexpr uint8_t TimeGuard = 19; // "tg", seconds
inline constexpr uint8_t Stop = 24;      // "st"

uint32_t header(int steps);
uint32_t title(int number, uint32_t seconds);
// `value` is kept in 24 bits, two's complement below zero.
uint32_t step(uint8_t type, int32_t value);
} // namespace program

// Complete programs in `words` before the first header with no steps.
int countPrograms(std::span<const uint32_t> words);

class ProgramMemory {
public:
    ProgramMemory(); // three programs: two ramp-and-soak profiles and a short test program

    // The store's words up to and including the closing empty header.
    const std::vector<uint32_t>& words() const { return words_; }
    // Replaces the store (at most 128 words are kept) and ends a read under way.
    void setWords(std::vector<uint32_t> words);
    // Writes completed (closing packet taken) since start.
    int writes() const { return writes_; }
    // The number the last closing packet carried.
    uint32_t lastCount() const { return lastCount_; }

    // Function 66: the reply body or an exception.
    Response request(const Request& rq);

private:
    std::vector<uint8_t> storeBytes() const;

    std::vector<uint32_t> words_;
    size_t readPos_ = 0;
    bool writing_ = false;
    std::vector<uint8_t> incoming_;
    int writes_ = 0;
    uint32_t lastCount_ = 0;
};

} // namespace sim
