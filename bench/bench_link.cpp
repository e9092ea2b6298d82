// Measures fixed exchange sequences against the simulated instrument with wire pacing and
// compares them with the time the bytes alone need on the line. Each sequence runs several
// times and the median run is reported.
#include "InstrumentScan.h"
#include "Rg45p.h"
#include "Rgcom.h"
#include "Rgmbus.h"
#include "Simulator.h"
#include "Transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
    size_t bytes = 0;
    size_t frames = 0;
};

struct Sequence {
    const char* name;
    std::function<void(Modbus&, Tally&)> run;
    int repeats; // the median run is reported: a virtual machine stalls now and then
};

// One exchange: request and reply bytes both count, and each frame has its silence before it.
void count(Tally& t, size_t sent, size_t received) {
    t.bytes += sent + received;
    t.frames += 2;
}

// The configuration read as the window makes it: eight 32-word reads of the image window.
void configRead(Modbus& mb, Tally& t) {
    RgDevice device;
    const uint8_t address = 1;
    TransferView quiet;
    ConfigTransfer transfer(mb, device, address, quiet);
    if (!transfer.readConfiguration())
        std::fprintf(stderr, "config read failed\n");
    for (int i = 0; i < 8; ++i)
        count(t, 8, 133);
}

// Identification, then the configuration read, as a connect makes them.
void connectAndRead(Modbus& mb, Tally& t) {
    if (mb.MbReadRegs(1, 191, 14, 0x03) != 0)
        std::fprintf(stderr, "identification failed\n");
    count(t, 8, 33);
    configRead(mb, t);
}

// The configuration write: six 8-word blocks through the image window and the commit.
void configWrite(Modbus& mb, Tally& t) {
    RgDevice device;
    const uint8_t address = 1;
    TransferView quiet;
    ConfigTransfer transfer(mb, device, address, quiet);
    device.generation = 5;
    // The line's own cost of the six blocks: no read-back (measured apart, below).
    transfer.setVerify(false);
    transfer.writeSequence(WriteKind::Configuration);
    for (int i = 0; i < 6; ++i)
        count(t, 9 + 32, 8);
    count(t, 8, 8);
}

void shortReads(Modbus& mb, Tally& t) {
    for (int i = 0; i < 1000; ++i) {
        const uint8_t result = mb.MbReadRegs(1, 191, 2, 0x03);
        if (result != 0)
            std::fprintf(stderr, "short read %d failed: %s\n", i, errorCodeName(result));
        count(t, 8, 9);
    }
}

// "Поиск прибора" over four terminals of which none answers, at every speed: the per-try
// waits alone decide how long a user waits to hear that nothing was found.
bool scanNothing() {
    std::vector<std::unique_ptr<sim::Simulator>> silent;
    ScanRequest request;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<sim::Simulator>());
        if (!silent.back()->start())
            return false;
        sim::FaultPlan plan;
        plan.silentFrom = 1;
        silent.back()->setFaults(plan);
        request.ports.push_back({i + 1, QString::fromStdString(silent.back()->devicePath())});
    }
    request.bauds = scanBaudOrder(DefaultBaudIndex);
    request.addresses = {1};
    ComPort port;
    PortProbe probe(port);
    const std::atomic<bool> never{false};
    const Clock::time_point start = Clock::now();
    const ScanResult result = scanInstruments(
        request,
        [&probe](const QString& device, int baud, uint8_t address, bool number) {
            return probe(device, baud, address, number);
        },
        {}, never);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("scan ports=%d speeds=%d answered=%d ms=%.0f\n", int(request.ports.size()),
                int(request.bauds.size()), int(result.found.size()), ms);
    std::fflush(stdout);
    return ms <= 3000 && result.found.empty();
}

// "tars45-cli scan --addresses 1-247" at every speed over a 9600-baud bus whose instruments sit
// at 5, 17 and 200, the simulator pacing its replies at the line speed: the first answer fixes
// the speed, so the slow speeds cost only the addresses before it.
bool scanBus() {
    sim::SimOptions o;
    o.address = 5;
    o.busAddresses = {17, 200};
    o.lineBaud = 9600;
    o.paceBaud = 9600;
    sim::Simulator bus(o);
    if (!bus.start())
        return false;
    ScanRequest request;
    request.ports = {{0, QString::fromStdString(bus.devicePath())}};
    request.bauds = scanBaudOrder(-1);
    request.addresses = *parseAddressList(QStringLiteral("1-247"));
    request.stopAtFirst = false;
    ComPort port;
    PortProbe probe(port);
    const std::atomic<bool> never{false};
    const Clock::time_point start = Clock::now();
    const ScanResult result = scanInstruments(
        request,
        [&probe](const QString& device, int baud, uint8_t address, bool number) {
            return probe(device, baud, address, number);
        },
        {}, never);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    int baud = 0;
    for (const ScanFound& f : result.found)
        baud = f.baud;
    std::printf("scan addresses=1-247 bauds=all instruments=5,17,200 baud=%d found=%d "
                "elapsed_s=%.1f\n",
                baud, int(result.found.size()), s);
    std::fflush(stdout);
    return s <= 40 && result.found.size() == 3;
}

