// Finding instruments: the per-try wait, the order of speeds, address lists, the scan over
// real terminals and the advice given for a port that does not open.
#include "InstrumentScan.h"
#include "PortAdvice.h"
#include "Rgcom.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <ostream>

using namespace std::chrono_literals;

namespace {

// Every speed's wait must cover at least the wire time of a 41-byte exchange, rounded up to whole
// milliseconds, plus ScanMargin. Waits must fall strictly along BaudTable, which puts its speeds
// in rising order. The starting value of 8000 ms only bounds the first entry.
TEST(ScanTiming, EachTryWaitsForAReplyAtItsSpeedNotTheReadTimeout) {
    // An identification exchange is 41 bytes on the wire.
    std::chrono::milliseconds previous = 8000ms;
    for (const int baud : BaudTable) {
        const auto wait = scanTryWait(baud);
        EXPECT_GE(wait,
                  std::chrono::ceil<std::chrono::milliseconds>(wireTime(41, baud)) + ScanMargin)
            << baud;
        EXPECT_LT(wait, previous) << baud; // faster lines wait less
        previous = wait;
    }
    EXPECT_LT(scanTryWait(2400), 300ms);
    EXPECT_LT(scanTryWait(115200), 50ms);
}

// The argument is an index into BaudTable. Index 5 (57600) moves that speed to the front and the
// rest keep their rising order. Index 0 already leads with 2400, so the table comes back
// unchanged, and -1 gives the same plain order.
TEST(ScanTiming, CurrentSpeedComesFirst) {
    EXPECT_EQ(scanBaudOrder(5), (std::vector<int>{57600, 2400, 4800, 9600, 19200, 38400, 115200}));
    EXPECT_EQ(scanBaudOrder(0), (std::vector<int>{2400, 4800, 9600, 19200, 38400, 57600, 115200}));
    EXPECT_EQ(scanBaudOrder(-1), scanBaudOrder(0));
}

// Items are single numbers or ranges, joined by commas, with a space allowed after a comma. The
// result is sorted and free of duplicates: "1-3,2, 9" gives 1, 2, 3, 9. Values above 255, reversed
// or open ranges, double dashes and empty items are all rejected.
TEST(ScanAddresses, Lists) {
    const struct {
        const char* text;
        std::vector<uint8_t> want;
    } good[] = {
        {"5", {5}},
        {"17,1,5", {1, 5, 17}},
        {"1-3,2, 9", {1, 2, 3, 9}},
        {"0-0", {0}},
        {"250-255", {250, 251, 252, 253, 254, 255}},
    };
    for (const auto& c : good) {
        const auto got = parseAddressList(QString::fromLatin1(c.text));
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, c.want) << c.text;
    }
    EXPECT_EQ(parseAddressList("1-247")->size(), 247u);
    for (const char* bad : {"", "a", "1-", "-1", "5-1", "0-256", "1-2-3", "1,,2", "300"})
        EXPECT_FALSE(parseAddressList(QString::fromLatin1(bad))) << bad;
}

// The plan of a scan over a line that answers at given addresses and one speed: the order of
// tries, the shrinking total and the time left that a bar and its estimate are drawn from.
struct Try {
    // One probe as the fake records it: the port number, the address and the speed.
    int port, address, baud;
    bool operator==(const Try&) const = default;
};
// gtest calls this to print a Try in failure messages, for example "1:2@9600".
void PrintTo(const Try& t, std::ostream* os) {
    *os << t.port << ":" << t.address << "@" << t.baud;
}

