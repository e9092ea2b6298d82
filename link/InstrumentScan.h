// Finding instruments: every listed port, at every speed, at one address or a range of them,
// identified with the request that connecting uses. Runs on any thread; the scan owns the
// serial line it uses while it runs.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class ComPort;

// Extra time a try allows beyond the wire time of the request and the identification reply:
// the instrument's turnaround and the latency of a USB adapter.
inline constexpr std::chrono::milliseconds ScanMargin{30};

// How long one identification try waits at `baud`: the request, the inter-frame silence and
// a full reply on the wire plus ScanMargin; far below the connection's 8 s read time-out.
std::chrono::milliseconds scanTryWait(int baud);

// The speeds of BaudTable in the order a scan tries them: `firstIndex` first, then the others
// in table order; an index outside the table adds nothing in front.
std::vector<int> scanBaudOrder(int firstIndex);

// Parses "1-247", "5", "1,5,17" or "1-10,20" into ascending distinct addresses 0..255; nothing
// for text that is not such a list.
std::optional<std::vector<uint8_t>> parseAddressList(const QString& text);

struct ScanPort {
    int number = 0; // the port selector's number; 0 outside the window
    QString device;
};

struct ScanFound {
    ScanPort port;
    int baud = 0;
    uint8_t address = 0;
    uint8_t version[4] = {}; // V1..V4
    int generation = 0;      // 0: too old for this program
    bool fourChannel = false;
    std::optional<uint32_t> factoryNumber; // register 55; missing when it did not answer
};

// "Com3 /dev/ttyUSB0 57600 адрес 5 v.01.91.0145 зав.номер 1234567".
QString foundText(const ScanFound& found);

struct ScanRequest {
    std::vector<ScanPort> ports;
    std::vector<int> bauds;         // tried in this order
    std::vector<uint8_t> addresses; // tried in this order, each at every speed in turn
    bool stopAtFirst = true;        // false: every instrument on every line
    // The instruments of one line share its speed: once one answered, the port's remaining
    // addresses are tried at that speed only. True keeps trying every speed.
    bool allSpeeds = false;
    bool readFactoryNumber = true;
};

// One try as it starts, with what is left of the plan: the total shrinks when a port's other
// speeds are dropped or a port does not open.
struct ScanStep {
    ScanPort port;
    int baud = 0;
    uint8_t address = 0;
    int index = 0; // tries made before this one
    int total = 0; // tries made plus those planned from this one on
    // The waits of the planned tries from this one on: what a silent rest would take.
    std::chrono::milliseconds left{0};
};

// What a scan tells while it runs; called on the scanning thread.
struct ScanProgress {
    std::function<void(const ScanStep&)> trying; // once per try
    std::function<void(const QString&)> log;     // ports skipped and why
    std::function<void(const ScanFound&)> found;
};

struct ScanResult {
    std::vector<ScanFound> found;
    int tries = 0;
    bool stopped = false; // `stop` was set before the scan ended
};

// One identification try as the scan sees it.
struct ProbeResult {
    enum Outcome { CannotOpen, Silent, Answered };
    Outcome outcome = Silent;
    QString reason; // CannotOpen: why, and what helps
    uint8_t version[4] = {};
    bool fourChannel = false;
    std::optional<uint32_t> factoryNumber;
};

// The scan's whole use of a serial line: identify `address` on `device` at `baud`, waiting
// scanTryWait(baud), and read its factory number when asked. Whatever owns the line can stand
// in for it.
using ScanProbe = std::function<ProbeResult(const QString& device, int baud, uint8_t address,
                                            bool readFactoryNumber)>;

// A probe over a port object of its own (never the window's): the device stays open between
// tries at the same speed and is closed when the probe goes.
class PortProbe {
public:
    explicit PortProbe(ComPort& port) : port_(port) {}
    ~PortProbe();
    PortProbe(const PortProbe&) = delete;
    PortProbe& operator=(const PortProbe&) = delete;
    ProbeResult operator()(const QString& device, int baud, uint8_t address,
                           bool readFactoryNumber);

private:
    ComPort& port_;
    QString device_;
    int baud_ = 0;
};

// Runs the scan; sets nothing outside its result. `stop` may be set from another thread; the
// scan ends after the current try.
ScanResult scanInstruments(const ScanRequest& request, const ScanProbe& probe,
                           const ScanProgress& progress, const std::atomic<bool>& stop);
