// The instrument's command registers: image window and commit, clock, password, factory
// number, measured value and archive commands, frame in, frame out.
#include "DeviceModel.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

using namespace std::chrono;
using simtest::Bytes;
using simtest::withCrc;

namespace {

// An instrument with its command registers, on a clock that moves only when told.
class Device : public ::testing::Test {
protected:
    // Both members get the same options; the model hooks its registers into the instrument, and
    // its time source reads the fixture's `now`, so the device's clock and measured value change
    // only when a test assigns `now`.
    explicit Device(const sim::SimOptions& o = {}) : instrument(o), device(o) {
        device.install(instrument);
        device.setTimeSource([this] { return now; });
    }

    // The reply to `request` (both without CRC); empty when there is none.
    Bytes ask(const Bytes& request) {
        // The request goes out with its CRC appended; a missing reply means the instrument stayed
        // silent.
        const auto reply = instrument.handle(withCrc(request));
        if (!reply)
            return {};
        // Every reply must end in a valid CRC; the two CRC bytes are then dropped so that
        // expectations can be written as bare frames.
        EXPECT_TRUE(sim::crcOk(*reply));
        return Bytes(reply->begin(), reply->end() - 2);
    }
    // Register 204 is the image window: the two bytes after its address carry the first word and
    // the word count, one byte each, so both must lie in 0..255.
    Bytes readImage(int offset, int words) {
        return ask({1, 3, 0, 204, uint8_t(offset), uint8_t(words)});
    }
    Bytes writeImage(int offset, int words, const Bytes& data) {
        // The byte count is cut to 8 bits, so 64 words (256 bytes) send a count of 0 and 156 words
        // (624 bytes) send 112; the tests below expect such writes to be acknowledged all the
        // same.
        Bytes rq = {1, 0x10, 0, 204, uint8_t(offset), uint8_t(words), uint8_t(data.size())};
        rq.insert(rq.end(), data.begin(), data.end());
        return ask(rq);
    }

    // A fixed starting point, so that clock and measured-value results do not depend on when the
    // test runs.
    system_clock::time_point now = sys_days(2021y / 6 / 1) + 12h;
    sim::Instrument instrument;
    sim::DeviceModel device;
};

// Every byte different from its neighbours, so that any mix-up of order shows.
sim::ImageBytes patternImage() {
    // The image is 1024 bytes, that is 256 words, which is what the offsets, the four blocks of 64
    // words and the ignored byte 1023 in these tests assume.
    sim::ImageBytes image;
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7 + (i >> 8) + 1);
    return image;
}

// Word w of an image in memory order (b0 b1 b2 b3) as the wire carries it: b3 b2 b1 b0.
Bytes wire(const sim::ImageBytes& image, int first, int words) {
    Bytes out;
    for (int w = first; w < first + words; ++w) {
        // Word w starts at byte 4w, so word 5 is bytes 20..23 and goes out as bytes 23, 22, 21,
        // 20.
        const uint8_t* b = image.data() + 4 * w;
        out.insert(out.end(), {b[3], b[2], b[1], b[0]});
    }
    return out;
}

