// Pure pieces of the link: CRC, names, log lines, reply lengths, and the request frames as
// they leave the port.
#include "PtyPeer.h"
#include "Rgcom.h"
#include "Rgmbus.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The empty input checks the starting value: with no bytes the CRC stays 0xFFFF. The first vector
// is the identify request, whose CRC 0xEAF5 goes on the line low byte first, as `sealed` and
// `withCrc` append it.
TEST(Crc16, ModbusVectors) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t crc;
    } cases[] = {
        {{0x01, 0x03, 0x00, 0xBF, 0x00, 0x0E}, 0xEAF5}, // sent as F5 EA
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
        {{}, 0xFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Crc16(c.bytes.data(), c.bytes.size()), c.crc);
}

// Ports 1 to 9 keep the plain name, and from 10 up the name takes the Windows device-namespace
// prefix. So 9 gives "Com9", while 10 gives the prefixed "\\.\Com10".
TEST(PortNames, WindowsDeviceName) {
    EXPECT_EQ(windowsDeviceName(1), "Com1");
    EXPECT_EQ(windowsDeviceName(9), "Com9");
    EXPECT_EQ(windowsDeviceName(10), "\\\\.\\Com10");
    EXPECT_EQ(windowsDeviceName(255), "\\\\.\\Com255");
}

