// The serial port over a real pseudo-terminal: what a read accepts and when it gives up.
#include "PtyPeer.h"
#include "Rgcom.h"
#include "Rgmbus.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <termios.h>

using namespace std::chrono_literals;

namespace {

class SerialPort : public ::testing::Test {
protected:
    void SetUp() override {
        port.setTimeouts({40ms, 400ms, 500ms});
        ASSERT_TRUE(port.openAndInit(peer.path(), 19200));
    }
    // Sends a request and reads `asked` bytes with or without the length rule.
    int exchange(const std::vector<uint8_t>& reply, int asked, bool knowLength, int splitAt = -1,
                 int pauseMs = 0) {
        peer.answerOnce(reply, splitAt, pauseMs);
        const std::vector<uint8_t> request = withCrc({1, 3, 0, 10, 0, 2});
        port.ComWrite(int(request.size()), request.data());
        const int got = port.ComRead(asked, port.replyBuffer,
                                     knowLength ? modbusReplyLength : nullptr, request.data());
        peer.request();
        return got;
    }

    PtyPeer peer;
    ComPort port;
};

TEST_F(SerialPort, AcceptsOnlyRepliesWhoseCrcChecks) {
    const std::vector<uint8_t> good = withCrc({1, 3, 4, 0x12, 0x34, 0x56, 0x78});
    std::vector<uint8_t> swapped = good;
    std::swap(swapped[7], swapped[8]);
    std::vector<uint8_t> highWrong = good;
    highWrong[8] ^= 0x40;
    std::vector<uint8_t> flipped = good;
    flipped[4] ^= 0x01;
    const struct {
        const char* name;
        std::vector<uint8_t> reply;
        int asked;
        bool knowLength;
        int accepted;
    } cases[] = {
        {"complete", good, 9, false, 9},
        {"complete, length known", good, 9, true, 9},
        {"crc bytes swapped", swapped, 9, false, 0},
        {"crc high byte alone wrong", highWrong, 9, false, 0},
        {"crc high byte alone wrong, length known", highWrong, 9, true, 0},
        {"data bit flipped", flipped, 9, true, 0},
        {"shorter than asked, crc right", good, 11, false, 9},
        {"single byte", {0x01}, 9, false, 0},
        {"nothing", {}, 9, true, 0},
        {"exception reply to a long read", withCrc({1, 0x83, 2}), 133, true, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exchange(c.reply, c.asked, c.knowLength), c.accepted) << c.name;
}

// The pauses are far from the gap on either side, so a loaded machine that wakes a thread late
// cannot move a pause across it.
TEST_F(SerialPort, ReplyInTwoPiecesWithinTheGapIsOneReply) {
    port.setTimeouts({3000ms, 6000ms, 500ms}); // the known length ends the read at once
    const std::vector<uint8_t> good = withCrc({1, 3, 4, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(exchange(good, 9, true, 4, 10), 9);
    EXPECT_EQ(port.replyBuffer[3], 0x12);
    EXPECT_EQ(port.replyBuffer[6], 0x78);
}

TEST_F(SerialPort, PauseLongerThanTheGapCutsTheReply) {
    port.setTimeouts({20ms, 6000ms, 500ms});
    const std::vector<uint8_t> good = withCrc({1, 3, 4, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(exchange(good, 9, false, 4, 600), 0);
}

TEST_F(SerialPort, ReplyBufferIsClearedBeforeEveryRead) {
    port.replyBuffer[100] = 0xAA;
    exchange({}, 9, true);
    EXPECT_EQ(port.replyBuffer[100], 0);
}

TEST_F(SerialPort, StaleBytesBeforeARequestAreNotTakenAsItsReply) {
    // A late answer to an earlier request is still on the line.
    peer.sendStray(withCrc({1, 3, 2, 0xDE, 0xAD}));
    const std::vector<uint8_t> good = withCrc({1, 3, 4, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(exchange(good, 9, true), 9);
    EXPECT_EQ(port.replyBuffer[3], 0x12);
}

TEST_F(SerialPort, EveryWriteRunsTheAfterWriteHook) {
    int restarts = 0;
    port.afterWrite = [&restarts] { ++restarts; };
    exchange({}, 9, true);
    exchange({}, 9, true);
    EXPECT_EQ(restarts, 2);
}

TEST(SerialPortClosed, ReadAndWriteYieldNothing) {
    ComPort port;
    uint8_t frame[8] = {1, 3, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(port.ComWrite(8, frame), 0);
    EXPECT_EQ(port.ComRead(7, port.replyBuffer), 0);
}

TEST(SerialPortOpen, FailureReportsPortAndReason) {
    ComPort port;
    port.setPorts({{4, "/nonexistent/ttyTars"}});
    QStringList status, log;
    int beeps = 0;
    port.showStatus = [&status](const QString& s) { status << s; };
    port.messageLog = [&log](const QString& s) { log << s; };
    port.beep = [&beeps] { ++beeps; };
    port.CurrentPort = 4;
    EXPECT_FALSE(port.ComInit());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(status, QStringList{QString::fromUtf8("Ошибка инициализации Com4")});
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains("/nonexistent/ttyTars")) << log[0].toStdString();
    // A missing device is an unplugged adapter, and the log says what to do about it.
    EXPECT_TRUE(log[0].contains(QString::fromUtf8("адаптер отключен"))) << log[0].toStdString();
    EXPECT_EQ(beeps, 1);

    port.CurrentPort = 5; // a number with no device behind it opens nothing
    EXPECT_FALSE(port.ComInit());
}

TEST(SerialPortOpen, EnumerateListsOnlyPortsThatOpen) {
    PtyPeer peer;
    qputenv("TARS45_PORTS", (peer.path() + ":/nonexistent/ttyTars").toLocal8Bit());
    ComPort port;
    const std::vector<PortEntry> found = port.ComEnumerate();
    qunsetenv("TARS45_PORTS");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().device, peer.path());
    for (const PortEntry& entry : found)
        EXPECT_NE(entry.device, "/nonexistent/ttyTars");
    EXPECT_FALSE(port.isOpen());
    // The probe leaves the terminal shareable for the real open that follows.
    EXPECT_TRUE(port.ComOpen(found.back().number));
}

// A pseudo-terminal keeps 8 bits and drops parity whatever it is given, so the settings are
// checked as built, starting from a terminal left in a cooked 7O2 state with flow control.
TEST(SerialLineSettings, Are8E1RawAtEveryBaud) {
    const struct {
        int baud;
        speed_t speed;
    } rates[] = {{2400, B2400},   {4800, B4800},   {9600, B9600},    {19200, B19200},
                 {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto& r : rates) {
        struct termios tio = {};
        tio.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
        tio.c_iflag = INPCK | ISTRIP | IXON | IXOFF | IXANY | ICRNL | IGNPAR | PARMRK | BRKINT;
        tio.c_oflag = OPOST | ONLCR;
        tio.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 5;
        instrumentLineSettings(tio, r.baud);
        SCOPED_TRACE(r.baud);
        EXPECT_EQ(::cfgetospeed(&tio), r.speed);
        EXPECT_EQ(::cfgetispeed(&tio), r.speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_TRUE(tio.c_cflag & PARENB);
        EXPECT_FALSE(tio.c_cflag & PARODD);
        EXPECT_FALSE(tio.c_cflag & CSTOPB);
        EXPECT_FALSE(tio.c_cflag & CRTSCTS);
        EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(tio.c_iflag & (INPCK | ISTRIP | IXON | IXOFF | IXANY | ICRNL | IGNPAR | PARMRK),
                  tcflag_t(0));
        EXPECT_FALSE(tio.c_oflag & OPOST);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST(SerialPortOpen, LineSettingsAre8E1AtTheSelectedBaud) {
    PtyPeer peer;
    ComPort port;
    port.setPorts({{1, peer.path()}});
    port.setBaudIndex(6);
    ASSERT_TRUE(port.ComOpen(1));
    struct termios tio; // the settings belong to the terminal, seen from any descriptor
    ASSERT_EQ(::tcgetattr(peer.slaveFd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), speed_t(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // A pseudo-terminal drops the parity bit it is given; odd parity must never be asked for.
    EXPECT_FALSE(tio.c_cflag & PARODD);
    EXPECT_FALSE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | INPCK));
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
}

// RS-485 adapters take the line's direction from RTS: it must be up only while a frame is on
// the wire. The line calls are replaced by a recorder that plays a device of each kind.
TEST(SerialDirection, RtsFollowsTransmissionAsTheDeviceAllows) {
    const struct {
        const char* name;
        bool rs485, modemLines;
        QStringList atOpen, perFrame;
    } cases[] = {
        {"kernel RS-485 mode", true, true, {"rs485"}, {}},
        {"RTS by hand", false, true, {"rts 0"}, {"rts 1", "drain", "rts 0"}},
        {"pseudo-terminal", false, false, {"rts 1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPeer peer;
        ComPort port;
        QStringList events;
        port.lineControl.enableRs485 = [&](int) {
            if (c.rs485)
                events << "rs485";
            return c.rs485;
        };
        port.lineControl.hasModemLines = [&](int) { return c.modemLines; };
        port.lineControl.setRts = [&](int, bool on) { events << (on ? "rts 1" : "rts 0"); };
        port.lineControl.drain = [&](int fd) {
            ::tcdrain(fd);
            events << "drain";
        };
        ASSERT_TRUE(port.openAndInit(peer.path(), 115200));
        EXPECT_EQ(events, c.atOpen);
        for (int frame = 0; frame < 2; ++frame) {
            events.clear();
            const std::vector<uint8_t> request = withCrc({1, 3, 0, 10, 0, 2});
            peer.answerOnce({});
            EXPECT_EQ(port.ComWrite(int(request.size()), request.data()), int(request.size()));
            EXPECT_EQ(events, c.perFrame);
            EXPECT_EQ(peer.request(), request);
        }
    }
}

TEST(SerialDirection, SystemCallsFailQuietlyOnAPseudoTerminal) {
    PtyPeer peer;
    ComPort port;
    ASSERT_TRUE(port.openAndInit(peer.path(), 115200));
    const std::vector<uint8_t> request = withCrc({1, 3, 0, 10, 0, 2});
    peer.answerOnce(withCrc({1, 3, 4, 0, 1, 0, 2}));
    ASSERT_EQ(port.ComWrite(int(request.size()), request.data()), int(request.size()));
    EXPECT_EQ(port.ComRead(9, port.replyBuffer, modbusReplyLength, request.data()), 9);
    EXPECT_EQ(peer.request(), request);
}

} // namespace
