/*
 * Builds Modbus request frames in the port's shared request buffer, seals them with the CRC, sends
 * them through ComPort and judges the replies. Each command first takes the port's LineOwner; if
 * the line is busy, refuse returns MbNoReply without writing anything. Otherwise the command fills
 * requestBuffer and calls exchange. exchange writes the frame and reads with modbusReplyLength as
 * the rule for ending early, then keeps only a reply whose address and function match the request.
 * resultOf turns the kept length and the reply bytes into 0, the device's error code or MbNoReply.
 */
#include "Rgmbus.h"

#include <algorithm>
#include <cstring>

const char* errorCodeName(uint8_t result) {
    switch (result) {
    case 0:
        return "E_noer";
    case 1:
        return "E_func";
    case 2:
        return "E_addr";
    case 3:
        return "E_data";
    case 4:
        return "E_fail";
    case 5:
        return "E_ackn";
    case 6:
        return "E_busy";
    case 7:
        return "E_nack";
    case MbNoReply:
        return "E_nrpl";
    default:
        return "??????";
    }
}

QString errorCodeLine(uint8_t result) {
    return QString::asprintf("Код ошибки: %6s", errorCodeName(result));
}

// For a sent 8-byte frame the prefix is "PC > 08", seven characters, padded with three spaces
// before the bytes.
QString packetLogLine(bool sent, int length, const uint8_t* bytes) {
    QString line = QString::fromLatin1(sent ? "PC > " : "PC < ");
    line += QString::asprintf("%02x", length);
    // The byte dump always starts at the eleventh character; a three-digit length eats a space.
    while (line.size() < 10)
        line += u' ';
    // Callers may pass an asked-for length rather than the received one, so the dump is limited to
    // the 512-byte buffers; a negative length dumps nothing.
    const int shown = std::clamp(length, 0, static_cast<int>(ComPort::BufferSize));
    for (int i = 0; i < shown; ++i)
        line += QString::asprintf("%02x ", bytes[i]);
    return line;
}

// Used by ComRead to end a read early; 0 means not known yet. An exception reply (function high
// bit set) is address, function, code and CRC, 5 bytes. For 0x41, byte 3 counts data bytes in
// pairs: reply[3] = 16 gives 4 + 32 + 2 = 38. For 0x42, sub-types 3 and 4 of the request get a
// bare 5-byte acknowledgement.
size_t modbusReplyLength(const uint8_t* reply, size_t have, const uint8_t* request, size_t asked) {
    if (have < 2)
        return 0;
    const uint8_t function = reply[1];
    if (function & 0x80)
        return 5;
    size_t length = 0;
    switch (function) {
    case 0x00:
        length = 7;
        break;
    case 0x03:
        length = asked;
        break;
    case 0x06:
    case 0x10:
        length = 8;
        break;
    case 0x41:
        if (have < 4)
            return 0;
        length = 4 + 2 * size_t(reply[3]) + 2;
        break;
    case 0x42:
        if (request && (request[2] == 3 || request[2] == 4))
            length = 5;
        else if (have < 4)
            return 0;
        else
            length = 4 + size_t(reply[3]) + 2;
        break;
    default:
        return 0;
    }
    // A claimed length beyond what was asked for is left to the time-outs.
    return length <= asked ? length : 0;
}

namespace {

// Appends the CRC, low byte first, to a frame of `length` bytes including the CRC.
void seal(uint8_t* frame, int length) {
    const uint16_t crc = Crc16(frame, length - 2);
    frame[length - 2] = crc & 0xFF;
    frame[length - 1] = crc >> 8;
}

} // namespace

// refused_ lets the caller tell a busy line from a silent device, since both return MbNoReply.
uint8_t Modbus::refuse() {
    // Nothing of the line is touched, not even the request buffer another thread is using.
    lastLength_ = 0;
    refused_ = true;
    return MbNoReply;
}

// The same frame pointer serves both as the request for the length rule and as the frame to match
// against, so the request buffer must stay unchanged until ComRead returns.
int Modbus::exchange(int sendLength, int expected) {
    uint8_t* frame = port_.requestBuffer;
    port_.ComWrite(sendLength, frame);
    const int accepted = port_.ComRead(expected, port_.replyBuffer, modbusReplyLength, frame);
    lastLength_ = static_cast<int>(
        matchedReplyLength(port_.replyBuffer, static_cast<size_t>(accepted), frame));
    // A request refused while this one waited (from the window's event loop) says nothing
    // about this one.
    refused_ = false;
    return lastLength_;
}