// Only the digits right after "Com" count, and they must fall in 1..255. "Com7x" stops at the 'x'
// and gives 7, and text after the number is ignored, as in the label form. 256, no digits, or
// empty text all give 0.
TEST(PortNames, NumberFromSelectorText) {
    const struct {
        const char* text;
        int port;
    } cases[] = {
        {"Com3", 3},     {"Com12  /dev/ttyUSB0", 12},
        {"Com255", 255}, {"Com256", 0},
        {"", 0},         {"Com", 0},
        {"Comx", 0},     {"Com7x", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portNumberFromText(QString::fromUtf8(c.text)), c.port) << c.text;
}

// The variable is cleared right after listing so that other tests see only system ports.
TEST(PortNames, EnvironmentPortsFollowSystemPorts) {
    qputenv("TARS45_PORTS", "/tmp/simA::/tmp/simB");
    const std::vector<PortEntry> ports = listPorts();
    qunsetenv("TARS45_PORTS");
    ASSERT_GE(ports.size(), 2u);
    // The variable's two devices come last and in their given order. The loop below checks that
    // numbers run 1..n over the whole list, system ports first.
    const PortEntry& a = ports[ports.size() - 2];
    const PortEntry& b = ports.back();
    EXPECT_EQ(a.device, "/tmp/simA");
    EXPECT_EQ(b.device, "/tmp/simB");
    EXPECT_EQ(b.number, a.number + 1);
    EXPECT_EQ(b.label(), QString::asprintf("Com%d  /tmp/simB", b.number));
    for (size_t i = 0; i < ports.size(); ++i)
        EXPECT_EQ(ports[i].number, int(i) + 1);
}

// The counts are microseconds. Below 19200 baud the silence is 3.5 characters of 11 bits: 3.5 × 11
// / 19200 s ≈ 2005 µs, and twice that at 9600. Faster lines get the fixed 1750 µs. Wire time is 8
// bytes × 11 bits = 88 bits, and 88 / 19200 s ≈ 4583 µs.
TEST(LineTiming, InterFrameSilenceAndWireTime) {
    EXPECT_EQ(interFrameSilence(115200).count(), 1750);
    EXPECT_EQ(interFrameSilence(38400).count(), 1750);
    EXPECT_EQ(interFrameSilence(19200).count(), 2005); // 3.5 × 11 bits
    EXPECT_EQ(interFrameSilence(9600).count(), 4010);
    EXPECT_EQ(wireTime(8, 19200).count(), 4583);
}

// Results 0 to 7 and 255 have names. Any other value, such as 8 or 200, gets the row of question
// marks.
TEST(ErrorCodes, NamesAndLine) {
    const struct {
        uint8_t result;
        const char* name;
    } cases[] = {{0, "E_noer"},   {1, "E_func"}, {2, "E_addr"},  {3, "E_data"},
                 {4, "E_fail"},   {5, "E_ackn"}, {6, "E_busy"},  {7, "E_nack"},
                 {255, "E_nrpl"}, {8, "??????"}, {200, "??????"}};
    for (const auto& c : cases)
        EXPECT_STREQ(errorCodeName(c.result), c.name);
    EXPECT_EQ(errorCodeLine(2), QString::fromUtf8("Код ошибки: E_addr"));
}

// The layout is a 5-character direction mark, then the length in lowercase hex padded to 5
// columns, then each byte as two hex digits and a space. That makes 10 + 3 × n characters, e.g. 10
// + 768 for 0x100 bytes.
TEST(PacketLog, LineLayout) {
    const uint8_t frame[] = {0x01, 0x03, 0x00, 0xBF, 0x00, 0x0E, 0xF5, 0xEA};
    EXPECT_EQ(packetLogLine(true, 8, frame), "PC > 08   01 03 00 bf 00 0e f5 ea ");
    EXPECT_EQ(packetLogLine(false, 2, frame), "PC < 02   01 03 ");
    uint8_t big[512] = {};
    const QString wide = packetLogLine(false, 0x100, big);
    EXPECT_TRUE(wide.startsWith("PC < 100  00 00 ")) << wide.toStdString();
    EXPECT_EQ(wide.size(), 10 + 3 * 0x100);
}

// A result of 0 means the length can't be told yet. An exception (function | 0x80) is always 5
// bytes, and 0x10 is always 8. For 0x03, 0x06 and 0x00 the caller's asked length is taken. An 0x41
// reply is 4 + 2 × count + 2, with count in byte 3, so count 5 gives 16. Count 65 gives 136, more
// than the 134 asked, so it gives 0. An 0x42 reply to subtype 3 takes the asked length, and one to
// subtype 1 is 4 + count + 2 = 14. Unknown functions give 0.
TEST(ReplyLength, KnownFromOwnBytes) {
    const uint8_t archiveStart[] = {1, 0x41, 16, 0, 0};
    const uint8_t programWrite[] = {1, 0x42, 3, 4, 0, 0, 0, 0, 0, 0};
    const uint8_t programRead[] = {1, 0x42, 1, 0, 0};
    const struct {
        std::vector<uint8_t> reply;
        const uint8_t* request;
        size_t asked;
        size_t length;
    } cases[] = {
        {{1}, nullptr, 33, 0},
        {{1, 0x83, 2}, nullptr, 33, 5},
        {{1, 0x03}, nullptr, 33, 33},
        {{1, 0x06}, nullptr, 8, 8},
        {{1, 0x10}, nullptr, 10, 8},
        {{1, 0x00}, nullptr, 7, 7},
        {{1, 0x41, 2}, archiveStart, 134, 0},
        {{1, 0x41, 2, 5}, archiveStart, 134, 16},
        {{1, 0x41, 2, 64}, archiveStart, 134, 134},
        {{1, 0x41, 2, 65}, archiveStart, 134, 0}, // more than was asked: left to the gap
        {{1, 0x42}, programWrite, 5, 5},
        {{1, 0x42, 1, 8}, programRead, 134, 14},
        {{1, 0x2B}, nullptr, 134, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modbusReplyLength(c.reply.data(), c.reply.size(), c.request, c.asked), c.length)
            << int(c.reply[1]) << " have " << c.reply.size();
}

// Appends the CRC of the frame, low byte first, so the result checks as a whole frame.
std::vector<uint8_t> sealed(std::vector<uint8_t> frame) {
    const uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(crc & 0xFF);
    frame.push_back(crc >> 8);
    return frame;
}

// What the port makes of the bytes that arrived so far: done early once the reply's own length
// is there and checks, and what is accepted when the line falls silent.
TEST(ReplyCompletion, ByOwnLengthAndCrc) {
    // Flipping the lowest bit of the CRC's high byte keeps the length but makes the CRC check
    // fail.
    const std::vector<uint8_t> exception = sealed({1, 0x83, 2});
    std::vector<uint8_t> badCrc = exception;
    badCrc.back() ^= 1;
    // This is a complete 8-byte single-write echo. The extra byte makes the 9 received bytes fail
    // a whole-buffer CRC check, while the first 8 still check.
    std::vector<uint8_t> trailing = sealed({1, 6, 0, 60, 0, 1});
    trailing.push_back(0x55); // a stray byte behind a complete reply
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t got;
        size_t want;
        ReplyLengthFn lengthOf;
        size_t completed;
        size_t accepted;
    } cases[] = {
        {"nothing yet", {}, 0, 33, modbusReplyLength, 0, 0},
        {"one byte", {1}, 1, 33, modbusReplyLength, 0, 0},
        {"exception complete", exception, 5, 33, modbusReplyLength, 5, 5},
        {"exception, two bytes so far", exception, 2, 33, modbusReplyLength, 0, 0},
        {"exception with a bad CRC", badCrc, 5, 33, modbusReplyLength, 0, 0},
        {"without a length function", exception, 5, 33, nullptr, 0, 5},
        {"write reply with a stray byte", trailing, 9, 9, modbusReplyLength, 8, 0},
        {"write reply one byte short", trailing, 7, 8, modbusReplyLength, 0, 0},
        // Never complete early; its six bytes check as a frame of their own at the silence.
        {"longer than asked", sealed({1, 0x41, 2, 65}), 6, 134, modbusReplyLength, 0, 6},
    };
    // `completed` is nonzero only when `got` has reached the reply's own length and those bytes
    // check. In the stray-byte case that is 8 of 9. `accepted` checks the CRC over all `got`
    // bytes, so the stray byte gives 0 there, while the 0x41 frame longer than asked still gives
    // 6.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer = c.bytes;
        // The buffer is zero-filled out to the port's buffer size, so nothing beyond `got` holds
        // reply data.
        buffer.resize(ComPort::BufferSize);
        // The request carries address 1 and the function of the reply under test, and its
        // remaining bytes stay zero.
        const uint8_t request[8] = {1, c.bytes.size() > 1 ? c.bytes[1] : uint8_t(0)};
        EXPECT_EQ(completedReplyLength(buffer.data(), c.got, c.want, c.lengthOf, request),
                  c.completed);
        EXPECT_EQ(acceptedReplyLength(buffer.data(), c.got), c.accepted);
    }
}

