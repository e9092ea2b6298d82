/*
 * Runs simulated instruments behind a pseudo-terminal. start opens a raw terminal pair, an eventfd
 * for wake-ups and a serving thread. The thread reads the master side, cuts the bytes into frames
 * with a FrameAssembler and, for each frame, picks the instrument by address, lets the
 * FaultInjector produce the reply and writes it paced to the configured baud rate. Mutex m guards
 * the instruments, device models, faults, histories, pace rate, path and error, so the public
 * accessors can inspect or change them while the thread serves. stop raises a flag, signals the
 * eventfd, joins the thread and closes the descriptors.
 */
#include "Simulator.h"

#include "ArchiveModel.h"
#include "DeviceModel.h"
#include "Faults.h"
#include "Framing.h"
#include "Instrument.h"
#include "Pacing.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

using namespace std::chrono_literals;

// Silence that ends a frame of unknown layout or settles a frame cut short.
constexpr std::chrono::nanoseconds MinFrameGap = 5ms;
// Sleeps up to this long ignore stop(); longer ones watch for it.
constexpr std::chrono::nanoseconds StopLatency = 20ms;
// The end of a wait is spun rather than slept.
constexpr std::chrono::nanoseconds SpinMargin = 300us;

// Absolute time for clock_nanosleep on CLOCK_MONOTONIC with TIMER_ABSTIME, which the PaceClock
// alias is noted to match.
timespec toTimespec(PaceClock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
    return ts;
}

// Negative durations become zero, so a deadline already past gives an immediate timeout.
timespec toTimespec(std::chrono::nanoseconds d) {
    if (d < 0ns)
        d = 0ns;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
    return ts;
}

// {0x01, 0x03} becomes " 01 03"; the 4-byte buffer holds the space, two digits and the terminator.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, " %02X", v);
        s += b;
    }
    return s;
}

// One more instrument on the line, with its own registers, configuration and archive.
struct BusMember {
    // The device is installed into its instrument before any request can reach it.
    explicit BusMember(const SimOptions& o) : instrument(o), device(o) {
        device.install(instrument);
    }
    Instrument instrument;
    DeviceModel device;
};

// Position is 1-based: position 2 takes the second bus address, the second listed factory number
// or factoryNumber + 2 when the list is shorter, and archiveSeed + 2. The bus lists are cleared so
// the member's options describe only itself.
SimOptions memberOptions(const SimOptions& o, size_t position) {
    SimOptions m = o;
    m.address = o.busAddresses[position - 1];
    m.factoryNumber = position - 1 < o.busFactoryNumbers.size()
                          ? o.busFactoryNumbers[position - 1]
                          : o.factoryNumber + static_cast<uint32_t>(position);
    m.archiveSeed = o.archiveSeed + static_cast<uint32_t>(position);
    m.busAddresses.clear();
    m.busFactoryNumbers.clear();
    return m;
}

// Speed codes not in the table give 0, which never matches a configured lineBaud.
int baudOf(speed_t speed) {
    static const std::pair<speed_t, int> table[] = {
        {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
    };
    for (const auto& [code, baud] : table)
        if (code == speed)
            return baud;
    return 0;
}

} // namespace

struct Simulator::Impl {
    explicit Impl(const SimOptions& o)
        : options(o), instrument(o), device(o), paceBaud(o.paceBaud) {
        device.install(instrument);
        // k starts at 1 to match memberOptions' 1-based position.
        for (size_t k = 1; k <= o.busAddresses.size(); ++k)
            others.push_back(std::make_unique<BusMember>(memberOptions(o, k)));
    }

    // The instrument a frame is for: a bus member by its address, otherwise the first one,
    // which takes its own address and 0 and ignores the rest.
    Instrument& target(const Bytes& frame) {
        // The first member with the frame's address wins; a frame with any other address,
        // including 0, goes to the primary instrument unless a member has that address.
        if (!frame.empty())
            for (auto& member : others)
                if (member->instrument.options().address == frame[0])
                    return member->instrument;
        return instrument;
    }
    int lineSpeed() const;
    // Every instrument's recording brought up to its clock; under m.
    void recordDue() {
        device.recordDue();
        for (auto& member : others)
            member->device.recordDue();
    }