// The expected function 3 reply without CRC: address 1, function 3, byte count, then the data.
Bytes readReply(const Bytes& data) {
    Bytes out = {1, 3, uint8_t(data.size())};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST_F(Device, ImageWindowSendsWordsMostSignificantByteFirst) {
    sim::ImageBytes image = patternImage();
    // Memory holds 0D 0C 0B 0A at bytes 20..23, so the wire must carry 0A 0B 0C 0D.
    image[20] = 0x0D; // word 5 is 0x0A0B0C0D
    image[21] = 0x0C;
    image[22] = 0x0B;
    image[23] = 0x0A;
    device.setImage(image);
    EXPECT_EQ(readImage(5, 1), (Bytes{1, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D}));

    const struct {
        int offset, words;
    } cases[] = {{0, 1}, {0, 32}, {224, 32}, {7, 11}, {255, 1}, {0, 64}, {1, 255}, {0, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " words " << c.words);
        const Bytes reply = readImage(c.offset, c.words);
        ASSERT_EQ(reply.size(), 3u + 4u * c.words);
        // For example 255 words give 1020 data bytes and a count byte of 1020 - 768 = 252.
        EXPECT_EQ(reply[2], uint8_t(4 * c.words)); // truncated to 8 bits from 64 words on
        EXPECT_EQ(Bytes(reply.begin() + 3, reply.end()), wire(image, c.offset, c.words));
    }
}

TEST_F(Device, ImageWindowWritesStoreMemoryOrder) {
    // The acknowledgement echoes address, function, register and the offset and count bytes; word
    // 3 is bytes 12..15, where the wire order is stored reversed.
    EXPECT_EQ(writeImage(3, 1, {0x0A, 0x0B, 0x0C, 0x0D}), (Bytes{1, 0x10, 0, 204, 3, 1}));
    EXPECT_EQ(Bytes(device.image().begin() + 12, device.image().begin() + 16),
              (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));

    const sim::ImageBytes source = patternImage();
    const struct {
        int offset, words;
    } cases[] = {{0, 8}, {16, 11}, {176, 8}, {248, 8}, {0, 64}, {100, 156}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " words " << c.words);
        // Taken before each write, so bytes outside the window must keep whatever earlier cases
        // left there.
        const sim::ImageBytes before = device.image();
        const Bytes data = wire(source, c.offset, c.words);
        EXPECT_EQ(writeImage(c.offset, c.words, data),
                  (Bytes{1, 0x10, 0, 204, uint8_t(c.offset), uint8_t(c.words)}));
        const sim::ImageBytes& after = device.image();
        for (size_t i = 0; i < after.size(); ++i) {
            // The window covers bytes 4·offset up to 4·(offset + words) - 1, e.g. 64..107 for {16,
            // 11}.
            const bool inside = i >= 4u * c.offset && i < 4u * (c.offset + c.words);
            ASSERT_EQ(after[i], inside ? source[i] : before[i]) << "byte " << i;
        }
        // Reading the same window back returns exactly the wire bytes that were written.
        EXPECT_EQ(readImage(c.offset, c.words), readReply(data));
    }
}

// The faulty instrument of --ignore-image-write: each block is acknowledged, the one byte keeps
// its old value, every other byte is stored.
TEST_F(Device, AnIgnoredImageByteIsAcknowledgedButNotStored) {
    const sim::ImageBytes source = patternImage();
    // The first, an inner and the last byte of the image.
    for (const int ignored : {0, 13, 1023}) {
        SCOPED_TRACE(ignored);
        const sim::ImageBytes before = device.image();
        device.setIgnoredImageByte(ignored);
        // Four writes of 64 words cover all 256 words.
        for (int offset = 0; offset < 256; offset += 64)
            EXPECT_EQ(writeImage(offset, 64, wire(source, offset, 64)),
                      (Bytes{1, 0x10, 0, 204, uint8_t(offset), 64}));
        for (size_t i = 0; i < source.size(); ++i)
            ASSERT_EQ(device.image()[i], int(i) == ignored ? before[i] : source[i]) << i;
        // -1 turns the fault off; restoring the image makes every pass start from the same bytes,
        // since otherwise after the first pass nearly every byte would already equal `source` and
        // a kept byte could not be told from a stored one.
        device.setIgnoredImageByte(-1);
        device.setImage(before);
    }
}