// Five bytes is the shortest frame, an exception reply. A request to address 0 takes a reply from
// any address. The function is compared with its high bit cleared, so exception replies still
// match.
size_t matchedReplyLength(const uint8_t* reply, size_t accepted, const uint8_t* request) {
    constexpr size_t shortestFrame = 5;
    if (accepted < shortestFrame)
        return 0;
    if (request[0] != 0 && reply[0] != request[0])
        return 0;
    return (reply[1] & 0x7F) == request[1] ? accepted : 0;
}

// For a reply whose function is 0x83 and whose byte 2 is 2, this returns 2 (E_addr); a normal
// reply gives 0.
uint8_t replyResult(const uint8_t* reply, int accepted) {
    if (accepted == 0)
        return MbNoReply;
    return (reply[1] & 0x80) ? reply[2] : 0;
}

uint8_t Modbus::resultOf(int accepted) const {
    return replyResult(port_.replyBuffer, accepted);
}

void Modbus::logFrame(bool sent, int length, const uint8_t* bytes, uint8_t flags, uint8_t bit) {
    if (serviceLog && (flags & bit) && log)
        log(packetLogLine(sent, length, bytes));
}

// reg is ignored and no result is returned; the outcome is left in lastLength_.
void Modbus::MbNoOp(uint8_t address, uint16_t /*reg*/, uint16_t value, uint8_t flags) {
    const LineLock lock(port_.line);
    if (!lock) {
        refuse();
        return;
    }
    refused_ = false;
    uint8_t* f = port_.requestBuffer;
    f[0] = address;
    f[1] = 0x00;
    f[2] = 0x00;
    f[3] = 0x00;
    f[4] = value >> 8;
    f[5] = value & 0xFF;
    seal(f, 8);
    logFrame(true, 8, f, flags, MbLogSent);
    const int got = exchange(8, 7);
    logFrame(false, got, port_.replyBuffer, flags, MbLogReply);
}

uint8_t Modbus::MbReadRegs(uint8_t address, uint16_t reg, uint16_t count, uint8_t flags) {
    const LineLock lock(port_.line);
    if (!lock)
        return refuse();
    refused_ = false;
    uint8_t* f = port_.requestBuffer;
    f[0] = address;
    f[1] = 0x03;
    f[2] = reg >> 8;
    f[3] = reg & 0xFF;
    f[4] = count >> 8;
    f[5] = count & 0xFF;
    // Normal replies are 2 bytes per register plus 5: count 10 gives 25. With MbLongReply only the
    // low byte of count counts, at 4 bytes each: count 0x0105 gives 25.
    const int expected = (flags & MbLongReply) ? (count & 0xFF) * 4 + 5 : count * 2 + 5;
    seal(f, 8);
    logFrame(true, 8, f, flags, MbLogSent);
    const int got = exchange(8, expected);
    // The reply is logged at the asked-for length, even when fewer bytes arrived.
    logFrame(false, expected, port_.replyBuffer, flags, MbLogReply);
    return resultOf(got);
}

uint8_t Modbus::MbWriteZad(uint8_t address, uint16_t reg, uint16_t value, uint8_t flags) {
    const LineLock lock(port_.line);
    if (!lock)
        return refuse();
    refused_ = false;
    uint8_t* f = port_.requestBuffer;
    f[0] = address;
    f[1] = 0x06;
    f[2] = reg >> 8;
    f[3] = reg & 0xFF;
    f[4] = value >> 8;
    f[5] = value & 0xFF;
    seal(f, 8);
    logFrame(true, 8, f, flags, MbLogSent);
    const int got = exchange(8, 8);
    if (got)
        logFrame(false, got, port_.replyBuffer, flags, MbLogReply);
    return resultOf(got);
}