    void serve();
    void process(const FrameAssembler::Frame& frame);
    // `precise`: spin the final microseconds; otherwise a plain sleep that may end late.
    bool waitUntil(PaceClock::time_point deadline, bool precise = true);
    bool writeAll(const uint8_t* bytes, size_t n);
    void closeFds();
    void log(const char* fmt, const std::string& text);

    const SimOptions options;

    mutable std::mutex m; // guards everything below up to the descriptors
    Instrument instrument;
    DeviceModel device;                             // behind the instrument's command registers
    std::vector<std::unique_ptr<BusMember>> others; // the rest of the bus, in the order given
    FaultInjector faults;
    int paceBaud = 0;
    std::deque<Bytes> replies;
    std::deque<Bytes> requests;
    void remember(std::deque<Bytes>& history, const Bytes& frame); // under m
    std::string path;
    std::string error;

    int master = -1;
    int slave = -1; // held open so the master never sees a hang-up between clients
    int wake = -1;  // eventfd that interrupts the serving thread
    std::thread thread;
    std::atomic<bool> stopping{false};
    FrameAssembler assembler; // serving thread only
};

void Simulator::Impl::remember(std::deque<Bytes>& history, const Bytes& frame) {
    // A limit of 0 keeps no history; otherwise the oldest frames are dropped first, so with a
    // limit of 2 and two stored frames one is popped before the push.
    if (options.historyLimit == 0)
        return;
    while (history.size() >= options.historyLimit)
        history.pop_front();
    history.push_back(frame);
}

void Simulator::Impl::log(const char* fmt, const std::string& text) {
    // fmt must take exactly one %s.
    if (options.verbose)
        std::fprintf(stderr, fmt, text.c_str());
}

// Waits for a deadline precisely: long waits sleep interruptibly on the wake descriptor,
// the last stretch sleeps on the monotonic clock and the final microseconds spin, since
// timer wake-ups arrive tens of microseconds late and wire pacing must not accumulate that.
bool Simulator::Impl::waitUntil(PaceClock::time_point deadline, bool precise) {
    for (;;) {
        if (stopping.load(std::memory_order_relaxed))
            return false;
        const auto now = PaceClock::now();
        if (now >= deadline)
            return true;
        const auto rest = deadline - now;
        // Long waits sleep on the wake descriptor until 10 ms before the deadline, so a write to
        // the eventfd by stop ends them at once.
        if (rest > StopLatency) {
            pollfd p{wake, POLLIN, 0};
            const timespec ts = toTimespec(rest - StopLatency / 2);
            ppoll(&p, 1, &ts, nullptr);
        } else if (!precise) {
            const timespec ts = toTimespec(deadline);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            return !stopping.load(std::memory_order_relaxed);
        } else if (rest > SpinMargin) {
            const timespec ts = toTimespec(deadline - SpinMargin);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        } else {
            while (PaceClock::now() < deadline) {
            }
            return true;
        }
    }
}