// In "speed drop", port 1's first answer at address 2 (9600) fixes that port's speed, so address 3
// is tried once, and silent port 2 takes all 9 tries: 15 in total. "all speeds" keeps all 18
// tries. "first only" ends at the first answer after 5 tries.
TEST(ScanPlan, OneAnswerFixesThePortsSpeedUnlessEverySpeedIsAsked) {
    const std::vector<int> bauds = {2400, 9600, 115200};
    const struct {
        const char* name;
        bool allSpeeds, stopAtFirst;
        std::vector<Try> want;
        int found;
    } cases[] = {
        // Port 1 answers at 9600 at addresses 2 and 3; port 2 is silent.
        {"speed drop",
         false,
         false,
         {{1, 1, 2400},
          {1, 1, 9600},
          {1, 1, 115200},
          {1, 2, 2400},
          {1, 2, 9600},
          {1, 3, 9600},
          {2, 1, 2400},
          {2, 1, 9600},
          {2, 1, 115200},
          {2, 2, 2400},
          {2, 2, 9600},
          {2, 2, 115200},
          {2, 3, 2400},
          {2, 3, 9600},
          {2, 3, 115200}},
         2},
        {"all speeds",
         true,
         false,
         {{1, 1, 2400},
          {1, 1, 9600},
          {1, 1, 115200},
          {1, 2, 2400},
          {1, 2, 9600},
          {1, 2, 115200},
          {1, 3, 2400},
          {1, 3, 9600},
          {1, 3, 115200},
          {2, 1, 2400},
          {2, 1, 9600},
          {2, 1, 115200},
          {2, 2, 2400},
          {2, 2, 9600},
          {2, 2, 115200},
          {2, 3, 2400},
          {2, 3, 9600},
          {2, 3, 115200}},
         2},
        {"first only",
         false,
         true,
         {{1, 1, 2400}, {1, 1, 9600}, {1, 1, 115200}, {1, 2, 2400}, {1, 2, 9600}},
         1},
    };
    for (const auto& c : cases) {
        ScanRequest r;
        // Two ports by three addresses by three speeds gives the 18 planned tries that
        // steps[0].total must show.
        r.ports = {{1, "a"}, {2, "b"}};
        r.bauds = bauds;
        r.addresses = {1, 2, 3};
        r.allSpeeds = c.allSpeeds;
        r.stopAtFirst = c.stopAtFirst;
        std::vector<Try> made;
        std::vector<ScanStep> steps;
        ScanProgress progress;
        progress.trying = [&steps](const ScanStep& s) { steps.push_back(s); };
        const std::atomic<bool> stop{false};
        const ScanResult result = scanInstruments(
            r,
            [&made](const QString& device, int baud, uint8_t address, bool) {
                const int port = device == "a" ? 1 : 2;
                made.push_back({port, address, baud});
                ProbeResult p;
                if (port == 1 && address >= 2 && baud == 9600)
                    p.outcome = ProbeResult::Answered;
                return p;
            },
            progress, stop);
        ASSERT_EQ(made, c.want) << c.name;
        EXPECT_EQ(static_cast<int>(result.found.size()), c.found) << c.name;
        EXPECT_EQ(result.tries, static_cast<int>(made.size())) << c.name;
        ASSERT_EQ(steps.size(), made.size()) << c.name;
        EXPECT_EQ(steps[0].total, 18) << c.name;
        const auto wait = scanTryWait(2400) + scanTryWait(9600) + scanTryWait(115200);
        // Before anything has answered, each of the 6 port-address pairs expects one try per
        // speed, so the time left is 6 times the sum of the three waits.
        EXPECT_EQ(steps[0].left, 6 * wait) << c.name;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].index, static_cast<int>(i)) << c.name;
            EXPECT_EQ(steps[i].baud, made[i].baud) << c.name << " " << i;
            EXPECT_EQ(steps[i].address, made[i].address) << c.name << " " << i;
            if (i > 0) {
                // A find can only drop tries from the plan, so the total never grows.
                EXPECT_LE(steps[i].total, steps[i - 1].total) << c.name << " " << i;
            }
        }
        // A scan that stops at its first find leaves planned tries unmade, so its total stays
        // above the tries actually made.
        if (c.stopAtFirst)
            continue;
        // Once the plan stops changing (from the last find on), it tells the truth: the total
        // is the tries made, and the time left is the waits of the tries still to come.
        EXPECT_EQ(steps.back().total, result.tries) << c.name;
        std::chrono::milliseconds rest{0};
        // This walks back from the last step. Each step's time left includes its own wait plus the
        // waits of every later step. The check stops at index 6, the first step after the last
        // find in "speed drop" (index 5).
        for (size_t i = steps.size(); i-- > 6;) {
            rest += scanTryWait(steps[i].baud);
            EXPECT_EQ(steps[i].left, rest) << c.name << " " << i;
        }
    }
}

// Simulators on real terminals, scanned through the probe the window and the command line use.
class ScanTest : public ::testing::Test {
protected:
    // Starts a simulator and optionally sets a fault plan with silentFrom 1, which gives the
    // silent port these tests use. The unique_ptr keeps the returned reference valid as sims
    // grows.
    sim::Simulator& add(sim::SimOptions o = {}, bool silent = false) {
        sims.push_back(std::make_unique<sim::Simulator>(o));
        EXPECT_TRUE(sims.back()->start());
        if (silent) {
            sim::FaultPlan plan;
            plan.silentFrom = 1;
            sims.back()->setFaults(plan);
        }
        return *sims.back();
    }
    QString path(size_t i) const { return QString::fromStdString(sims[i]->devicePath()); }

