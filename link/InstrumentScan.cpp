/*
 * Scans serial ports for instruments by sending the identification read through a probe and
 * keeping those that answer. scanInstruments walks the request's ports, then its addresses, then
 * its speeds, and calls the probe once per try; before each try it reports to the progress
 * callbacks, and it reports again for each find. It keeps no state outside its result. PortProbe
 * is the usual probe: it keeps one device open across tries and sets the port's time-outs from
 * scanTryWait before each try. The helpers order the speeds, parse the address list and format a
 * find for display.
 */
#include "InstrumentScan.h"

#include "Commands.h"
#include "LinkState.h"
#include "Rgcom.h"
#include "Rgmbus.h"

#include <QStringList>

#include <algorithm>

namespace {

// The identification request and its reply: 8 bytes out, 3 + 28 + 2 back.
constexpr size_t IdentifyRequestBytes = 8;
constexpr size_t IdentifyReplyBytes = 33;
// The 14 registers read from 191 give the reply's 28 data bytes. A change to the count must change
// IdentifyReplyBytes too, or slow-speed tries would give up before the reply is complete.
constexpr uint16_t IdentifyRegister = 191;
constexpr uint16_t IdentifyCount = 14;

} // namespace

// Example at 9600 baud: 41 bytes take 46979 us on the wire and the silence takes 4010 us. Ceiled,
// that is 51 ms, plus the 30 ms margin gives 81 ms.
std::chrono::milliseconds scanTryWait(int baud) {
    // The request, the silence the instrument keeps before answering, and the reply.
    const auto wire =
        wireTime(IdentifyRequestBytes + IdentifyReplyBytes, baud) + interFrameSilence(baud);
    return std::chrono::ceil<std::chrono::milliseconds>(wire) + ScanMargin;
}

// Example: firstIndex 3 gives the entries at 3, 0, 1, 2, 4, 5 and 6. Indexes 0..6 are taken to be
// the table.
std::vector<int> scanBaudOrder(int firstIndex) {
    std::vector<int> bauds;
    if (firstIndex >= 0 && firstIndex < 7)
        bauds.push_back(BaudTable[firstIndex]);
    for (int i = 0; i < 7; ++i)
        if (i != firstIndex)
            bauds.push_back(BaudTable[i]);
    return bauds;
}

// Each comma-separated part is one number or a from-to range. "10-12,11" gives 10, 11, 12. Empty
// text, "-5" (its empty first end fails toInt), "1-2-3", "300" and "9-3" all give nothing.
std::optional<std::vector<uint8_t>> parseAddressList(const QString& text) {
    std::vector<uint8_t> out;
    const QStringList parts = text.split(u',');
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        const QStringList ends = part.split(u'-');
        if (ends.size() > 2)
            return std::nullopt;
        bool ok1 = false, ok2 = false;
        const int from = ends[0].trimmed().toInt(&ok1);
        const int to = ends.size() == 2 ? ends[1].trimmed().toInt(&ok2) : from;
        // A single number has to == from, so the to > 255 test also rejects single numbers over
        // 255.
        if (!ok1 || (ends.size() == 2 && !ok2) || from < 0 || to > 255 || from > to)
            return std::nullopt;
        for (int a = from; a <= to; ++a)
            out.push_back(static_cast<uint8_t>(a));
    }
    // Overlapping parts are merged into ascending order with no repeats.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.empty())
        return std::nullopt;
    return out;
}

QString foundText(const ScanFound& f) {
    // The port prefix is left out when the number is 0, which is the case outside the window.
    QString text = f.port.number > 0 ? QString::asprintf("Com%d  ", f.port.number) : QString();
    text += f.port.device + QString::asprintf(" %d адрес %d v.%02d.%02d.%04d", f.baud, f.address,
                                              f.version[0], f.version[1],
                                              f.version[2] << 8 | f.version[3]);
    if (f.factoryNumber)
        text += QString::asprintf(" зав.номер %07u", *f.factoryNumber);
    return text;
}

PortProbe::~PortProbe() {
    port_.ComClose();
}