bool Simulator::Impl::writeAll(const uint8_t* bytes, size_t n) {
    while (n > 0) {
        // The master is non-blocking, so a full terminal buffer shows up as EAGAIN instead of
        // blocking the thread.
        const ssize_t w = ::write(master, bytes, n);
        if (w > 0) {
            bytes += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN) {
            // Nobody drains the terminal; give the client a moment, then give the reply up.
            pollfd p[2] = {{master, POLLOUT, 0}, {wake, POLLIN, 0}};
            // Waits up to 100 ms for room; a timeout, a poll error or a stop signal gives up the
            // rest of the reply.
            if (poll(p, 2, 100) <= 0 || (p[1].revents & POLLIN))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

void Simulator::Impl::process(const FrameAssembler::Frame& frame) {
    FaultOutcome out;
    int baud = 0;
    // With lineBaud set, frames are ignored unless the client has put the terminal at that rate.
    if (options.lineBaud > 0) {
        const int heard = lineSpeed();
        if (heard != options.lineBaud) {
            if (options.verbose)
                std::fprintf(stderr, "RX%s  (line at %d baud, not %d)\n", hex(frame.bytes).c_str(),
                             heard, options.lineBaud);
            return;
        }
    }
    {
        std::lock_guard lock(m);
        // Archives are brought up to their clocks before the request can read them.
        recordDue();
        // The fault injector decides whether the frame is accepted, the reply, any extra delay and
        // a fault label.
        out = faults.respond(target(frame.bytes), frame.bytes);
        if (out.accepted)
            remember(requests, frame.bytes);
        // The pace rate is copied under the lock so one reply is paced at a single rate even if
        // setPaceBaud runs meanwhile.
        baud = paceBaud;
    }
    if (options.verbose) {
        if (!out.accepted)
            std::fprintf(stderr, "RX%s  (not ours)\n", hex(frame.bytes).c_str());
        else
            std::fprintf(stderr, "RX%s  #%d%s%s\n", hex(frame.bytes).c_str(), out.number,
                         out.fault ? " " : "", out.fault ? out.fault : "");
    }
    if (!out.reply || out.reply->empty())
        return;
    const Bytes& reply = *out.reply;

    const auto delay = std::chrono::milliseconds(out.delayMs);
    // Paced: an 8-byte request at 9600 baud may be answered no earlier than its first byte + 9.17
    // ms + 4.01 ms + delay. Unpaced: now + delay.
    const auto start =
        baud > 0 ? replyStart(frame.firstByte, frame.lastByte, frame.bytes.size(), baud) + delay
                 : PaceClock::now() + delay;
    bool recorded = false;
    PacedWriter writer;
    writer.now = [] { return PaceClock::now(); };
    // Only the frame's last byte needs its time exactly: it is what ends the client's read.
    // The bytes before it wake the thread every millisecond; spinning for each of them would
    // take a third of a processor from a client that may be sharing it.
    const auto lastByteDue = baud > 0 ? byteDeadline(start, reply.size() - 1, baud) : start;
    writer.sleepUntil = [this, lastByteDue](PaceClock::time_point t) {
        // Only sleeps aimed at the last byte's deadline or later spin at their end.
        return waitUntil(t, t >= lastByteDue);
    };
    writer.write = [&](const uint8_t* bytes, size_t n) {
        // The reply enters the history once, at the first write, so a reply cut off by stop before
        // any byte is written is not recorded.
        if (!recorded) {
            std::lock_guard lock(m);
            remember(replies, reply);
            recorded = true;
        }
        return writeAll(bytes, n);
    };
    // Unpaced, send writes at once, so the delay is waited here and a stop during it drops the
    // reply; paced, send itself waits for start.
    if (baud <= 0 && delay > 0ms && !waitUntil(start))
        return;
    writer.send(reply.data(), reply.size(), start, baud);
    log("TX%s\n", hex(reply));
}

int Simulator::Impl::lineSpeed() const {
    termios t{};
    // Reads the rate a client set on the terminal through the slave side this process keeps open;
    // 0 when it is closed or unreadable.
    if (slave < 0 || tcgetattr(slave, &t) != 0)
        return 0;
    return baudOf(cfgetospeed(&t));
}

void Simulator::Impl::serve() {
    // Wake-ups land within a microsecond of their deadlines instead of the default 50 us.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    pollfd fds[2] = {{master, POLLIN, 0}, {wake, POLLIN, 0}};
    uint8_t buf[512];
    while (!stopping.load()) {
        timespec gapLeft;
        const timespec* timeout = nullptr;
        // With bytes waiting, the poll times out when the frame gap after the last arrival runs
        // out.
        if (assembler.pending()) {
            int baud;
            {
                std::lock_guard lock(m);
                baud = paceBaud;
            }
            // At least 5 ms; at 1200 baud the 3.5-character silence, about 32.08 ms, is longer and
            // governs.
            const auto gap = std::max(MinFrameGap, frameSilence(baud));
            const auto left = assembler.lastArrival() + gap - PaceClock::now();
            if (left <= 0ns) {
                const size_t before = assembler.discarded();
                // After the silence, next(true) takes whatever is buffered as frames; bytes it
                // discards are counted and logged.
                while (auto f = assembler.next(true))
                    process(*f);
                if (assembler.discarded() != before)
                    log("dropped %s stray bytes\n", std::to_string(assembler.discarded() - before));
                continue;
            }
            gapLeft = toTimespec(left);
            timeout = &gapLeft;
        }
        fds[0].revents = fds[1].revents = 0;
        const int r = ppoll(fds, 2, timeout, nullptr);
        // EINTR is tolerated; any other poll error ends the serving thread.
        if (r < 0 && errno != EINTR)
            break;
        if (stopping.load())
            break;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                const size_t before = assembler.discarded();
                assembler.push(buf, static_cast<size_t>(n), PaceClock::now());
                // Frames completed by the bytes just read are processed at once; the rest waits
                // for the silence above.
                while (auto f = assembler.next())
                    process(*f);
                if (assembler.discarded() != before)
                    log("dropped %s stray bytes\n", std::to_string(assembler.discarded() - before));
                continue;
            }
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            // Cannot happen while the slave stays open; do not spin if it does.
            waitUntil(PaceClock::now() + 10ms);
        }
    }
}

void Simulator::Impl::closeFds() {
    // Each descriptor is reset to -1, so a later close is skipped and lineSpeed sees a closed
    // slave.
    for (int* fd : {&master, &slave, &wake}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

Simulator::Simulator(const SimOptions& options) : d(std::make_unique<Impl>(options)) {}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start() {
    // Already running: start succeeds without reopening anything.
    if (d->thread.joinable())
        return true;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::lock_guard lock(d->m);
        d->error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    // Raw from the start: nothing may be echoed or translated before a client sets it up.
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // Descriptors are closed in child processes that exec.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // writeAll relies on this non-blocking mode to notice a client that stops reading.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char name[128] = {};
    if (ttyname_r(slave, name, sizeof name) != 0) {
        ::close(master);
        ::close(slave);
        std::lock_guard lock(d->m);
        d->error = "ttyname failed";
        return false;
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(master);
        ::close(slave);
        std::lock_guard lock(d->m);
        d->error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    {
        std::lock_guard lock(d->m);
        d->path = name;
        d->error.clear();
        d->faults.restartCount();
    }
    // Descriptors are set before the thread starts and are then used without the lock.
    d->master = master;
    d->slave = slave;
    d->wake = wake;
    // Leftover bytes from an earlier run must not join the first new frame.
    d->assembler.clear();
    d->stopping = false;
    d->thread = std::thread([this] { d->serve(); });
    return true;
}

void Simulator::stop() {
    if (!d->thread.joinable())
        return;
    // The flag must be set before the eventfd write, so any wait that wakes sees it; the thread is
    // joined before its descriptors are closed.
    d->stopping = true;
    const uint64_t one = 1;
    // An eventfd write must carry an 8-byte counter.
    [[maybe_unused]] ssize_t w = ::write(d->wake, &one, sizeof one);
    d->thread.join();
    d->closeFds();
    std::lock_guard lock(d->m);
    d->path.clear();
}

std::string Simulator::devicePath() const {
    std::lock_guard lock(d->m);
    return d->path;
}

void Simulator::setFaults(const FaultPlan& plan) {
    std::lock_guard lock(d->m);
    d->faults.setPlan(plan);
    // The ignored image byte rides along with the plan; resetFaults clears it with -1.
    d->device.setIgnoredImageByte(plan.ignoreImageWrite);
}

void Simulator::resetFaults() {
    std::lock_guard lock(d->m);
    d->faults.reset();
    d->device.setIgnoredImageByte(-1);
}

void Simulator::setPaceBaud(int baud) {
    std::lock_guard lock(d->m);
    // Zero or negative turns pacing off.
    d->paceBaud = baud > 0 ? baud : 0;
}

void Simulator::setRegister(uint16_t reg, uint16_t value) {
    std::lock_guard lock(d->m);
    d->instrument.setReg(reg, value);
}

uint16_t Simulator::registerValue(uint16_t reg) const {
    std::lock_guard lock(d->m);
    return d->instrument.reg(reg);
}

int Simulator::requestCount() const {
    std::lock_guard lock(d->m);
    return d->faults.requestCount();
}

// No lock: only the slave descriptor's settings are read.
int Simulator::lineSpeed() const {
    return d->lineSpeed();
}

std::vector<std::vector<uint8_t>> Simulator::repliesSent() const {
    std::lock_guard lock(d->m);
    return {d->replies.begin(), d->replies.end()};
}

bool Simulator::isRunning() const {
    return d->thread.joinable();
}

std::string Simulator::lastError() const {
    std::lock_guard lock(d->m);
    return d->error;
}

SimOptions Simulator::options() const {
    std::lock_guard lock(d->m);
    SimOptions o = d->instrument.options();
    // The current pace rate replaces the one the options were built with.
    o.paceBaud = d->paceBaud;
    return o;
}

FaultPlan Simulator::faults() const {
    std::lock_guard lock(d->m);
    return d->faults.plan();
}

std::vector<std::vector<uint8_t>> Simulator::requestsReceived() const {
    std::lock_guard lock(d->m);
    return {d->requests.begin(), d->requests.end()};
}

void Simulator::clearHistory() {
    std::lock_guard lock(d->m);
    d->requests.clear();
    d->replies.clear();
}

void Simulator::withInstrument(const std::function<void(Instrument&)>& fn) {
    std::lock_guard lock(d->m);
    // fn runs under m, so it must not call Simulator methods that take m, as std::mutex is not
    // recursive.
    fn(d->instrument);
}

ImageBytes Simulator::image() const {
    std::lock_guard lock(d->m);
    return d->device.image();
}

ImageBytes Simulator::committedImage() const {
    std::lock_guard lock(d->m);
    return d->device.committedImage();
}

void Simulator::setImage(const ImageBytes& image) {
    std::lock_guard lock(d->m);
    d->device.setImage(image);
}

int Simulator::commitCount() const {
    std::lock_guard lock(d->m);
    return d->device.commitCount();
}

int Simulator::archiveDeletions() const {
    std::lock_guard lock(d->m);
    return d->device.archiveDeletions();
}

bool Simulator::archiveEmpty() const {
    std::lock_guard lock(d->m);
    return d->device.archiveEmpty();
}

void Simulator::setArchive(std::vector<ArchiveBlock> blocks) {
    std::lock_guard lock(d->m);
    d->device.archive().setBlocks(std::move(blocks));
}

std::vector<ArchiveBlock> Simulator::archiveBlocks() const {
    std::lock_guard lock(d->m);
    // The archive is brought up to its clock before it is copied.
    d->recordDue();
    return d->device.archive().blocks();
}

std::vector<ArchiveBlock> Simulator::archiveBlocks(uint8_t address) const {
    std::lock_guard lock(d->m);
    d->recordDue();
    // An address no member has falls back to the primary instrument.
    for (auto& member : d->others)
        if (member->instrument.options().address == address)
            return member->device.archive().blocks();
    return d->device.archive().blocks();
}

int Simulator::archivePacketCount() const {
    std::lock_guard lock(d->m);
    return static_cast<int>(d->device.archive().fullReadPacketCount());
}

std::vector<std::vector<uint8_t>> Simulator::archivePackets() const {
    std::lock_guard lock(d->m);
    std::vector<Bytes> frames;
    // Each packet of a full archive read is framed as the function 0x41 reply the primary
    // instrument would send.
    for (const ArchivePacket& p : d->device.archive().fullRead(d->device.factoryNumber()))
        frames.push_back(d->instrument.frameReply(0x41, Response::ok(replyBody(p))));
    return frames;
}

std::vector<std::vector<uint8_t>> Simulator::archiveRepliesSent() const {
    std::lock_guard lock(d->m);
    std::vector<Bytes> out;
    for (const Bytes& r : d->replies)
        if (r.size() >= 2 && (r[1] & 0x7F) == 0x41)
            out.push_back(r);
    return out;
}

void Simulator::withDevice(const std::function<void(DeviceModel&)>& fn) {
    std::lock_guard lock(d->m);
    // fn runs under m, so it must not call Simulator methods that take m.
    fn(d->device);
}

} // namespace sim