    // One ComPort serves every try through PortProbe. Each try is recorded in tried as
    // "port@baud", and each log message is appended to log. The stop member lets a test stop the
    // scan before it begins.
    ScanResult scan(const ScanRequest& request) {
        ComPort port;
        PortProbe probe(port);
        ScanProgress progress;
        progress.trying = [this](const ScanStep& step) {
            tried << QStringLiteral("%1@%2").arg(step.port.number).arg(step.baud);
        };
        progress.log = [this](const QString& text) { log << text; };
        return scanInstruments(
            request,
            [&probe](const QString& d, int b, uint8_t a, bool n) { return probe(d, b, a, n); },
            progress, stop);
    }

    std::vector<std::unique_ptr<sim::Simulator>> sims;
    // tried holds one entry per try in scan order; log holds the messages the scan reports.
    QStringList tried, log;
    std::atomic<bool> stop{false};
};

// With scanBaudOrder(3), 19200 is tried first. The missing port costs one try and one log line,
// silent port 2 is asked at all 7 speeds, and port 3 answers on the very last try. The default
// simulator reports generation 5 and factory number 1234567.
TEST_F(ScanTest, FindsTheInstrumentOnTheThirdPortAtItsSpeedAndSkipsAMissingPort) {
    add({}, true);
    sim::SimOptions at57600;
    at57600.lineBaud = 57600;
    add(at57600);
    ScanRequest r;
    r.ports = {{1, "/nonexistent/ttyUSB9"}, {2, path(0)}, {3, path(1)}};
    r.bauds = scanBaudOrder(3);
    r.addresses = {1};
    const ScanResult result = scan(r);
    ASSERT_EQ(result.found.size(), 1u);
    const ScanFound& f = result.found[0];
    EXPECT_EQ(f.port.number, 3);
    EXPECT_EQ(f.baud, 57600);
    EXPECT_EQ(sims[1]->lineSpeed(), 57600); // the terminal really was set to that speed
    EXPECT_EQ(f.generation, 5);
    EXPECT_EQ(f.factoryNumber, 1234567u);
    // The missing port is tried once, its speeds not at all; the silent one at every speed.
    EXPECT_EQ(tried.mid(0, 3), (QStringList{"1@19200", "2@19200", "2@2400"}));
    EXPECT_EQ(tried.filter(QRegularExpression("^2@")).size(), 7);
    EXPECT_EQ(tried.last(), "3@57600");
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("Com1: ")) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(QString::fromUtf8("адаптер отключен"))) << log[0].toStdString();
}

// The simulator answers at address 1 and also at bus addresses 5 and 17. Since stopAtFirst is off,
// all 20 addresses are tried, and the three finds come back in address order. foundText pads the
// factory number to 7 digits.
TEST_F(ScanTest, BusScanListsEveryAddressWithItsFactoryNumber) {
    sim::SimOptions bus;
    bus.address = 1;
    bus.busAddresses = {5, 17};
    bus.factoryNumber = 700;
    bus.busFactoryNumbers = {705, 717};
    add(bus);
    ScanRequest r;
    r.ports = {{0, path(0)}};
    r.bauds = {115200};
    r.addresses = *parseAddressList("1-20");
    r.stopAtFirst = false;
    const ScanResult result = scan(r);
    ASSERT_EQ(result.found.size(), 3u);
    const std::pair<int, uint32_t> want[] = {{1, 700}, {5, 705}, {17, 717}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result.found[i].address, want[i].first);
        EXPECT_EQ(result.found[i].factoryNumber, want[i].second);
    }
    EXPECT_EQ(result.tries, 20);
    EXPECT_TRUE(foundText(result.found[1])
                    .endsWith(QString::fromUtf8(" 115200 адрес 5 v.01.91.0145 зав.номер 0000705")))
        << foundText(result.found[1]).toStdString();
}