uint8_t Modbus::MbWriteRegs(uint8_t address, uint16_t reg, uint16_t count, const uint16_t* words,
                            uint8_t flags) {
    const LineLock lock(port_.line);
    if (!lock)
        return refuse();
    refused_ = false;
    // For MemoryWindowRegister the data words are twice the low byte of count; otherwise they are
    // count. Seven header bytes plus 2n data bytes plus 2 CRC bytes must fit the buffer, so n =
    // 252 (513 bytes) returns MbNoReply before anything is sent.
    const int n = reg == MemoryWindowRegister ? (count & 0xFF) * 2 : count;
    // The frame buffer holds 512 bytes: 9 + 2n must fit.
    if (9 + 2 * n > static_cast<int>(ComPort::BufferSize))
        return MbNoReply;
    uint8_t* f = port_.requestBuffer;
    f[0] = address;
    f[1] = 0x10;
    f[2] = reg >> 8;
    f[3] = reg & 0xFF;
    f[4] = count >> 8;
    f[5] = count & 0xFF;
    f[6] = static_cast<uint8_t>(2 * n);
    for (int i = 0; i < n; ++i) {
        f[7 + 2 * i] = words[i] >> 8;
        f[8 + 2 * i] = words[i] & 0xFF;
    }
    const int length = 2 * n + 9;
    seal(f, length);
    logFrame(true, length, f, flags, MbLogSent);
    const int got = exchange(length, 10);
    // With no reply, 16 bytes of the reply buffer, which ComRead cleared, are still logged.
    logFrame(false, got < 2 ? 16 : got, port_.replyBuffer, flags, MbLogReply);
    return resultOf(got);
}

uint8_t Modbus::MbArchiveCmd(uint8_t address, const uint8_t* payload, uint8_t subType,
                             uint8_t flags) {
    const LineLock lock(port_.line);
    if (!lock)
        return refuse();
    refused_ = false;
    // Only these sub-types are sent; any other returns MbNoReply before the line is used. Sub-type
    // 13 makes a 3 + 16 + 2 = 21-byte frame. The reply may run up to 134 bytes, and its byte count
    // ends the read earlier.
    int payloadLength;
    switch (subType) {
    case 3:
    case 16:
    case 17:
    case 18:
    case 19:
        payloadLength = 0;
        break;
    case 13:
        payloadLength = 16;
        break;
    case 15:
        payloadLength = 4;
        break;
    case 4:
    case 5:
    case 6:
        payloadLength = 8;
        break;
    default:
        lastLength_ = 0;
        return MbNoReply;
    }
    uint8_t* f = port_.requestBuffer;
    f[0] = address;
    f[1] = 0x41;
    f[2] = subType;
    if (payloadLength > 0) {
        std::memcpy(f + 3, payload, payloadLength);
        // The first payload byte repeats the sub-type for interval and unused sub-types.
        if (subType != 15)
            f[3] = subType;
    }
    const int length = 3 + payloadLength + 2;
    seal(f, length);
    logFrame(true, length, f, flags, MbLogSent);
    const int got = exchange(length, 134);
    if (got)
        logFrame(false, 134, port_.replyBuffer, flags, MbLogReply);
    return resultOf(got);
}

uint8_t Modbus::MbProgramCmd(uint8_t address, const uint8_t* data, uint8_t subType, uint8_t count,
                             uint8_t flags) {
    const LineLock lock(port_.line);
    if (!lock)
        return refuse();
    refused_ = false;
    uint8_t* f = port_.requestBuffer;
    f[0] = address;
    f[1] = 0x42;
    f[2] = subType;
    int length;
    int expected;
    // Sub-types 1 and 2 send only address, function, sub-type and CRC, and accept up to 134 bytes.
    if (subType == 1 || subType == 2) {
        length = 5;
        expected = 134;
    } else if (subType == 3 || subType == 4) {
        // The data length keeps only its low byte: count 10 sends 40 bytes in a 46-byte frame,
        // while count 64 gives 0 and sends no data.
        const int m = (count * 4) & 0xFF;
        f[3] = static_cast<uint8_t>(m);
        if (m > 0)
            std::memcpy(f + 4, data, m);
        length = m + 6;
        expected = 5;
    } else {
        lastLength_ = 0;
        return MbNoReply;
    }
    seal(f, length);
    logFrame(true, length, f, flags, MbLogSent);
    const int got = exchange(length, expected);
    if (!got)
        return MbNoReply;
    logFrame(false, expected, port_.replyBuffer, flags, MbLogReply);
    // The reply's function byte is returned, not resultOf; an exception shows as its high bit set.
    return port_.replyBuffer[1];
}
