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

using namespace std::chrono_literals;

namespace {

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

TEST(ScanTiming, CurrentSpeedComesFirst) {
    EXPECT_EQ(scanBaudOrder(5), (std::vector<int>{57600, 2400, 4800, 9600, 19200, 38400, 115200}));
    EXPECT_EQ(scanBaudOrder(0), (std::vector<int>{2400, 4800, 9600, 19200, 38400, 57600, 115200}));
    EXPECT_EQ(scanBaudOrder(-1), scanBaudOrder(0));
}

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

// Simulators on real terminals, scanned through the probe the window and the command line use.
class ScanTest : public ::testing::Test {
protected:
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

    ScanResult scan(const ScanRequest& request) {
        ComPort port;
        PortProbe probe(port);
        ScanProgress progress;
        progress.trying = [this](const ScanPort& p, int baud) {
            tried << QStringLiteral("%1@%2").arg(p.number).arg(baud);
        };
        progress.log = [this](const QString& text) { log << text; };
        return scanInstruments(
            request,
            [&probe](const QString& d, int b, uint8_t a, bool n) { return probe(d, b, a, n); },
            progress, stop);
    }

    std::vector<std::unique_ptr<sim::Simulator>> sims;
    QStringList tried, log;
    std::atomic<bool> stop{false};
};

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