// In the default order, 9600 is the third speed, so address 5 takes 3 tries. Once it answers,
// addresses 17, 200 and 247 are each tried at 9600 only. Address 247 has no simulator behind it
// and stays silent.
TEST_F(ScanTest, BusAt9600IsScannedAtThatSpeedOnceOneAnswered) {
    sim::SimOptions bus;
    bus.address = 5;
    bus.busAddresses = {17, 200};
    bus.lineBaud = 9600;
    add(bus);
    ScanRequest r;
    r.ports = {{0, path(0)}};
    r.bauds = scanBaudOrder(-1);
    r.addresses = {5, 17, 200, 247};
    r.stopAtFirst = false;
    const ScanResult result = scan(r);
    ASSERT_EQ(result.found.size(), 3u);
    for (const ScanFound& f : result.found)
        EXPECT_EQ(f.baud, 9600);
    // Address 5 up to its answer at the third speed, the others at 9600 only.
    EXPECT_EQ(result.tries, 3 + 3);
    EXPECT_EQ(tried.mid(2), (QStringList{"0@9600", "0@9600", "0@9600", "0@9600"}));
}

// Because stop is already set, the scan reports that it stopped, makes no try and finds nothing.
TEST_F(ScanTest, StopEndsTheScanBeforeItsNextTry) {
    add({}, true);
    ScanRequest r;
    r.ports = {{1, path(0)}};
    r.bauds = scanBaudOrder(3);
    r.addresses = {1};
    stop = true;
    const ScanResult result = scan(r);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.tries, 0);
    EXPECT_TRUE(result.found.empty());
}

// Each errno maps to its own advice, and every text names the device. EACCES points to the dialout
// group, EPERM to logging in again and EBUSY to another program holding the port. ENOENT, ENODEV
// and EIO all mean an unplugged adapter. When a PortHolder is given, its name and pid appear in
// the text.
TEST(PortAdvice, SaysWhatHelps) {
    const struct {
        int error;
        const char* phrase;
    } cases[] = {
        {EACCES, "группу dialout"},         {EPERM, "войдите в систему заново"},
        {EBUSY, "занят другой программой"}, {ENOENT, "адаптер отключен"},
        {ENODEV, "адаптер отключен"},       {EIO, "адаптер отключен"},
        {EINVAL, "/dev/ttyUSB0 не открыт"},
    };
    for (const auto& c : cases) {
        const QString text = portOpenAdvice("/dev/ttyUSB0", c.error);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.phrase)))
            << c.error << " " << text.toStdString();
        EXPECT_TRUE(text.contains("/dev/ttyUSB0"));
    }
    const QString named = portOpenAdvice("/dev/ttyUSB0", EBUSY, PortHolder{4242, "minicom"});
    EXPECT_TRUE(named.contains("minicom")) << named.toStdString();
    EXPECT_TRUE(named.contains("4242"));
}

TEST(PortAdvice, NamesTheProgramThatHoldsThePort) {
    sim::Simulator s;
    ASSERT_TRUE(s.start());
    const QString device = QString::fromStdString(s.devicePath());
    // This process holds the terminal too (the simulator's end), but is never named.
    EXPECT_FALSE(findPortHolder(device));
    QProcess holder;
    // Taking stdin from the device gives the sleep child an open descriptor on it, which makes it
    // a holder.
    holder.setStandardInputFile(device);
    holder.start("sleep", {"30"});
    ASSERT_TRUE(holder.waitForStarted());
    const auto found = findPortHolder(device);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, holder.processId());
    EXPECT_EQ(found->name, "sleep");
    holder.kill();
    holder.waitForFinished();
    EXPECT_FALSE(findPortHolder("/nonexistent/ttyUSB9"));
}

// A port that cannot be opened says so once and costs one try, however many addresses the
// scan asks for on it; the next port is still scanned.
TEST_F(ScanTest, APortThatCannotBeOpenedIsTriedOncePerScan) {
    ScanRequest r;
    r.ports = {{1, "/nonexistent/ttyUSB8"}, {2, "/nonexistent/ttyUSB9"}};
    r.bauds = scanBaudOrder(3);
    r.addresses = *parseAddressList("1-20");
    const ScanResult result = scan(r);
    EXPECT_TRUE(result.found.empty());
    EXPECT_EQ(result.tries, 2);
    EXPECT_EQ(tried, (QStringList{"1@19200", "2@19200"}));
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith("Com1: ")) << log[0].toStdString();
    EXPECT_TRUE(log[1].startsWith("Com2: ")) << log[1].toStdString();
}

} // namespace
