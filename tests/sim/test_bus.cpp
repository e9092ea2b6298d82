// Several simulated instruments on one line, and an instrument that hears only its own speed.
#include "CommandLine.h"
#include "SimTestUtil.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using simtest::Bytes;
using simtest::withCrc;

namespace {

// Factory number (registers 55-56) of `address`, or nothing when no reply came.
std::optional<uint32_t> factoryNumber(int fd, uint8_t address) {
    // The request reads two registers from 55. A full reply is 9 bytes: address, function, byte
    // count, four data bytes and the CRC.
    const Bytes reply =
        simtest::exchange(fd, withCrc({address, 0x03, 0x00, 55, 0x00, 0x02}), 9, 300);
    // A short reply, a damaged one or one carrying another address counts as no answer. So an
    // address that nobody serves gives nullopt, not a frame from another member.
    if (reply.size() != 9 || !sim::crcOk(reply) || reply[0] != address)
        return std::nullopt;
    // The four data bytes come most significant first. For example, 00 12 D6 87 gives 1234567.
    return uint32_t(reply[3]) << 24 | uint32_t(reply[4]) << 16 | uint32_t(reply[5]) << 8 | reply[6];
}

TEST(Bus, EveryAddressAnswersAsItsOwnInstrumentAndOthersAreIgnored) {
    sim::SimOptions o;
    o.address = 1;
    o.busAddresses = {5, 17};
    o.factoryNumber = 1000001;
    o.busFactoryNumbers = {1000005}; // 17 gets none: the first's number plus its position
    sim::Simulator s(o);
    ASSERT_TRUE(s.start());
    const int fd = simtest::openRaw(s.devicePath());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(factoryNumber(fd, 1), 1000001u);
    EXPECT_EQ(factoryNumber(fd, 5), 1000005u);
    // Address 17 has no listed number, so it takes the first number plus its position among the
    // bus addresses: 1000001 + 2 = 1000003.
    EXPECT_EQ(factoryNumber(fd, 17), 1000003u);
    // Neighbours of each served address must stay silent.
    for (const uint8_t nobody : {2, 6, 18, 247})
        EXPECT_FALSE(factoryNumber(fd, nobody)) << int(nobody);

    // Each has its own configuration: a block write to 5's image leaves 1's alone.
    const Bytes before1 = simtest::exchange(fd, withCrc({1, 0x03, 0x00, 204, 0x00, 0x08}), 37, 300);
    // This register area takes four bytes per register: eight registers give 3 + 32 + 2 = 37
    // bytes.
    ASSERT_EQ(before1.size(), 37u);
    // The write covers one register at 204, with a byte count of 4 and four data bytes.
    Bytes write = {5, 0x10, 0x00, 204, 0x00, 0x01, 0x04, 0xAA, 0xBB, 0xCC, 0xDD};
    // A write reply echoes the address, function, start and quantity, plus the CRC: 8 bytes.
    ASSERT_EQ(simtest::exchange(fd, withCrc(write), 8, 300).size(), 8u);
    const Bytes after5 = simtest::exchange(fd, withCrc({5, 0x03, 0x00, 204, 0x00, 0x01}), 9, 300);
    ASSERT_EQ(after5.size(), 9u);
    EXPECT_EQ(Bytes(after5.begin() + 3, after5.begin() + 7), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
    // Instrument 1's eight registers are unchanged, byte for byte, so the write reached only 5's
    // image.
    EXPECT_EQ(simtest::exchange(fd, withCrc({1, 0x03, 0x00, 204, 0x00, 0x08}), 37, 300), before1);
    // The image carries the member's own address (byte 9).
    const Bytes image17 =
        simtest::exchange(fd, withCrc({17, 0x03, 0x00, 204, 0x00, 0x04}), 21, 300);
    const Bytes image1 = simtest::exchange(fd, withCrc({1, 0x03, 0x00, 204, 0x00, 0x04}), 21, 300);
    ASSERT_EQ(image17.size(), 21u);
    ASSERT_EQ(image1.size(), 21u);
    EXPECT_NE(image17, image1);
    ::close(fd);
}

// Each instrument on the line keeps where its own continued read stopped and records on its own.
TEST(Bus, EachInstrumentKeepsItsOwnContinueMarkAndRecords) {
    sim::SimOptions o;
    o.address = 1;
    o.busAddresses = {5, 17};
    o.archivePackets = 3;
    // Recording one sample per second lets the later sleep add a known number of samples.
    o.recordPeriod = 1;
    sim::Simulator s(o);
    ASSERT_TRUE(s.start());
    const int fd = simtest::openRaw(s.devicePath());
    ASSERT_GE(fd, 0);
    // Reads to the end packet; the samples sent.
    const auto continued = [&](uint8_t address) {
        size_t samples = 0;
        // Sub-type 18 is the continued read, so each call starts where that address's last one
        // stopped.
        Bytes reply = simtest::exchange(fd, withCrc({address, 0x41, 18}), 200, 300);
        // The loop stops at the end packet (sub-type 7), at a reply too short to hold a sample, or
        // after 100 replies.
        for (int guard = 0; guard < 100 && reply.size() >= 6 && reply[2] != 7; ++guard) {
            // An opener's word count includes its 8 header words. An opener with 64 words carries
            // 56 samples; continuation packets hold only samples.
            samples += reply[3] - (reply[2] == 2 ? 8 : 0);
            reply = simtest::exchange(fd, withCrc({address, 0x41, 3}), 200, 300);
        }
        return samples;
    };
    const size_t all5 = continued(5);
    EXPECT_GT(all5, 0u);
    // Only what one-second recording added during the first read can appear, at most 2 samples.
    EXPECT_LE(continued(5), 2u) << "only what was recorded since";
    // 17 has not been read yet, so its first continued read must still deliver a large share
    // rather than only what came lately.
    EXPECT_GE(continued(17), all5 / 2) << "17's mark did not move with 5's";
    // At one sample per second, 2.1 s adds 2 or 3 samples, depending on where the period
    // boundaries fall.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const size_t recorded = continued(5);
    EXPECT_GE(recorded, 2u);
    EXPECT_LE(recorded, 3u);
    ::close(fd);
}

TEST(Bus, OneAddressBehavesAsBefore) {
    sim::Simulator s; // address 1, which also answers 0
    ASSERT_TRUE(s.start());
    const int fd = simtest::openRaw(s.devicePath());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(factoryNumber(fd, 1), 1234567u);
    // The request goes to address 0 and is answered like one to address 1.
    const Bytes reply = simtest::exchange(fd, withCrc({0, 0x03, 0x00, 55, 0x00, 0x02}), 9, 300);
    ASSERT_EQ(reply.size(), 9u);
    EXPECT_EQ(reply[0], 1); // answers with its own address
    EXPECT_FALSE(factoryNumber(fd, 2));
    ::close(fd);
}

TEST(Bus, ConfiguredSpeedIsTheOnlyOneHeard) {
    sim::SimOptions o;
    o.lineBaud = 57600;
    sim::Simulator s(o);
    ASSERT_TRUE(s.start());
    const int fd = simtest::openRaw(s.devicePath());
    ASSERT_GE(fd, 0);
    // The test side switches the pty's speed; only the configured 57600 gets a reply.
    for (const auto& [speed, baud, answers] :
         {std::tuple{B19200, 19200, false}, {B115200, 115200, false}, {B57600, 57600, true}}) {
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        ::tcsetattr(fd, TCSANOW, &t);
        EXPECT_EQ(s.lineSpeed(), baud);
        EXPECT_EQ(factoryNumber(fd, 1).has_value(), answers) << baud;
    }
    ::close(fd);
}

TEST(Bus, CommandLineLists) {
    const char* argv[] = {"tars45-sim", "--address", "1,5,17", "--factory-number",
                          "11,55,177",  "--baud",    "57600",  "--record-period",
                          "5"};
    sim::CommandLine cl;
    std::string error;
    ASSERT_TRUE(sim::parseCommandLine(std::size(argv), argv, cl, error)) << error;
    EXPECT_EQ(cl.options.address, 1);
    // The first address and number fill the single fields, and the rest go to the bus lists.
    EXPECT_EQ(cl.options.busAddresses, (std::vector<uint8_t>{5, 17}));
    EXPECT_EQ(cl.options.factoryNumber, 11u);
    EXPECT_EQ(cl.options.busFactoryNumbers, (std::vector<uint32_t>{55, 177}));
    EXPECT_EQ(cl.options.lineBaud, 57600);
    EXPECT_EQ(cl.options.recordPeriod, 5);

    const std::vector<std::vector<const char*>> bad = {
        {"--address", "1,5,5"}, {"--address", "1,,5"},       {"--address", "1,256"},
        {"--address", "1,"},    {"--factory-number", "1,2"}, // more numbers than addresses
        {"--baud", "0"},        {"--record-period", "0"},    {"--record-period", "61"},
    };
    for (const auto& args : bad) {
        // Each bad argument list is prefixed with the program name in argv[0], so the parser sees
        // only that fault.
        std::vector<const char*> v = {"tars45-sim"};
        v.insert(v.end(), args.begin(), args.end());
        sim::CommandLine c;
        EXPECT_FALSE(sim::parseCommandLine(int(v.size()), v.data(), c, error))
            << ::testing::PrintToString(args);
    }
}

} // namespace
