#include "Rgcom.h"

#include "PortAdvice.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::microseconds;

uint16_t Crc16(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = crc & 1;
            crc >>= 1;
            if (carry)
                crc ^= 0xA001;
        }
    }
    return crc;
}

QString windowsDeviceName(int port) {
    return port < 10 ? QString::asprintf("Com%d", port) : QString::asprintf("\\\\.\\Com%d", port);
}

int portNumberFromText(const QString& text) {
    int number = 0;
    bool any = false;
    for (qsizetype i = 3; i < text.size() && text[i].isDigit(); ++i) {
        number = number * 10 + text[i].digitValue();
        any = true;
        if (number > 255)
            return 0; // the port number is 8-bit; a longer run is not a port of ours
    }
    return any ? number : 0;
}

microseconds interFrameSilence(int baud) {
    if (baud > 19200 || baud <= 0)
        return microseconds(1750);
    return microseconds(3500LL * 11 * 1000 / baud);
}

microseconds wireTime(size_t bytes, int baud) {
    if (baud <= 0)
        return microseconds(0);
    return microseconds(static_cast<long long>(bytes) * 11 * 1000000 / baud);
}

QString PortEntry::label() const {
    return QString::asprintf("Com%d  ", number) + device;
}

std::vector<PortEntry> listPorts() {
    QStringList devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    devices.sort();
    devices.removeDuplicates();

    std::vector<PortEntry> ports;
    int number = 1;
    for (const QString& device : devices)
        ports.push_back({number++, device});

    const QString extra = qEnvironmentVariable("TARS45_PORTS");
    for (const QString& device : extra.split(u':', Qt::SkipEmptyParts)) {
        if (devices.contains(device))
            continue;
        devices << device;
        ports.push_back({number++, device});
    }
    return ports;
}

namespace {

speed_t speedFor(int baud) {
    switch (baud) {
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B19200;
    }
}

void modemLine(int fd, int line, bool on) {
    // Pseudo-terminals and some USB adapters have no modem lines; that is not an error.
    int bits = line;
    (void)::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

// The inter-frame silence is under two milliseconds at the higher rates; the default 50 us
// timer slack of every wait would add up over thousands of exchanges. The setting belongs to
// the thread, and the port is used from the window thread and from the download thread.
void preciseTimers() {
    static thread_local bool done = false;
    if (!done) {
        (void)::prctl(PR_SET_TIMERSLACK, 1UL);
        done = true;
    }
}

// Waits up to `wait` for input on `fd`; 1 with data, 0 at the time-out, -1 on hang-up, on an
// error or when `wake` (the line's cancel) becomes readable.
int pollFor(int fd, int wake, microseconds wait) {
    preciseTimers();
    if (wait.count() < 0)
        wait = microseconds(0);
    struct pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    struct timespec ts;
    ts.tv_sec = wait.count() / 1000000;
    ts.tv_nsec = (wait.count() % 1000000) * 1000;
    int r;
    do {
        r = ::ppoll(p, wake >= 0 ? 2 : 1, &ts, nullptr);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return r;
    if (wake >= 0 && (p[1].revents & POLLIN))
        return -1;
    if (p[0].revents & POLLIN)
        return 1;
    return -1; // hang-up or error without data
}

} // namespace

LineControl LineControl::system() {
    LineControl c;
    c.enableRs485 = [](int fd) {
        struct serial_rs485 rs485 {};
        if (::ioctl(fd, TIOCGRS485, &rs485) != 0)
            return false;
        rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs485.flags &= ~uint32_t(SER_RS485_RTS_AFTER_SEND);
        rs485.delay_rts_before_send = 0;
        rs485.delay_rts_after_send = 0;
        return ::ioctl(fd, TIOCSRS485, &rs485) == 0;
    };
    c.hasModemLines = [](int fd) {
        int bits = 0;
        return ::ioctl(fd, TIOCMGET, &bits) == 0;
    };
    c.setRts = [](int fd, bool on) { modemLine(fd, TIOCM_RTS, on); };
    c.drain = [](int fd) {
        while (::tcdrain(fd) != 0 && errno == EINTR) {
        }
    };
    return c;
}

void instrumentLineSettings(struct termios& tio, int baud) {
    // 8 data bits, even parity generated on output, no parity check on input, one stop bit,
    // raw, no flow control.
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | PARENB | CREAD | CLOCAL;
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY | IGNPAR | PARMRK | ISTRIP);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speedFor(baud));
    ::cfsetospeed(&tio, speedFor(baud));
}