TEST_F(Device, ImageWindowRefusesWhatDoesNotFit) {
    const sim::ImageBytes before = device.image();
    const struct {
        const char* what;
        Bytes request;
        uint8_t exception;
    } cases[] = {
        {"read past the last word", {1, 3, 0, 204, 255, 2}, 2},
        {"read 57 words from 200", {1, 3, 0, 204, 200, 57}, 2},
        {"read no words", {1, 3, 0, 204, 0, 0}, 3},
        {"write past the last word", {1, 0x10, 0, 204, 255, 2, 8, 1, 2, 3, 4, 5, 6, 7, 8}, 2},
        {"write no words", {1, 0x10, 0, 204, 0, 0, 0}, 3},
        {"write fewer bytes than words", {1, 0x10, 0, 204, 0, 2, 4, 1, 2, 3, 4}, 3},
        {"byte count disagrees with data", {1, 0x10, 0, 204, 0, 1, 8, 1, 2, 3, 4}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An exception reply carries the function with its high bit set and a code: 2 where the
        // window runs past word 255 (255 + 2 and 200 + 57 both reach 257), 3 where a count is zero
        // or the byte count disagrees with the words or data.
        EXPECT_EQ(ask(c.request), (Bytes{1, uint8_t(c.request[1] | 0x80), c.exception}));
    }
    // None of the refused writes may have changed the image.
    EXPECT_EQ(device.image(), before);
}

TEST_F(Device, IdentificationBlockStillCoversRegister204) {
    sim::Instrument plain;
    // Fourteen registers from 191 reach 204, so this block read overlaps the window; 33 bytes are
    // 3 of header, 28 of data and 2 of CRC.
    const Bytes ident = withCrc({1, 3, 0, 191, 0, 14});
    const auto reply = instrument.handle(ident);
    ASSERT_TRUE(reply);
    // The instrument with the model installed must answer this read byte for byte as one without
    // it.
    EXPECT_EQ(reply, plain.handle(ident));
    EXPECT_EQ(reply->size(), 33u);
}

TEST_F(Device, DefaultImageIsFactoryLike) {
    // Words in wire order: sensor type 22 and its neighbours, the address at byte 9, the
    // range 0..3200 tenths, the firmware version.
    EXPECT_EQ(readImage(0, 1), readReply({0, 3, 1, 22}));
    // Word 2 is bytes 8..11, so the address byte 9 is the third wire byte, 1 by default.
    EXPECT_EQ(readImage(2, 1), readReply({0xFF, 3, 1, 8}));
    EXPECT_EQ(readImage(4, 1), readReply({50, 0, 2, 2}));
    // Words 8 and 9 hold 00 00 FF FF and 80 0C FF FF in memory: low limit 0 at bytes 32..33 and
    // high limit 0x0C80 = 3200 at bytes 36..37, each low byte first.
    EXPECT_EQ(readImage(8, 2), readReply({0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0x0C, 0x80}));
    EXPECT_EQ(readImage(169, 1), readReply({1, 91, 0, 145}));
    // The default image starts out committed.
    EXPECT_EQ(device.committedImage(), device.image());
}

TEST_F(Device, CommitKeepsACopyAndCounts) {
    const Bytes block = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two words written to the start of the window; an acknowledgement without CRC is 6 bytes.
    ASSERT_EQ(writeImage(0, 2, block).size(), 6u);
    EXPECT_NE(device.committedImage(), device.image()); // written, not committed yet
    // Writing 1 to register 58 commits the working image.
    EXPECT_EQ(ask({1, 6, 0, 58, 0, 1}), (Bytes{1, 6, 0, 58, 0, 1}));
    EXPECT_EQ(device.commitCount(), 1);
    EXPECT_EQ(device.committedImage(), device.image());
    // Wire 01 02 03 04 is stored reversed, so byte 0 is 4.
    EXPECT_EQ(device.committedImage()[0], 4);

    ASSERT_EQ(writeImage(0, 1, {9, 9, 9, 9}).size(), 6u);
    // A value of 0 is refused with code 3 and neither counts nor copies.
    EXPECT_EQ(ask({1, 6, 0, 58, 0, 0}), (Bytes{1, 0x86, 3}));
    EXPECT_EQ(device.commitCount(), 1);
    EXPECT_EQ(device.committedImage()[0], 4);
    // A function 16 write of the value 1 commits as well.
    EXPECT_EQ(ask({1, 0x10, 0, 58, 0, 1, 2, 0, 1}), (Bytes{1, 0x10, 0, 58, 0, 1}));
    EXPECT_EQ(device.commitCount(), 2);
    EXPECT_EQ(device.committedImage()[0], 9);
}

// The whole clock as four registers of eight bytes, to register 40 or 42.
Bytes clockWrite(uint8_t reg, const sim::ClockBlock& b) {
    Bytes rq = {1, 0x10, 0, reg, 0, 4, 8};
    rq.insert(rq.end(), b.begin(), b.end());
    return rq;
}

TEST_F(Device, ClockReadsBackWhatWasWritten) {
    const struct {
        const char* what;
        sim::ClockBlock block; // d0 s, d1 ms, d2 h, d3 min, d4 month, d5 day, d6 century, d7 year
    } cases[] = {
        {"2017-01-15 14:37:30", {0x1E, 0, 0x0E, 0x25, 1, 0x0F, 0x14, 0x11}},
        {"2023-12-31 23:59:59", {59, 0, 23, 59, 12, 31, 20, 23}},
        {"2024-02-29 00:00:00", {0, 0, 0, 0, 2, 29, 20, 24}},
        {"2000-03-01 06:05:04", {4, 0, 6, 5, 3, 1, 20, 0}},
        {"2099-12-31 12:00:00", {0, 0, 12, 0, 12, 31, 20, 99}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Registers 40 and 42 each take the whole block, and each reads back the same four
        // registers.
        for (uint8_t reg : {40, 42}) {
            EXPECT_EQ(ask(clockWrite(reg, c.block)), (Bytes{1, 0x10, 0, reg, 0, 4}));
            const Bytes expected = readReply(Bytes(c.block.begin(), c.block.end()));
            EXPECT_EQ(ask({1, 3, 0, 40, 0, 4}), expected);
            EXPECT_EQ(ask({1, 3, 0, 42, 0, 4}), expected);
            EXPECT_EQ(device.clockBlock(), c.block);
        }
    }
}

TEST_F(Device, ClockRunsWithTheHostClock) {
    // The last second of a year, so one more second carries into every field.
    ASSERT_EQ(ask(clockWrite(40, {59, 0, 23, 59, 12, 31, 20, 23})).size(), 6u);
    now += 1s;
    EXPECT_EQ(device.clockBlock(), (sim::ClockBlock{0, 0, 0, 0, 1, 1, 20, 24}));
    // From the first of January, 31 days of January and 29 of February make 60, landing on the
    // first of March at 00:01:30.
    now += 24h * 60 + 90s; // 2024 is a leap year
    EXPECT_EQ(device.clockBlock(), (sim::ClockBlock{30, 0, 0, 1, 3, 1, 20, 24}));
    // Single registers read their word of the same clock.
    EXPECT_EQ(ask({1, 3, 0, 41, 0, 1}), readReply({0, 1}));
    EXPECT_EQ(ask({1, 3, 0, 43, 0, 1}), readReply({20, 24}));
}

TEST_F(Device, ClockRefusesDatesOutsideTheCalendar) {
    const sim::ClockBlock good = {30, 0, 14, 37, 6, 15, 20, 17};
    ASSERT_EQ(ask(clockWrite(40, good)).size(), 6u);
    const struct {
        const char* what;
        sim::ClockBlock block;
    } cases[] = {
        {"month 0", {0, 0, 0, 0, 0, 1, 20, 17}},
        {"month 13", {0, 0, 0, 0, 13, 1, 20, 17}},
        {"day 0", {0, 0, 0, 0, 1, 0, 20, 17}},
        {"29 February 2023", {0, 0, 0, 0, 2, 29, 20, 23}},
        {"31 April", {0, 0, 0, 0, 4, 31, 20, 17}},
        {"hour 24", {0, 0, 24, 0, 1, 1, 20, 17}},
        {"minute 60", {0, 0, 0, 60, 1, 1, 20, 17}},
        {"second 60", {60, 0, 0, 0, 1, 1, 20, 17}},
        {"year 2100", {0, 0, 0, 0, 1, 1, 21, 0}},
        {"year byte 100", {0, 0, 0, 0, 1, 1, 20, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t reg : {40, 42})
            EXPECT_EQ(ask(clockWrite(reg, c.block)), (Bytes{1, 0x90, 3}));
        // Each refusal leaves the clock as the good block set it.
        EXPECT_EQ(device.clockBlock(), good);
    }
    // A single register patches its word of the running clock, under the same rules.
    EXPECT_EQ(ask({1, 6, 0, 41, 9, 15}), (Bytes{1, 6, 0, 41, 9, 15}));
    EXPECT_EQ(device.clockBlock(), (sim::ClockBlock{30, 0, 9, 15, 6, 15, 20, 17}));
    // Register 42 holds month and day, so February 30 is refused.
    EXPECT_EQ(ask({1, 6, 0, 42, 2, 30}), (Bytes{1, 0x86, 3})); // 30 February
    EXPECT_EQ(ask({1, 3, 0, 40, 0, 5}), (Bytes{1, 0x83, 2}));  // the block has 4 registers
}

// No fixture here: the model reads the real clock, so the test compares against the host's local
// time.
TEST(DeviceClock, StartsOnTheHostsLocalTimePlusTheOffset) {
    for (const int offset : {0, 90, -3600}) {
        sim::SimOptions options;
        options.clockOffsetS = offset;
        sim::DeviceModel device(options);
        const sim::ClockBlock b = device.clockBlock();
        std::tm tm{};
        // The year is century · 100 + year, and std::tm counts years from 1900 and months from 0.
        tm.tm_year = b[6] * 100 + b[7] - 1900;
        tm.tm_mon = b[4] - 1;
        tm.tm_mday = b[5];
        tm.tm_hour = b[2];
        tm.tm_min = b[3];
        tm.tm_sec = b[0];
        // -1 lets mktime decide whether daylight saving applies.
        tm.tm_isdst = -1;
        // Five seconds allow for the time between building the model and reading the host clock.
        EXPECT_LE(std::abs(std::difftime(std::mktime(&tm), std::time(nullptr)) - offset), 5.0)
            << offset;
    }
}

// Register 22 takes 0..9999; a refused value must leave the previous password in place.
TEST_F(Device, PasswordTakesFourDigits) {
    const struct {
        uint16_t value;
        bool accepted;
    } cases[] = {{1234, true}, {0, true}, {9999, true}, {10000, false}, {65535, false}};
    // Tracks the last accepted value, which every read must return.
    uint16_t stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Bytes rq = {1, 6, 0, 22, uint8_t(c.value >> 8), uint8_t(c.value)};
        EXPECT_EQ(ask(rq), c.accepted ? rq : (Bytes{1, 0x86, 3}));
        if (c.accepted)
            stored = c.value;
        EXPECT_EQ(ask({1, 3, 0, 22, 0, 1}), readReply({uint8_t(stored >> 8), uint8_t(stored)}));
    }
}

// The same fixture, built with a chosen factory number.
class FactoryNumber : public Device {
protected:
    static sim::SimOptions options() {
        sim::SimOptions o;
        o.factoryNumber = 0x0112D687;
        return o;
    }
    FactoryNumber() : Device(options()) {}
};

TEST_F(FactoryNumber, HighWordFirstThenTwoZeros) {
    // Registers 55 and 56 hold the high and low word of the number, followed by two zero
    // registers.
    EXPECT_EQ(ask({1, 3, 0, 55, 0, 4}), readReply({0x01, 0x12, 0xD6, 0x87, 0, 0, 0, 0}));
    EXPECT_EQ(ask({1, 3, 0, 55, 0, 2}), readReply({0x01, 0x12, 0xD6, 0x87}));
    EXPECT_EQ(ask({1, 3, 0, 56, 0, 1}), readReply({0xD6, 0x87}));
    // Five registers from 55 are refused with code 2.
    EXPECT_EQ(ask({1, 3, 0, 55, 0, 5}), (Bytes{1, 0x83, 2}));
    // Writing the factory number is refused with code 2.
    EXPECT_EQ(ask({1, 6, 0, 55, 0, 1}), (Bytes{1, 0x86, 2}));
}

// The data bytes at 3..6 of a two-register reply, most significant first, as a signed value.
int32_t measured(const Bytes& reply) {
    return int32_t(uint32_t(reply[3]) << 24 | uint32_t(reply[4]) << 16 | uint32_t(reply[5]) << 8 |
                   reply[6]);
}

TEST_F(Device, MeasuredValueWandersInsideTheConfiguredRange) {
    // Sensor type at byte 0, low limit at bytes 32..33 and high limit at bytes 36..37, each low
    // byte first and in tenths: -500 is -50, i.e. -50'000 thousandths.
    auto withRange = [](uint8_t sensor, int low, int high) {
        sim::ImageBytes image = sim::defaultImage({});
        image[0] = sensor;
        image[32] = uint8_t(low);
        image[33] = uint8_t(low >> 8);
        image[36] = uint8_t(high);
        image[37] = uint8_t(high >> 8);
        return image;
    };
    // A blank image reads as all 0xFF.
    sim::ImageBytes unset;
    unset.fill(0xFF);
    const struct {
        const char* what;
        sim::ImageBytes image;
        int32_t low, high; // thousandths
    } cases[] = {
        {"factory 0..320 ohm", sim::defaultImage({}), 0, 320'000},
        {"thermocouple -50..1300", withRange(11, -500, 13000), -50'000, 1'300'000},
        {"volts in hundreds of millivolts", withRange(18, 0, 10), 0, 1'000'000},
        {"low above high", withRange(22, 3200, 0), 0, 100'000},
        {"blank image", unset, 0, 100'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device.setImage(c.image);
        int32_t least = INT32_MAX, most = INT32_MIN, previous = 0;
        // 61 samples, one second apart.
        for (int s = 0; s <= 60; ++s) {
            now = sys_days(2021y / 6 / 1) + seconds(s);
            const Bytes reply = ask({1, 3, 0, 57, 0, 2});
            ASSERT_EQ(reply.size(), 7u);
            const int32_t v = measured(reply);
            EXPECT_GE(v, c.low);
            EXPECT_LE(v, c.high);
            if (s > 0) { // slowly: a tenth of the range per second at most
                // For the factory range of 320'000 thousandths, no step may exceed 32'000.
                EXPECT_LE(std::abs(v - previous), (c.high - c.low) / 10);
            }
            previous = v;
            least = std::min(least, v);
            most = std::max(most, v);
            // Asking again at the same `now` must give the same value.
            EXPECT_EQ(measured(ask({1, 3, 0, 57, 0, 2})), v); // a function of the time
        }
        // Over the minute the value must cover more than half the range, so a constant or barely
        // moving value fails.
        EXPECT_GT(most - least, (c.high - c.low) / 2);
    }
}

TEST_F(Device, PlainRegistersKeepWhatWasWritten) {
    // Registers 14 and 60 store any value as written.
    for (uint8_t reg : {14, 60}) {
        for (uint16_t value : {1, 0, 7, 20000}) {
            SCOPED_TRACE(::testing::Message() << "register " << int(reg) << " value " << value);
            const Bytes rq = {1, 6, 0, reg, uint8_t(value >> 8), uint8_t(value)};
            EXPECT_EQ(ask(rq), rq);
            EXPECT_EQ(ask({1, 3, 0, reg, 0, 1}), readReply({uint8_t(value >> 8), uint8_t(value)}));
        }
    }
}

TEST_F(Device, DeletionCommandCountsAndEmptiesTheArchive) {
    EXPECT_FALSE(device.archiveEmpty());
    // Only the value 1 deletes; 2 is refused with code 3, counted nowhere, and leaves the archive
    // as it was.
    EXPECT_EQ(ask({1, 6, 0, 45, 0, 2}), (Bytes{1, 0x86, 3}));
    EXPECT_EQ(device.archiveDeletions(), 0);
    EXPECT_FALSE(device.archiveEmpty());
    // A second deletion of an already empty archive is still acknowledged and counted.
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(ask({1, 6, 0, 45, 0, 1}), (Bytes{1, 6, 0, 45, 0, 1}));
        EXPECT_EQ(device.archiveDeletions(), n);
        EXPECT_TRUE(device.archiveEmpty());
    }
}

} // namespace
