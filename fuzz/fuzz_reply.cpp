// The reply reader: arbitrary bytes arrive as the reply to one of the configurator's requests,
// in pieces as a serial line delivers them. Judged as the port judges them (completion by
// function code and length, CRC), then the result byte, the service log line and the clock
// decoding that accepted replies feed.
#include "Commands.h"
#include "FuzzSupport.h"
#include "Rgcom.h"
#include "Rgmbus.h"

#include <cstring>

namespace {

struct Request {
    uint8_t function;
    uint8_t subType; // byte 2 of the request, which the length of some replies depends on
    int asked;       // what the Modbus layer asks ComRead for
};

// The requests the configurator sends, with the reply lengths it asks for.
constexpr Request Requests[] = {
    {0x00, 0, 7},           {0x03, 0, 13},  {0x03, 0, 33},  {0x03, 0, 69},  {0x03, 0, 133},
    {0x03, 0, 5 + 255 * 4}, {0x06, 0, 8},   {0x10, 0, 10},  {0x41, 3, 134}, {0x41, 16, 134},
    {0x41, 13, 134},        {0x42, 1, 134}, {0x42, 2, 134}, {0x42, 3, 5},   {0x42, 4, 5},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const Request& r = Requests[in.u8() % std::size(Requests)];
    const unsigned piece = in.u8() % 16; // bytes per read; 0: everything at once

    uint8_t request[ComPort::BufferSize] = {1, r.function, r.subType};
    // The port clears its buffer before every read.
    uint8_t reply[ComPort::BufferSize] = {};
    const size_t want = std::clamp<size_t>(r.asked, 0, ComPort::BufferSize);
    const size_t available = std::min(in.left(), want);

    size_t got = 0;
    size_t accepted = 0;
    while (got < want && accepted == 0) {
        if (const size_t length =
                completedReplyLength(reply, got, want, modbusReplyLength, request)) {
            accepted = length;
            break;
        }
        if (got == available) {
            accepted = acceptedReplyLength(reply, got); // the line fell silent
            break;
        }
        const size_t n = std::min(piece == 0 ? available : piece, available - got);
        std::memcpy(reply + got, in.rest() + got, n);
        got += n;
    }
    if (got == want && accepted == 0)
        accepted = acceptedReplyLength(reply, got);
    accepted = matchedReplyLength(reply, accepted, request);
    if (accepted > got || (accepted != 0 && !replyCrcOk(reply, accepted)))
        std::abort(); // a reply is never longer than what arrived, and always checks

    const uint8_t result = replyResult(reply, static_cast<int>(accepted));
    (void)errorCodeLine(result);
    // The service log line of what arrived. (Some requests log the length asked for, up to
    // the whole buffer; the test of the log covers that clamp, and formatting 512 bytes every
    // run would slow the search down a lot.)
    (void)packetLogLine(false, static_cast<int>(accepted), reply);
    if (result == 0 && r.function == 0x03)
        (void)decodeClock(reply + 3);
    return 0;
}