ComPort::ComPort() = default;

ComPort::~ComPort() {
    ComClose();
}

QString ComPort::deviceFor(int port) const {
    for (const PortEntry& entry : ports_)
        if (entry.number == port)
            return entry.device;
    return {};
}

void ComPort::setBaudIndex(int index) {
    baudIndex_ = std::clamp(index, 0, 6);
}

bool ComPort::ComOpen(int port) {
    const LineLock lock(line);
    if (!lock) {
        lastError_ = LineOwner::busyText();
        return false;
    }
    const QString device = deviceFor(port);
    if (device.isEmpty()) {
        ComClose();
        lastError_ = QStringLiteral("порт не найден");
        lastErrno_ = ENOENT;
        return false;
    }
    return openDevice(device, baud());
}

namespace {

constexpr char LockFolder[] = "/run/lock";

// The pid a lock file holds (ten characters and a new line, leading blanks), 0 when none.
long lockFilePid(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const long pid = f.read(64).trimmed().toLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

bool processAlive(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QString processName(long pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

} // namespace

QString ComPort::lockFilePath(const QString& device) {
    if (::access(LockFolder, W_OK) != 0)
        return {};
    // The device's own name, as other programs lock it: links (the simulator's) resolved,
    // "/dev/" dropped and the rest of the path joined with '_' ("pts_3").
    QString name = QFileInfo(device).canonicalFilePath();
    if (name.isEmpty())
        name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    else
        name = QFileInfo(name).fileName();
    name.replace(u'/', u'_');
    return QStringLiteral("%1/LCK..%2").arg(QLatin1String(LockFolder), name);
}

// Marks the open port as ours: an advisory lock on the device, which root honours as every
// one else does (the terminal's exclusive flag does not stop root), and the lock file other
// programs look for. False with the holder when another has it.
bool ComPort::lockPort(const QString& device) {
    holder_.reset();
    const QString lockFile = lockFilePath(device);
    const long self = static_cast<long>(::getpid());
    const auto holderOf = [](long pid) { return PortHolder{pid, processName(pid)}; };
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const long pid = lockFile.isEmpty() ? 0 : lockFilePid(lockFile);
        holder_ =
            pid > 0 && processAlive(pid) ? std::optional(holderOf(pid)) : findPortHolder(device);
        if (!holder_ && pid == self)
            holder_ = holderOf(self);
        return false;
    }
    if (lockFile.isEmpty())
        return true;
    const QByteArray path = QFile::encodeName(lockFile);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int lf = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (lf >= 0) {
            const QByteArray line =
                QByteArray::number(qlonglong(self)).rightJustified(10, ' ') + '\n';
            const bool written = ::write(lf, line.constData(), size_t(line.size())) == line.size();
            ::close(lf);
            if (written)
                lockFile_ = lockFile;
            else
                ::unlink(path.constData());
            return true;
        }
        if (errno != EEXIST)
            return true; // no lock file then; the advisory lock still holds
        const long pid = lockFilePid(lockFile);
        if (pid > 0 && pid != self && processAlive(pid)) {
            holder_ = holderOf(pid);
            ::flock(fd_, LOCK_UN);
            return false;
        }
        ::unlink(path.constData()); // stale: its program has ended
    }
    return true;
}

void ComPort::unlockPort() {
    if (!lockFile_.isEmpty()) {
        // Only our own: a file another process has put there since is left alone.
        if (lockFilePid(lockFile_) == static_cast<long>(::getpid()))
            ::unlink(QFile::encodeName(lockFile_).constData());
        lockFile_.clear();
    }
}

bool ComPort::openDevice(const QString& device, int baud) {
    const LineLock lock(line);
    if (!lock) {
        lastError_ = LineOwner::busyText();
        return false;
    }
    ComClose();
    const QByteArray path = device.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastErrno_ = errno;
        lastError_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    fd_ = fd;
    if (!lockPort(device)) {
        ::close(fd_);
        fd_ = -1;
        lastErrno_ = EBUSY;
        lastError_ = portOpenAdvice(device, EBUSY, holder_);
        return false;
    }
    openBaud_ = baud;
    lastError_.clear();
    lastErrno_ = 0;
    (void)::ioctl(fd_, TIOCEXCL);

    // Failures of the settings are ignored, as on the instrument's own platform; a
    // pseudo-terminal accepts them but keeps no parity bit.
    struct termios tio;
    if (::tcgetattr(fd_, &tio) == 0) {
        instrumentLineSettings(tio, baud);
        (void)::tcsetattr(fd_, TCSANOW, &tio);
    }
    lastActivity_ = Clock::now() - interFrameSilence(openBaud_);
    return true;
}

bool ComPort::ComInit() {
    const LineLock lock(line);
    if (!lock || !ComOpen(CurrentPort)) {
        if (beep)
            beep();
        if (showStatus)
            showStatus(QString::asprintf("Ошибка инициализации Com%d", CurrentPort));
        if (messageLog)
            messageLog(QString::asprintf("Com%d: ", CurrentPort) + openFailureText());
        return false;
    }
    ::tcflush(fd_, TCIFLUSH);
    ::tcflush(fd_, TCOFLUSH);
    modemLine(fd_, TIOCM_DTR, false);
    setUpDirection();
    return true;
}

QString ComPort::openFailureText(const QString& device) const {
    const QString path = device.isEmpty() ? deviceFor(CurrentPort) : device;
    std::optional<PortHolder> holder = holder_;
    if (lastErrno_ == EBUSY && !holder)
        holder = findPortHolder(path);
    return portOpenAdvice(path.isEmpty() ? QString::asprintf("Com%d", CurrentPort) : path,
                          lastErrno_, holder);
}

bool ComPort::openAndInit(const QString& device, int baud) {
    const LineLock lock(line);
    if (!lock || !openDevice(device, baud))
        return false;
    ::tcflush(fd_, TCIOFLUSH);
    modemLine(fd_, TIOCM_DTR, false);
    setUpDirection();
    return true;
}

int ComPort::lineSpeed() const {
    struct termios tio;
    if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0)
        return 0;
    const speed_t speed = ::cfgetospeed(&tio);
    for (const int baud : BaudTable)
        if (speedFor(baud) == speed)
            return baud;
    return 0;
}

