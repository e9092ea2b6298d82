// Modbus RTU requests of the configurator (master side) and the service packet log.
#pragma once

#include "Rgcom.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

enum MbFlags : uint8_t {
    MbLogSent = 0x01,
    MbLogReply = 0x02,
    MbLongReply = 0x80, // function 3 only: four reply bytes per counted unit
};

inline constexpr uint16_t MemoryWindowRegister = 204;
inline constexpr uint8_t MbNoReply = 255;

// "Код ошибки: %6s" names of a request result.
const char* errorCodeName(uint8_t result);
QString errorCodeLine(uint8_t result);

// One packet-log line: "PC > " or "PC < ", the length as "%02x   ", every byte as "%02x ".
QString packetLogLine(bool sent, int length, const uint8_t* bytes);

// Length of a reply as soon as its own bytes tell it (exception 5; function 3 from the
// request; 6 and 16: 8; 65: 4 + 2n + 2; 66: 4 + m + 2 or 5; 0: 7); 0 while unknown.
size_t modbusReplyLength(const uint8_t* reply, size_t have, const uint8_t* request, size_t asked);

// Result byte of a request whose reply of `accepted` bytes is in `reply`: MbNoReply when none
// was accepted, the exception code of an exception reply, otherwise 0.
uint8_t replyResult(const uint8_t* reply, int accepted);

// A reply the port accepted on its CRC alone is ours only when it is a whole frame (an
// exception reply, 5 bytes, is the shortest) from the address asked (any address answers a
// request to address 0) with the function asked; otherwise line noise such as two bytes whose
// CRC happens to check would count as success. Returns `accepted` or 0.
size_t matchedReplyLength(const uint8_t* reply, size_t accepted, const uint8_t* request);

class Modbus {
public:
    explicit Modbus(ComPort& port) : port_(port) {}

    void MbNoOp(uint8_t address, uint16_t reg, uint16_t value, uint8_t flags);
    uint8_t MbReadRegs(uint8_t address, uint16_t reg, uint16_t count, uint8_t flags);
    uint8_t MbWriteZad(uint8_t address, uint16_t reg, uint16_t value, uint8_t flags);
    // n words are sent high byte first: n = count, or (count & 0xFF) * 2 for register 204.
    uint8_t MbWriteRegs(uint8_t address, uint16_t reg, uint16_t count, const uint16_t* words,
                        uint8_t flags);
    // Function 65; payload of 16 bytes (sub-type 13), 4 (15) or 8 (4, 5, 6).
    uint8_t MbArchiveCmd(uint8_t address, const uint8_t* payload, uint8_t subType, uint8_t flags);
    // Function 66; returns 255 or the reply's function byte (0x42 on success).
    uint8_t MbProgramCmd(uint8_t address, const uint8_t* data, uint8_t subType, uint8_t count,
                         uint8_t flags);

    // Reply of the last request; data start at byte 3.
    const uint8_t* reply() const { return port_.replyBuffer; }
    int replyLength() const { return lastLength_; }
    ComPort& port() { return port_; }

    // ServiceLogFlag of the window's service mode: set by a hot key on the window's thread,
    // read by the download's.
    std::atomic<bool> serviceLog{false};
    std::function<void(const QString&)> log;

    // The last request was refused because another thread holds the line.
    bool lineRefused() const { return refused_; }

private:
    uint8_t refuse();
    int exchange(int sendLength, int expected);
    uint8_t resultOf(int accepted) const;
    void logFrame(bool sent, int length, const uint8_t* bytes, uint8_t flags, uint8_t bit);

    ComPort& port_;
    int lastLength_ = 0;
    bool refused_ = false;
};
