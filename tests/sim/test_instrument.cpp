// The instrument's replies, frame in, frame out, without any terminal.
#include "Instrument.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

#include <optional>

using simtest::Bytes;
using simtest::withCrc;

namespace {

struct ReplyCase {
    const char* name;
    Bytes request;              // without CRC
    std::optional<Bytes> reply; // without CRC; nullopt: silence
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class InstrumentReplies : public ::testing::TestWithParam<ReplyCase> {};

// Registers 14 and 255 are preset to distinct values so reads of them can be recognised in the
// table.
TEST_P(InstrumentReplies, AsTheTableSays) {
    sim::Instrument instrument;
    instrument.setReg(14, 0xBEEF);
    instrument.setReg(255, 0x1234);
    const ReplyCase& c = GetParam();
    const auto got = instrument.handle(withCrc(c.request));
    if (!c.reply) {
        EXPECT_FALSE(got.has_value());
        return;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, withCrc(*c.reply));
}

// Replies carry address 1 even when sent to 0. Reads return a byte count and then big-endian
// words. A count of 0 or 126 gives code 3, so 1 to 125 are allowed. A range past register 255
// gives code 2; for example, 132 + 125 reaches 256. Every exception sets 0x80 on the function. A
// bare instrument refuses 0x41 and 0x42 with code 1, and other addresses get silence.
INSTANTIATE_TEST_SUITE_P(
    Functions, InstrumentReplies,
    ::testing::Values(
        ReplyCase{"NoOpEchoesValue", {1, 0, 0, 0, 0x12, 0x34}, Bytes{1, 0, 0, 0x12, 0x34}},
        ReplyCase{"NoOpToAddressZero", {0, 0, 0, 0, 0, 1}, Bytes{1, 0, 0, 0, 1}},
        ReplyCase{"ReadOne", {1, 3, 0, 14, 0, 1}, Bytes{1, 3, 2, 0xBE, 0xEF}},
        ReplyCase{"ReadVersionWords", {1, 3, 0, 191, 0, 2}, Bytes{1, 3, 4, 1, 91, 0, 145}},
        ReplyCase{"ReadViaAddressZero", {0, 3, 0, 14, 0, 1}, Bytes{1, 3, 2, 0xBE, 0xEF}},
        ReplyCase{"ReadLastRegister", {1, 3, 0, 255, 0, 1}, Bytes{1, 3, 2, 0x12, 0x34}},
        ReplyCase{"ReadCountZero", {1, 3, 0, 10, 0, 0}, Bytes{1, 0x83, 3}},
        ReplyCase{"ReadCount126", {1, 3, 0, 0, 0, 126}, Bytes{1, 0x83, 3}},
        ReplyCase{"ReadPastTheEnd", {1, 3, 0, 255, 0, 2}, Bytes{1, 0x83, 2}},
        ReplyCase{"ReadBeyondFile", {1, 3, 1, 0, 0, 1}, Bytes{1, 0x83, 2}},
        ReplyCase{"ReadMaxCountPastTheEnd", {1, 3, 0, 132, 0, 125}, Bytes{1, 0x83, 2}},
        ReplyCase{"WriteSingleEchoes", {1, 6, 0, 20, 0xAB, 0xCD}, Bytes{1, 6, 0, 20, 0xAB, 0xCD}},
        ReplyCase{"WriteSingleBeyondFile", {1, 6, 1, 0, 0, 1}, Bytes{1, 0x86, 2}},
        ReplyCase{
            "WriteMultiple", {1, 0x10, 0, 40, 0, 2, 4, 0, 1, 0, 2}, Bytes{1, 0x10, 0, 40, 0, 2}},
        ReplyCase{
            "WriteMultipleByteCountMismatch", {1, 0x10, 0, 40, 0, 2, 2, 0, 1}, Bytes{1, 0x90, 3}},
        ReplyCase{"WriteMultipleCountZero", {1, 0x10, 0, 40, 0, 0, 0}, Bytes{1, 0x90, 3}},
        ReplyCase{
            "WriteMultiplePastTheEnd", {1, 0x10, 0, 255, 0, 2, 4, 0, 1, 0, 2}, Bytes{1, 0x90, 2}},
        ReplyCase{"ArchiveFunctionRefused", {1, 0x41, 16}, Bytes{1, 0xC1, 1}},
        ReplyCase{"ProgramFunctionRefused", {1, 0x42, 1}, Bytes{1, 0xC2, 1}},
        ReplyCase{"UnknownFunction", {1, 7, 0, 0}, Bytes{1, 0x87, 1}},
        ReplyCase{"OtherAddressIgnored", {2, 3, 0, 191, 0, 2}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Instrument, IgnoresBadCrcAndRunts) {
    sim::Instrument instrument;
    Bytes frame = withCrc({1, 3, 0, 191, 0, 2});
    // Flipping the low bit of the last CRC byte is enough to make the frame ignored.
    frame.back() ^= 1;
    EXPECT_FALSE(instrument.handle(frame));
    // Three bytes cannot hold a function's fields and CRC, so the frame gets no reply.
    EXPECT_FALSE(instrument.handle(Bytes{1, 3, 0}));
    EXPECT_FALSE(instrument.handle(Bytes{}));
}

TEST(Instrument, WritesReachTheRegisterFile) {
    sim::Instrument instrument;
    ASSERT_TRUE(instrument.handle(withCrc({1, 6, 0, 14, 0x01, 0x02})));
    // Writing two registers from 254 fills 254 and 255, the last register in the file. Each gets
    // one big-endian word.
    ASSERT_TRUE(instrument.handle(withCrc({1, 0x10, 0, 254, 0, 2, 4, 0xAA, 0xBB, 0xCC, 0xDD})));
    EXPECT_EQ(instrument.reg(14), 0x0102);
    EXPECT_EQ(instrument.reg(254), 0xAABB);
    EXPECT_EQ(instrument.reg(255), 0xCCDD);
    // A refused write leaves the file alone.
    ASSERT_TRUE(instrument.handle(withCrc({1, 0x10, 0, 14, 0, 2, 2, 0xFF, 0xFF})));
    EXPECT_EQ(instrument.reg(14), 0x0102);
    // Registers 131 to 255 are exactly 125, the largest allowed count, ending on the last
    // register. The reply therefore holds 250 data bytes plus 5 bytes of framing.
    const auto all = instrument.handle(withCrc({1, 3, 0, 131, 0, 125}));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 5u + 250u);
    EXPECT_EQ((*all)[2], 250);
}

struct IdentCase {
    uint8_t version[4];
    bool fourChannel;
};

void PrintTo(const IdentCase& c, std::ostream* os) {
    *os << int(c.version[0]) << "." << int(c.version[1]) << "."
        << (c.version[2] << 8 | c.version[3]) << (c.fourChannel ? " four channels" : "");
}

class Identification : public ::testing::TestWithParam<IdentCase> {};

// The block the configurator identifies the instrument by: 14 registers from 191.
TEST_P(Identification, CarriesVersionAndChannelFlag) {
    const IdentCase& c = GetParam();
    sim::SimOptions o;
    std::copy(c.version, c.version + 4, o.version);
    o.fourChannel = c.fourChannel;
    // The address comes from the options, so the reply must start with 7 rather than the default
    // 1.
    o.address = 7;
    sim::Instrument instrument(o);
    const auto reply = instrument.handle(withCrc({7, 3, 0, 191, 0, 14}));
    ASSERT_TRUE(reply);
    // The reply is 3 header bytes, 28 data bytes for 14 registers, and 2 CRC bytes.
    ASSERT_EQ(reply->size(), 33u);
    EXPECT_TRUE(sim::crcOk(*reply));
    EXPECT_EQ((*reply)[0], 7);
    EXPECT_EQ((*reply)[2], 28);
    const uint8_t* d = reply->data() + 3;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d[i], c.version[i]) << "version byte " << i;
    // d[24] is the high byte of the thirteenth register of the block, register 203.
    EXPECT_EQ(d[24], c.fourChannel ? 1 : 0);
    // The four version bytes are packed big-endian, two each, into registers 191 and 192.
    EXPECT_EQ(instrument.reg(191), c.version[0] << 8 | c.version[1]);
    EXPECT_EQ(instrument.reg(192), c.version[2] << 8 | c.version[3]);
}

INSTANTIATE_TEST_SUITE_P(Versions, Identification,
                         ::testing::Values(IdentCase{{1, 91, 0, 145}, false},
                                           IdentCase{{1, 80, 0, 55}, true},
                                           IdentCase{{2, 0, 0x12, 0x34}, true}));

// Behaviours are added through the dispatch tables, not by editing the core.
TEST(Instrument, WindowsAndHooksTakeOverTheirRegisters) {
    sim::Instrument instrument;
    uint16_t seenCount = 0;
    Bytes written;
    // The window at 204 is given the raw 16-bit count. Its reply length is chosen here as 4 bytes
    // per unit of the count's low byte: 0x0120 gives 0x20 × 4 = 128.
    instrument.mapWindow(204, {[&](uint16_t count) {
                                   seenCount = count;
                                   return sim::Response::ok(Bytes((count & 0xFF) * 4u, 0x5A));
                               },
                               [&](uint16_t, std::span<const uint8_t> data) -> uint8_t {
                                   written.assign(data.begin(), data.end());
                                   return 0;
                               }});
    // Registers 40 to 43 are handled by callbacks. Reads return twice the register number, and
    // writes of 0 are refused with code 3.
    instrument.hookRegisters(40, 4,
                             {[](uint16_t reg, uint16_t) { return uint16_t(reg * 2); },
                              [](uint16_t, uint16_t v) -> uint8_t { return v ? 0 : 3; }});

    const auto block = instrument.handle(withCrc({1, 3, 0, 204, 0x01, 0x20}));
    ASSERT_TRUE(block);
    EXPECT_EQ(seenCount, 0x0120);
    // The reply is the 128 bytes the window returned, plus address, function, byte count and CRC.
    EXPECT_EQ(block->size(), 5u + 128u);
    EXPECT_EQ((*block)[2], 128);

    Bytes write = {1, 0x10, 0, 204, 0, 2, 8};
    for (int i = 0; i < 8; ++i)
        write.push_back(uint8_t(i));
    // A successful window write is acknowledged like any multiple write, echoing the start and the
    // count. The callback receives all 8 data bytes.
    EXPECT_EQ(instrument.handle(withCrc(write)), withCrc({1, 0x10, 0, 204, 0, 2}));
    EXPECT_EQ(written.size(), 8u);

    // Register 41 reads as 82 from the hook, not from the register file.
    EXPECT_EQ(instrument.handle(withCrc({1, 3, 0, 41, 0, 1})), withCrc({1, 3, 2, 0, 82}));
    // The hook's refusal code 3 becomes an exception reply on function 6, as 0x86.
    EXPECT_EQ(instrument.handle(withCrc({1, 6, 0, 42, 0, 0})), withCrc({1, 0x86, 3}));

    // setFunction replaces the refusal that the table shows for 0x41. The handler supplies only
    // the payload, and the instrument adds the address, the function and the CRC.
    instrument.setFunction(0x41, [](const sim::Request& rq) {
        return std::optional(sim::Response::ok({rq.frame[2], 0}));
    });
    EXPECT_EQ(instrument.handle(withCrc({1, 0x41, 3})), withCrc({1, 0x41, 3, 0}));
}

} // namespace