void ComPort::ComClose() {
    const LineLock lock(line);
    if (!lock || fd_ < 0)
        return; // a run owns the port: it is closed when the run has ended
    modemLine(fd_, TIOCM_DTR, false);
    // The exclusive flag belongs to the terminal, not to our descriptor: it would outlive the
    // close while another process (the simulator) still holds the terminal.
    (void)::ioctl(fd_, TIOCNXCL);
    unlockPort();
    ::close(fd_); // ends the advisory lock
    fd_ = -1;
}

void ComPort::setUpDirection() {
    direction_ = Direction::None;
    if (lineControl.enableRs485 && lineControl.enableRs485(fd_)) {
        direction_ = Direction::Kernel;
    } else if (lineControl.hasModemLines && lineControl.hasModemLines(fd_)) {
        direction_ = Direction::Toggle;
        lineControl.setRts(fd_, false); // receiving until a frame goes out
    } else if (lineControl.setRts) {
        lineControl.setRts(fd_, true); // no modem lines: as before, and harmless
    }
}

void ComPort::setWaitHook(LineWaitHook* hook) {
    waitHookThread_.store(std::this_thread::get_id());
    waitHook_.store(hook);
}

LineWaitHook* ComPort::hookHere() const {
    LineWaitHook* hook = waitHook_.load();
    return hook && waitHookThread_.load() == std::this_thread::get_id() ? hook : nullptr;
}