ProbeResult PortProbe::operator()(const QString& device, int baud, uint8_t address,
                                  bool readFactoryNumber) {
    ProbeResult r;
    // The device is reopened only when it is closed or when the device or speed changed. Tries at
    // one speed reuse the open line.
    if (!port_.isOpen() || device != device_ || baud != baud_) {
        device_ = device;
        baud_ = baud;
        if (!port_.openAndInit(device, baud)) {
            // Clearing the name forces an open attempt on the next call, even for the same device
            // and speed.
            device_.clear();
            r.outcome = ProbeResult::CannotOpen;
            r.reason = port_.openFailureText(device);
            return r;
        }
    }
    ComTimeouts t = port_.timeouts();
    t.total = scanTryWait(baud);
    // The gap allowed between bytes never exceeds the whole try's wait.
    t.interval = std::min(t.interval, t.total);
    t.writeTotal = t.total; // a port that takes nothing is as good as a silent one
    port_.setTimeouts(t);
    Modbus mb(port_);
    if (mb.MbReadRegs(address, IdentifyRegister, IdentifyCount, 0) != 0)
        return r; // silent, garbled at this speed, or a device that refuses the request
    // Skips the Modbus reply header (address, function, byte count). Data byte 24 holds the
    // four-channel flag.
    const uint8_t* d = mb.reply() + 3;
    std::copy(d, d + 4, r.version);
    r.fourChannel = d[24] != 0;
    r.outcome = ProbeResult::Answered;
    if (readFactoryNumber) {
        uint8_t result = 0;
        r.factoryNumber = readLong(mb, address, FactoryNumberRegister, 4, result);
    }
    return r;
}

ScanResult scanInstruments(const ScanRequest& request, const ScanProbe& probe,
                           const ScanProgress& progress, const std::atomic<bool>& stop) {
    ScanResult result;
    const auto log = [&progress](const QString& text) {
        if (progress.log)
            progress.log(text);
    };
    // The summed try waits of the speeds from index `from` to the end of the list.
    const auto waitOf = [](const std::vector<int>& bauds, size_t from) {
        std::chrono::milliseconds sum{0};
        for (size_t i = from; i < bauds.size(); ++i)
            sum += scanTryWait(bauds[i]);
        return sum;
    };
    const int addressCount = static_cast<int>(request.addresses.size());
    const int fullCount = addressCount * static_cast<int>(request.bauds.size());
    // What one whole port costs when every try is silent, used for the ports still to come.
    const std::chrono::milliseconds fullWait = addressCount * waitOf(request.bauds, 0);
    for (size_t p = 0; p < request.ports.size(); ++p) {
        const ScanPort& port = request.ports[p];
        const int laterPorts = static_cast<int>(request.ports.size() - p - 1);
        // Address by address, each at every speed: the first answer fixes the line's speed
        // early, so a whole bus costs one slow round per silent address before it, not one
        // round of every address at every slower speed.
        std::vector<int> bauds = request.bauds;
        bool skipPort = false;
        for (int a = 0; a < addressCount && !skipPort; ++a) {
            const uint8_t address = request.addresses[static_cast<size_t>(a)];
            const int laterAddresses = addressCount - a - 1;
            for (size_t b = 0; b < bauds.size(); ++b) {
                // Checked before each try, so a stop takes effect after the try in progress has
                // ended.
                if (stop.load()) {
                    result.stopped = true;
                    return result;
                }
                const int baud = bauds[b];
                if (progress.trying) {
                    ScanStep step;
                    step.port = port;
                    step.baud = baud;
                    step.address = address;
                    step.index = result.tries;
                    // Example with 3 speeds, 2 addresses and 2 ports: the first try shows 0 + 3 +
                    // 3 + 6 = 12. If the first address answers at its second speed, the next
                    // address starts with 2 tries made and one speed left, so it shows 2 + 1 + 0 +
                    // 6 = 9.
                    step.total = result.tries + static_cast<int>(bauds.size() - b) +
                                 laterAddresses * static_cast<int>(bauds.size()) +
                                 laterPorts * fullCount;
                    step.left = waitOf(bauds, b) + laterAddresses * waitOf(bauds, 0) +
                                laterPorts * fullWait;
                    progress.trying(step);
                }
                ++result.tries;
                const ProbeResult r = probe(port.device, baud, address, request.readFactoryNumber);
                if (r.outcome == ProbeResult::CannotOpen) {
                    // The reason names the device; the scan goes on with the next port.
                    log((port.number > 0 ? QString::asprintf("Com%d: ", port.number) : QString()) +
                        r.reason);
                    // Ending the speed loop and setting skipPort also ends the address loop, so
                    // none of this port's remaining tries are made.
                    skipPort = true;
                    break;
                }
                if (r.outcome != ProbeResult::Answered)
                    continue;
                ScanFound found;
                found.port = port;
                found.baud = baud;
                found.address = address;
                std::copy(r.version, r.version + 4, found.version);
                // An instrument whose firmware is too old is still reported, with generation 0.
                found.generation = generationFromVersion(firmwareVersion(r.version));
                found.fourChannel = r.fourChannel;
                found.factoryNumber = r.factoryNumber;
                if (progress.found)
                    progress.found(found);
                result.found.push_back(found);
                if (request.stopAtFirst)
                    return result;
                if (!request.allSpeeds) {
                    // A line runs at one speed: its other speeds would only cost time.
                    bauds = {baud};
                    break;
                }
            }
        }
    }
    return result;
}