// The frames of every request function, captured at the far end of a real terminal, and the
// length each asks for (seen through the service log line of the reply).
TEST(RequestFrames, AsSentOnTheLine) {
    // The three time-outs come first, before the port opens. As these tests use them, the first is
    // the gap after bytes arrive and the second is the read's own time-out.
    PtyPeer peer;
    ComPort port;
    port.setTimeouts({std::chrono::milliseconds(30), std::chrono::milliseconds(150),
                      std::chrono::milliseconds(500)});
    ASSERT_TRUE(port.openAndInit(peer.path(), 115200));
    Modbus mb(port);
    QStringList lines;
    mb.serviceLog = true;
    mb.log = [&lines](const QString& line) { lines << line; };

    // Word i is 0x0101 × i, so both bytes of each word equal i. The frames below show every word
    // sent high byte first.
    uint16_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = uint16_t(0x0100 * i + i);
    // The 0xEE never reaches the line. In the subtype-13 frame byte 3 is 13, and the flash-page
    // call starts one byte later, at 1.
    const uint8_t interval[16] = {0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint8_t prog[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<uint8_t> frameWithoutCrc;
        const char* replyLogPrefix; // nullptr: no reply line expected
    };
    // The reply log prefix gives the asked length in hex. For identify, 14 registers make 3 + 28 +
    // 2 = 33 bytes, which is 0x21.
    std::vector<Case> cases = {
        {"identify",
         [&] { mb.MbReadRegs(1, 191, 14, 0x03); },
         {1, 3, 0, 0xBF, 0, 0x0E},
         "PC < 21   "},
        {"image read",
         [&] { mb.MbReadRegs(1, 204, 0x0120, 0x83); },
         {1, 3, 0, 0xCC, 1, 0x20},
         "PC < 85   "},
        {"image write",
         [&] { mb.MbWriteRegs(1, 204, 8, words, 0x83); },
         {1,    0x10, 0,    0xCC, 0,    8,    32,   0x00, 0x00, 0x01, 0x01, 0x02, 0x02,
          0x03, 0x03, 0x04, 0x04, 0x05, 0x05, 0x06, 0x06, 0x07, 0x07, 0x08, 0x08, 0x09,
          0x09, 0x0A, 0x0A, 0x0B, 0x0B, 0x0C, 0x0C, 0x0D, 0x0D, 0x0E, 0x0E, 0x0F, 0x0F},
         "PC < 10   "},
        {"clock write",
         [&] { mb.MbWriteRegs(1, 40, 4, words, 0x03); },
         {1, 0x10, 0, 40, 0, 4, 8, 0x00, 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03},
         "PC < 10   "},
        {"single write",
         [&] { mb.MbWriteZad(7, 14, 0x1234, 0x03); },
         {7, 6, 0, 14, 0x12, 0x34},
         nullptr},
        {"no-op", [&] { mb.MbNoOp(0, 99, 1, 0x03); }, {0, 0, 0, 0, 0, 1}, "PC < 00   "},
        {"archive next", [&] { mb.MbArchiveCmd(1, nullptr, 3, 0x03); }, {1, 0x41, 3}, nullptr},
        {"archive interval",
         [&] { mb.MbArchiveCmd(1, interval, 13, 0x03); },
         {1, 0x41, 13, 13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         nullptr},
        {"flash page",
         [&] { mb.MbArchiveCmd(1, interval + 1, 15, 0); },
         {1, 0x41, 15, 1, 2, 3, 4},
         nullptr},
        {"program write",
         [&] { mb.MbProgramCmd(1, prog, 3, 2, 0x03); },
         {1, 0x42, 3, 8, 1, 2, 3, 4, 5, 6, 7, 8},
         nullptr},
        {"program read", [&] { mb.MbProgramCmd(1, nullptr, 1, 0, 0x03); }, {1, 0x42, 1}, nullptr},
    };
    for (const Case& c : cases) {
        lines.clear();
        // The peer answers nothing, so every request here waits out its time-out.
        peer.answerOnce({}); // silence: every request times out
        c.call();
        EXPECT_EQ(peer.request(), withCrc(c.frameWithoutCrc)) << c.name;
        // Flag bit 0x01 logs the request. The flash-page call alone passes flags 0, so it is the
        // only one without a request line.
        const bool flagsLog = c.frameWithoutCrc[1] != 0x41 || c.frameWithoutCrc[2] != 15;
        ASSERT_EQ(lines.size(), (flagsLog ? 1 : 0) + (c.replyLogPrefix ? 1 : 0)) << c.name;
        if (c.replyLogPrefix) {
            EXPECT_TRUE(lines.last().startsWith(c.replyLogPrefix))
                << c.name << ": " << lines.last().toStdString();
        }
    }
    // This ties `withCrc` to the CRC vector above: 0xEAF5 goes out as F5 EA.
    EXPECT_EQ(withCrc({1, 3, 0, 0xBF, 0, 0x0E}),
              (std::vector<uint8_t>{1, 3, 0, 0xBF, 0, 0x0E, 0xF5, 0xEA}));
}

// Replies whose CRC checks but which are not an answer to the request: the port accepts them
// on their CRC, the exchange must not. Each goes through a real terminal.
TEST(ReplyMatching, OnlyAWholeFrameFromTheAddressAndFunctionAskedCounts) {
    // Each case is a reply whose CRC is valid. Only the result of the exchange tells an answer
    // from a stray frame.
    PtyPeer peer;
    ComPort port;
    port.setTimeouts({std::chrono::milliseconds(20), std::chrono::milliseconds(100),
                      std::chrono::milliseconds(300)});
    ASSERT_TRUE(port.openAndInit(peer.path(), 115200));
    Modbus mb(port);
    struct Case {
        const char* name;
        uint8_t address; // of the request
        std::vector<uint8_t> replyWithoutCrc;
        uint8_t result;
    } cases[] = {
        {"noise whose CRC is that of nothing", 1, {}, MbNoReply},
        {"three bytes", 1, {1}, MbNoReply},
        {"another instrument's reply", 1, {2, 3, 2, 0x12, 0x34}, MbNoReply},
        {"a reply of another function", 1, {1, 4, 2, 0x12, 0x34}, MbNoReply},
        {"an exception of another function", 1, {1, 0x86, 2}, MbNoReply},
        {"our reply", 1, {1, 3, 2, 0x12, 0x34}, 0},
        {"our exception", 1, {1, 0x83, 2}, 2},
        {"any address answers address 0", 0, {9, 3, 2, 0x12, 0x34}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case sends just the two CRC bytes of an empty frame. The "three bytes" case is
        // one address byte plus its CRC.
        peer.answerOnce(withCrc(c.replyWithoutCrc));
        EXPECT_EQ(mb.MbReadRegs(c.address, 57, 1, 0), c.result);
        // A valid reply, including an exception, keeps its length. Anything rejected leaves the
        // length at 0.
        EXPECT_EQ(mb.replyLength() != 0, c.result != MbNoReply);
    }
}

// Archive subtype 7 and program subtype 5 are refused before anything is written. The read after
// them shows that the hook does count a write attempt even on a closed port.
TEST(RequestFrames, UnknownSubTypesAreNotSent) {
    ComPort port; // closed: anything sent would fail anyway, nothing must be attempted
    Modbus mb(port);
    int writes = 0;
    port.afterWrite = [&writes] { ++writes; };
    EXPECT_EQ(mb.MbArchiveCmd(1, nullptr, 7, 0x03), MbNoReply);
    EXPECT_EQ(mb.MbProgramCmd(1, nullptr, 5, 0, 0x03), MbNoReply);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(mb.MbReadRegs(1, 191, 2, 0x03), MbNoReply); // closed port: no valid reply
    EXPECT_EQ(writes, 1);
}

} // namespace