// One wait for the instrument on the hook's thread: the hook is told when it has lasted the
// grace time and again when it ends.
class ComPort::WaitScope {
public:
    explicit WaitScope(ComPort& port) : port_(port), active_(port.hookHere() != nullptr) {
        if (active_ && port_.waitDepth_++ == 0) {
            port_.waitStart_ = Clock::now();
            port_.lastPump_ = port_.waitStart_;
            port_.waitShown_ = false;
        }
    }
    ~WaitScope() {
        if (!active_ || --port_.waitDepth_ > 0 || !port_.waitShown_)
            return;
        port_.waitShown_ = false;
        port_.callHook(&LineWaitHook::waitEnds);
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    ComPort& port_;
    const bool active_;
};

void ComPort::callHook(void (LineWaitHook::*what)()) {
    LineWaitHook* hook = hookHere();
    if (!hook)
        return;
    // The hook runs the event loop: a timer or a queued call must not start an exchange in the
    // middle of this one.
    line.holdExchanges(true);
    (hook->*what)();
    line.holdExchanges(false);
}

int ComPort::waitForInput(microseconds wait) {
    // Only the hook's own thread looks at its wait state.
    if (!hookHere() || waitDepth_ == 0)
        return pollFor(fd_, line.wakeDescriptor(), wait);
    const int r = pollFor(fd_, line.wakeDescriptor(), std::min(wait, microseconds(WaitSlice)));
    if (r < 0)
        return r;
    // Only silence is a wait worth showing; a reply that is arriving is not, but the event loop
    // must run during it all the same: a slow line takes longer than a slice for one reply.
    const Clock::time_point now = Clock::now();
    if (r == 0 && !waitShown_ && now - waitStart_ >= WaitGrace) {
        waitShown_ = true;
        callHook(&LineWaitHook::waitBegins);
        lastPump_ = Clock::now();
    } else if (now - lastPump_ >= WaitSlice) {
        callHook(waitShown_ ? &LineWaitHook::waiting : &LineWaitHook::keepAlive);
        lastPump_ = Clock::now();
    }
    return r;
}

void ComPort::waitLineSilent() {
    // A late answer to an earlier request must not be read as the answer to the next one:
    // discard whatever arrives until the line has been quiet for the inter-frame time.
    // Sleeps overshoot by a few hundred microseconds on a busy or virtual machine, which is
    // a tenth of an exchange at 115200 baud, so the last stretch is spent polling instead.
    const microseconds silence = interFrameSilence(openBaud_);
    const Clock::time_point giveUp = Clock::now() + timeouts_.total;
    const WaitScope scope(*this);
    uint8_t scratch[64];
    for (;;) {
        ssize_t n;
        while ((n = ::read(fd_, scratch, sizeof scratch)) > 0)
            lastActivity_ = Clock::now();
        const Clock::time_point now = Clock::now();
        const Clock::time_point quietAt = lastActivity_ + silence;
        if (now >= quietAt || now >= giveUp)
            return;
        const Clock::time_point sleepUntil = quietAt - timeouts_.spinMargin;
        if (now < sleepUntil) {
            if (waitForInput(duration_cast<microseconds>(sleepUntil - now)) < 0)
                return;
        }
    }
}

int ComPort::ComWrite(int count, const uint8_t* bytes) {
    int written = 0;
    const LineLock lock(line);
    if (lock && !line.cancelled() && fd_ >= 0 && count > 0) {
        waitLineSilent();
        // RS-485 by hand: RTS up for the frame, down once its last byte has left the wire,
        // so that the reply finds the adapter receiving.
        const bool toggle = direction_ == Direction::Toggle;
        if (toggle)
            lineControl.setRts(fd_, true);
        const Clock::time_point deadline = Clock::now() + timeouts_.writeTotal;
        while (written < count) {
            const ssize_t n = ::write(fd_, bytes + written, count - written);
            if (n > 0) {
                written += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                break;
            struct pollfd p[2] = {{fd_, POLLOUT, 0}, {line.wakeDescriptor(), POLLIN, 0}};
            ::poll(p, 2,
                   1 + static_cast<int>(
                           duration_cast<std::chrono::milliseconds>(deadline - now).count()));
            if (line.cancelled())
                break;
        }
        if (toggle) {
            lineControl.drain(fd_);
            lineControl.setRts(fd_, false);
            lastActivity_ = Clock::now();
        } else {
            lastActivity_ = Clock::now() + wireTime(written, openBaud_);
        }
    }
    if (afterWrite)
        afterWrite();
    return written;
}

int ComPort::ComRead(int count, uint8_t* buffer, ReplyLengthFn lengthOf, const uint8_t* request) {
    std::memset(buffer, 0, BufferSize);
    const LineLock lock(line);
    if (!lock || line.cancelled() || fd_ < 0)
        return 0;
    const size_t want = static_cast<size_t>(std::clamp(count, 0, static_cast<int>(BufferSize)));
    const auto crcOk = [buffer](size_t length) { return replyCrcOk(buffer, length); };
    // After a cancelled read the instrument may still answer the abandoned request: a frame of
    // that request's function that is not ours is read whole and dropped.
    bool skipStale = lengthOf && request && Clock::now() < staleUntil_;
    const auto isStale = [&](size_t have) {
        const uint8_t function = buffer[1] & 0x7F;
        return skipStale && have >= 2 && buffer[0] == staleRequest_[0] &&
               function == (staleRequest_[1] & 0x7F) && function != (request[1] & 0x7F);
    };

    const WaitScope scope(*this);
    size_t got = 0;
    size_t limit = want;
    Clock::time_point start = Clock::now();
    Clock::time_point lastByte = start;
    for (;;) {
        const bool stale = isStale(got);
        if (stale) {
            const size_t length = lengthOf(buffer, got, staleRequest_.data(), BufferSize);
            if (length < 2 || length > got) {
                limit = BufferSize; // read the stale frame to its end
            } else if (crcOk(length)) {
                std::memmove(buffer, buffer + length, got - length);
                got -= length;
                std::memset(buffer + got, 0, length);
                limit = want;
                skipStale = false;
                staleUntil_ = {};
                start = Clock::now(); // the instrument turns to our request only now
                continue;
            } else {
                skipStale = false; // not a frame after all: judged as a reply below
                limit = want;
            }
        }
        if (got >= limit)
            break;
        if (!stale)
            if (const size_t length = completedReplyLength(buffer, got, want, lengthOf, request))
                return static_cast<int>(length);
        const Clock::time_point now = Clock::now();
        Clock::time_point until = start + timeouts_.total;
        if (got > 0)
            until = std::min(until, lastByte + timeouts_.interval);
        if (now >= until)
            break;
        const int r = waitForInput(duration_cast<microseconds>(until - now));
        if (r < 0) {
            if (line.cancelled() && request) {
                staleUntil_ = Clock::now() + timeouts_.total;
                std::memcpy(staleRequest_.data(), request, staleRequest_.size());
            }
            break;
        }
        if (r == 0)
            continue;
        const ssize_t n = ::read(fd_, buffer + got, std::min(limit, BufferSize) - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            lastByte = Clock::now();
            lastActivity_ = lastByte;
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    // Our reply behind a dropped stale frame, with the read having gone past it.
    if (got > want)
        return static_cast<int>(completedReplyLength(buffer, got, want, lengthOf, request));
    return static_cast<int>(acceptedReplyLength(buffer, got));
}

bool replyCrcOk(const uint8_t* reply, size_t length) {
    if (length < 2)
        return false;
    const uint16_t crc = Crc16(reply, length - 2);
    return reply[length - 2] == (crc & 0xFF) && reply[length - 1] == (crc >> 8);
}

size_t completedReplyLength(const uint8_t* reply, size_t got, size_t want, ReplyLengthFn lengthOf,
                            const uint8_t* request) {
    if (!lengthOf || got < 2)
        return 0;
    const size_t length = lengthOf(reply, got, request, want);
    return length >= 2 && length <= got && replyCrcOk(reply, length) ? length : 0;
}

size_t acceptedReplyLength(const uint8_t* reply, size_t got) {
    return replyCrcOk(reply, got) ? got : 0;
}

std::vector<PortEntry> ComPort::ComEnumerate() {
    const LineLock lock(line);
    if (!lock)
        return {};
    ports_ = listPorts();
    std::vector<PortEntry> openable;
    for (const PortEntry& entry : ports_) {
        if (openDevice(entry.device, baud())) {
            openable.push_back(entry);
            ComClose();
        }
    }
    return openable;
}
