/*
 * Handles requests for the simulated instrument: CRC checking, address filtering, dispatch by
 * function code to replaceable handlers, and reply framing. A register file, regs_, backs the
 * standard functions, and two kinds of extension take precedence over it. Windows claim a whole
 * request at one start register and interpret its count themselves, while per-register hooks
 * transform reads or take over writes. The identification registers are filled from the options at
 * construction and on every setOptions.
 */
#include "Instrument.h"

#include "Rgcom.h"

namespace sim {

void appendCrc(Bytes& frame) {
    const uint16_t crc = Crc16(frame.data(), frame.size());
    // The CRC goes out low byte first, which is the order crcOk expects on input.
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

bool crcOk(std::span<const uint8_t> frame) {
    if (frame.size() < 4)
        return false;
    const size_t n = frame.size() - 2;
    const uint16_t crc = Crc16(frame.data(), n);
    return frame[n] == (crc & 0xFF) && frame[n + 1] == (crc >> 8);
}

Instrument::Instrument(const SimOptions& options) : options_(options) {
    fillIdentification();
    // Functions 0, 3, 6 and 16 are built in; setFunction adds or replaces others, and
    // removeFunction makes a code answer IllegalFunction.
    setFunction(0x00, [this](const Request& rq) { return noOperation(rq); });
    setFunction(0x03, [this](const Request& rq) { return readHolding(rq); });
    setFunction(0x06, [this](const Request& rq) { return writeSingle(rq); });
    setFunction(0x10, [this](const Request& rq) { return writeMultiple(rq); });
}

void Instrument::setOptions(const SimOptions& options) {
    options_ = options;
    fillIdentification();
}

// Data bytes d0..d27 of registers 191..204: version, model code, four-channel flag at d24.
void Instrument::fillIdentification() {
    uint8_t d[IdentificationCount * 2] = {};
    d[0] = options_.version[0];
    d[1] = options_.version[1];
    d[2] = options_.version[2];
    d[3] = options_.version[3];
    d[4] = ModelCode >> 8;
    d[5] = ModelCode & 0xFF;
    d[24] = options_.fourChannel ? 1 : 0;
    for (int i = 0; i < IdentificationCount; ++i)
        regs_[IdentificationRegister + i] = static_cast<uint16_t>(d[2 * i] << 8 | d[2 * i + 1]);
}

bool Instrument::accepts(std::span<const uint8_t> frame) const {
    return crcOk(frame) && (frame[0] == options_.address || frame[0] == 0);
}

std::optional<Bytes> Instrument::handle(std::span<const uint8_t> frame) {
    if (!accepts(frame))
        return std::nullopt;
    const Request rq{frame};
    auto it = functions_.find(rq.function());
    // An unknown function gets an exception reply; a handler that returns nullopt makes the
    // instrument stay silent.
    if (it == functions_.end())
        return exceptionReply(frame, IllegalFunction);
    std::optional<Response> response = it->second(rq);
    if (!response)
        return std::nullopt;
    return frameReply(rq.function(), *response);
}

Bytes Instrument::exceptionReply(std::span<const uint8_t> frame, uint8_t code) const {
    return frameReply(frame[1], Response::fail(code));
}

// Replies carry the instrument's own address, also to requests sent to address 0, so a
// master that probes with 0 learns which address answered.
Bytes Instrument::frameReply(uint8_t function, const Response& response) const {
    Bytes out;
    out.reserve(response.body.size() + 5);
    out.push_back(options_.address);
    if (response.exception) {
        // Exception replies set the function's high bit, so 0x03 becomes 0x83, and carry only the
        // code.
        out.push_back(static_cast<uint8_t>(function | 0x80));
        out.push_back(response.exception);
    } else {
        out.push_back(function);
        out.insert(out.end(), response.body.begin(), response.body.end());
    }
    appendCrc(out);
    return out;
}

std::optional<std::pair<int, int>>
Instrument::touchedRegisters(std::span<const uint8_t> frame) const {
    if (frame.size() < 8)
        return std::nullopt;
    const Request rq{frame};
    const int reg = rq.word(2);
    switch (rq.function()) {
    case 0x06:
        return std::pair{reg, reg};
    case 0x03:
    case 0x10: {
        // A window start register counts alone, because the count field of a window request need
        // not be a register count.
        if (windows_.count(static_cast<uint16_t>(reg)))
            return std::pair{reg, reg};
        const int count = rq.word(4);
        if (count == 0)
            return std::nullopt;
        // Register 10 with count 4 touches 10..13; int arithmetic keeps reg + count - 1 from
        // wrapping.
        return std::pair{reg, reg + count - 1};
    }
    default:
        return std::nullopt;
    }
}

uint8_t Instrument::readRegister(uint16_t r, uint16_t& value) const {
    if (r >= RegisterCount)
        return IllegalDataAddress;
    value = regs_[r];
    auto it = hooks_.find(r);
    if (it != hooks_.end() && it->second.read)
        value = it->second.read(r, value);
    return 0;
}

uint8_t Instrument::writeRegister(uint16_t r, uint16_t value) {
    if (r >= RegisterCount)
        return IllegalDataAddress;
    auto it = hooks_.find(r);
    if (it != hooks_.end() && it->second.write)
        return it->second.write(r, value);
    regs_[r] = value;
    return 0;
}

void Instrument::setFunction(uint8_t code, FunctionHandler handler) {
    functions_[code] = std::move(handler);
}

void Instrument::removeFunction(uint8_t code) {
    functions_.erase(code);
}

void Instrument::mapWindow(uint16_t reg, RegisterWindow window) {
    windows_[reg] = std::move(window);
}

void Instrument::hookRegisters(uint16_t first, uint16_t count, const RegisterHooks& hooks) {
    // A 32-bit counter lets a range that ends at register 65535 terminate; a later hook on the
    // same register replaces an earlier one.
    for (uint32_t r = first; r < uint32_t(first) + count; ++r)
        hooks_[static_cast<uint16_t>(r)] = hooks;
}

// Function 0: echoes the value field; the register field is not looked at.
std::optional<Response> Instrument::noOperation(const Request& rq) {
    if (rq.size() != 8)
        return Response::fail(IllegalDataValue);
    return Response::ok({0x00, rq.frame[4], rq.frame[5]});
}

std::optional<Response> Instrument::readHolding(const Request& rq) {
    if (rq.size() != 8)
        return Response::fail(IllegalDataValue);
    const uint16_t reg = rq.word(2);
    const uint16_t count = rq.word(4);
    if (auto w = windows_.find(reg); w != windows_.end() && w->second.read) {
        Response r = w->second.read(count);
        if (r.exception)
            return r;
        // The byte count prefix keeps only the low 8 bits, so a 300-byte window reply is announced
        // as 44.
        r.body.insert(r.body.begin(), static_cast<uint8_t>(r.body.size() & 0xFF));
        return r;
    }
    if (count == 0 || count > MaxReadCount)
        return Response::fail(IllegalDataValue);
    // reg + count is computed in int, so a range past 65535 is refused instead of wrapping.
    if (reg + count > RegisterCount)
        return Response::fail(IllegalDataAddress);
    Bytes body;
    body.reserve(1 + 2 * count);
    body.push_back(static_cast<uint8_t>(2 * count));
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t v = 0;
        // The first failing register aborts the whole reply with its exception.
        if (uint8_t e = readRegister(static_cast<uint16_t>(reg + i), v))
            return Response::fail(e);
        body.push_back(static_cast<uint8_t>(v >> 8));
        body.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return Response::ok(std::move(body));
}

std::optional<Response> Instrument::writeSingle(const Request& rq) {
    if (rq.size() != 8)
        return Response::fail(IllegalDataValue);
    if (uint8_t e = writeRegister(rq.word(2), rq.word(4)))
        return Response::fail(e);
    return Response::ok(Bytes(rq.frame.begin() + 2, rq.frame.begin() + 6));
}

std::optional<Response> Instrument::writeMultiple(const Request& rq) {
    // The byte count is the data length truncated to 8 bits: a window may take more than 255.
    if (rq.size() < 9 || ((rq.size() - 9) & 0xFF) != rq.frame[6])
        return Response::fail(IllegalDataValue);
    const uint16_t reg = rq.word(2);
    const uint16_t count = rq.word(4);
    // The data lies between the byte count at offset 6 and the two CRC bytes, hence size - 9.
    const std::span<const uint8_t> data = rq.frame.subspan(7, rq.size() - 9);
    Bytes echo(rq.frame.begin() + 2, rq.frame.begin() + 6);
    if (auto w = windows_.find(reg); w != windows_.end() && w->second.write) {
        // A window gets the raw count and data and answers only with an exception code or success;
        // the reply echoes the register and count fields.
        if (uint8_t e = w->second.write(count, data))
            return Response::fail(e);
        return Response::ok(std::move(echo));
    }
    if (count == 0 || count > MaxWriteCount || data.size() != 2u * count)
        return Response::fail(IllegalDataValue);
    if (reg + count > RegisterCount)
        return Response::fail(IllegalDataAddress);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t v = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
        // Registers are written in order and not rolled back: if one fails, the registers before
        // it keep their new values.
        if (uint8_t e = writeRegister(static_cast<uint16_t>(reg + i), v))
            return Response::fail(e);
    }
    return Response::ok(std::move(echo));
}

} // namespace sim