// A one-field change written at 9600 Bd, with and without the read-back: all six blocks as
// before (no image read to compare with), and the changed block only. Frames are the requests
// sent.
bool configWriteFigures(sim::Simulator& simulator) {
    const int baud = 9600;
    simulator.setPaceBaud(baud);
    ComPort port;
    if (!port.openAndInit(QString::fromStdString(simulator.devicePath()), baud))
        return false;
    Modbus mb(port);
    const struct {
        bool knownImage;
        bool verify;
    } variants[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    std::vector<double> medians;
    for (const auto& v : variants) {
        std::vector<double> runs;
        int frames = 0;
        int blocks = 0;
        for (int r = 0; r < 5; ++r) {
            RgDevice device;
            device.generation = 5;
            const sim::ImageBytes held = simulator.image();
            std::copy(held.begin(), held.end(), device.deviceImage.bytes.begin());
            device.editImage = device.deviceImage;
            device.setConfigRead(v.knownImage);
            device.editImage.setI16(Field::sPus, int16_t(device.deviceImage.i16(Field::sPus) + 1));
            const uint8_t address = 1;
            TransferView quiet;
            ConfigTransfer transfer(mb, device, address, quiet);
            transfer.setVerify(v.verify);
            const int before = simulator.requestCount();
            const Clock::time_point start = Clock::now();
            transfer.writeSequence(WriteKind::Configuration);
            runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            frames = simulator.requestCount() - before;
            blocks = transfer.blocksWritten();
        }
        std::sort(runs.begin(), runs.end());
        medians.push_back(runs[runs.size() / 2]);
        std::printf("config write baud=%d verify=%d ms=%.0f frames=%d blocks=%d of 6\n", baud,
                    int(v.verify), medians.back(), frames, blocks);
        std::fflush(stdout);
    }
    std::printf("config write baud=%d verify/no-verify ratio=%.2f (six blocks) %.2f (one)\n", baud,
                medians[1] / medians[0], medians[3] / medians[2]);
    std::fflush(stdout);
    return true;
}

} // namespace

int main() {
    sim::Simulator simulator;
    if (!simulator.start()) {
        std::fprintf(stderr, "the simulator could not open a pseudo-terminal\n");
        return 1;
    }
    const Sequence sequences[] = {
        {"config_read", configRead, 9},
        {"connect_read", connectAndRead, 9},
        {"config_write", configWrite, 9},
        {"read2_x1000", shortReads, 3},
    };
    bool withinGoal = true;
    for (int baud : {115200, 19200}) {
        simulator.setPaceBaud(baud);
        ComPort port;
        if (!port.openAndInit(QString::fromStdString(simulator.devicePath()), baud)) {
            std::fprintf(stderr, "cannot open %s\n", simulator.devicePath().c_str());
            return 1;
        }
        Modbus mb(port);
        mb.MbReadRegs(1, 191, 2, 0x03); // warm-up
        for (const Sequence& s : sequences) {
            Tally tally;
            std::vector<double> runs;
            for (int r = 0; r < s.repeats; ++r) {
                tally = Tally{};
                const Clock::time_point start = Clock::now();
                s.run(mb, tally);
                runs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            std::sort(runs.begin(), runs.end());
            const double measured = runs[runs.size() / 2];
            const double wire = (wireTime(tally.bytes, baud).count() +
                                 double(tally.frames) * interFrameSilence(baud).count()) /
                                1000.0;
            const double ratio = measured / wire;
            withinGoal = withinGoal && ratio <= 1.10;
            std::printf("%s baud=%d measured_ms=%.1f wire_ms=%.1f ratio=%.3f\n", s.name, baud,
                        measured, wire, ratio);
            std::fflush(stdout);
        }
    }
    if (!configWriteFigures(simulator))
        std::fprintf(stderr, "cannot open %s\n", simulator.devicePath().c_str());
    withinGoal = scanNothing() && withinGoal;
    withinGoal = scanBus() && withinGoal;
    return withinGoal ? 0 : 3;
}
