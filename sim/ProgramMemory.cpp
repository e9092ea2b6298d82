/*
 * Builds program words, counts complete programs and serves function 66 read and write packets
 * over a store of at most 128 words. Reads turn the words into little-endian bytes and hand out at
 * most 128 of them per packet, from a position kept between requests. Writes collect packet bytes
 * in incoming_ until a one-word packet equal to the number of complete programs already collected
 * replaces the store and counts a write.
 */
#include "ProgramMemory.h"

#include <algorithm>

namespace sim {

namespace program {

uint32_t header(int steps) {
    // header(6) is 0x00060000.
    return static_cast<uint32_t>(steps) << 16;
}

uint32_t title(int number, uint32_t seconds) {
    // Number in the top byte, seconds in the low 24 bits: title(1, 7200) is 0x01001C20.
    return static_cast<uint32_t>(number) << 24 | (seconds & 0xFFFFFF);
}

uint32_t step(uint8_t type, int32_t value) {
    // step(Value, -50): -50 masked to 24 bits is 0xFFFFCE, so the word is 0x02FFFFCE.
    return static_cast<uint32_t>(type) << 24 | (static_cast<uint32_t>(value) & 0xFFFFFF);
}

} // namespace program

int countPrograms(std::span<const uint32_t> words) {
    int programs = 0;
    for (size_t at = 0; at < words.size();) {
        const size_t steps = words[at] >> 16;
        // Counting stops at the empty header or at a program whose steps would run past the end of
        // the words.
        if (steps == 0 || at + 2 + steps > words.size())
            break;
        ++programs;
        // Skips the header, the title word and the steps: a 6-step program at 0 moves the scan to
        // 8.
        at += 2 + steps;
    }
    return programs;
}

namespace {

std::vector<uint32_t> startingPrograms() {
    using namespace program;
    // Three programs of 8, 8 and 7 words and the closing header make 24 words, 96 bytes, which fit
    // into one read packet.
    return {// 1: heat to 150.0 in 20 min, hold an hour, cool to 20.0 in 40 min.
            header(6), title(1, 1200 + 3600 + 2400), step(Setpoint, 1500), step(Ramp, 1200),
            step(Dwell, 3600), step(Setpoint, 200), step(Ramp, 2400), step(End, 0),
            // 2: relay 1 on, heat to 500.0 in 1 h 30 min, hold 45 min, relay off.
            header(6), title(2, 5400 + 2700), step(Relay1, 1), step(Setpoint, 5000),
            step(Ramp, 5400), step(Dwell, 2700), step(Relay1, 0), step(End, 0),
            // 5: channel 2 down to -5.0 within a 10 min guard, then back to step 3.
            header(5), title(5, 600), step(Channel, 2), step(Value, -50), step(TimeGuard, 600),
            step(Goto, 3), step(Stop, 0), header(0)};
}

} // namespace

ProgramMemory::ProgramMemory() : words_(startingPrograms()) {}

void ProgramMemory::setWords(std::vector<uint32_t> words) {
    if (words.size() > ProgramStoreBytes / 4)
        words.resize(ProgramStoreBytes / 4);
    words_ = std::move(words);
    readPos_ = 0;
}

std::vector<uint8_t> ProgramMemory::storeBytes() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(4 * words_.size());
    for (uint32_t w : words_)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return bytes;
}

Response ProgramMemory::request(const Request& rq) {
    if (rq.size() < 5)
        return Response::fail(IllegalDataValue);
    const uint8_t subType = rq.frame[2];
    switch (subType) {
    case 1:
    case 2: {
        if (subType == 1)
            readPos_ = 0;
        const std::vector<uint8_t> bytes = storeBytes();
        const size_t at = std::min(readPos_, bytes.size());
        // With the 96-byte starting store, sub-type 1 returns m = 96 and a following sub-type 2
        // returns m = 0; a full 512-byte store takes four packets of 128 before m drops to 0.
        const size_t m = std::min(ProgramPacketBytes, bytes.size() - at);
        Bytes body{subType, static_cast<uint8_t>(m)};
        body.insert(body.end(), bytes.begin() + static_cast<long>(at),
                    bytes.begin() + static_cast<long>(at + m));
        readPos_ = at + m;
        return Response::ok(std::move(body));
    }
    case 3:
    case 4: {
        const size_t m = rq.frame[3];
        // Address, function, sub-type and m make 4 bytes, then m data bytes and the 2-byte CRC;
        // data must be whole words.
        if (rq.size() != m + 6 || m % 4 != 0)
            return Response::fail(IllegalDataValue);
        if (subType == 3) {
            writing_ = true;
            incoming_.clear();
        } else if (!writing_) {
            return Response::fail(IllegalDataValue); // a continuation with no start
        }
        const auto data = rq.frame.subspan(4, m);
        // Only a one-word packet can close a write; it is checked against the bytes collected
        // before it and is itself not stored when it closes.
        if (m == 4) {
            std::vector<uint32_t> received(incoming_.size() / 4);
            for (size_t i = 0; i < received.size(); ++i)
                for (int b = 0; b < 4; ++b)
                    received[i] |= static_cast<uint32_t>(incoming_[4 * i + b]) << (8 * b);
            const uint32_t value = static_cast<uint32_t>(data[0]) | data[1] << 8 | data[2] << 16 |
                                   static_cast<uint32_t>(data[3]) << 24;
            const int programs = countPrograms(received);
            // Writing back the 96-byte starting store and then a word holding 3 matches the three
            // programs counted, so the store is replaced. A sub-type 3 packet never closes, and a
            // word that does not match is kept as data.
            if (subType == 4 && programs > 0 && value == static_cast<uint32_t>(programs)) {
                setWords(std::move(received));
                writing_ = false;
                ++writes_;
                lastCount_ = value;
                return Response::ok({subType});
            }
        }
        // An overflowing packet ends the write, so further sub-type 4 packets fail until a new
        // sub-type 3.
        if (incoming_.size() + m > ProgramStoreBytes) {
            writing_ = false;
            return Response::fail(IllegalDataValue); // more than the store holds
        }
        incoming_.insert(incoming_.end(), data.begin(), data.end());
        return Response::ok({subType});
    }
    default:
        return Response::fail(IllegalFunction);
    }
}

} // namespace sim
