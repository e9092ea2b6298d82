// Serial port of the configurator: one port, synchronous exchanges, CRC-checked replies.
#pragma once

#include "LineOwner.h"
#include "LineWait.h"
#include "PortAdvice.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

// Modbus CRC-16 (start 0xFFFF, polynomial 0xA001 reflected).
uint16_t Crc16(const uint8_t* bytes, size_t count);

// Baud rate per item index of the speed selector DevSpd.
inline constexpr int BaudTable[7] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr int DefaultBaudIndex = 3;

// The name Windows needs for a numbered COM port: "Com%d" below 10, "\\.\Com%d" from 10.
QString windowsDeviceName(int port);

// Parses the number after the first three characters ("Com12  /dev/ttyUSB0" gives 12);
// 0 when there is nothing to parse.
int portNumberFromText(const QString& text);

// The line settings the instrument expects (8 data bits, even parity generated on output and
// not checked on input, one stop bit, raw, no flow control) at `baud`, applied to `tio`, the
// settings the terminal had. Kept pure so they can be checked before they reach a terminal
// that would silently drop some of them.
struct termios;
void instrumentLineSettings(struct termios& tio, int baud);

// Modbus silent interval before a frame: 3.5 characters of 11 bits, 1.75 ms above 19200 baud.
std::chrono::microseconds interFrameSilence(int baud);

// Wire time of n bytes at 11 bits per byte.
std::chrono::microseconds wireTime(size_t bytes, int baud);

// Read and write limits; injectable so tests do not wait 8 s for a silent line.
struct ComTimeouts {
    std::chrono::milliseconds interval{100}; // gap after the last received byte
    std::chrono::milliseconds total{8000};   // whole read
    std::chrono::milliseconds writeTotal{1000};
    // Final part of the inter-frame wait spent polling the line rather than sleeping.
    std::chrono::microseconds spinMargin{300};
};

// Tells from the bytes received so far how long the whole reply is; 0 while unknown.
// `request` is the frame that was sent, `asked` the length the caller asked for.
using ReplyLengthFn = size_t (*)(const uint8_t* reply, size_t have, const uint8_t* request,
                                 size_t asked);

// Judging a reply from its bytes alone, as ComRead does while they arrive (kept apart from the
// port so that it can be tested and fuzzed without a terminal).
// True when the last two of `length` bytes are the CRC of the others; false below 2 bytes.
bool replyCrcOk(const uint8_t* reply, size_t length);
// The length of the reply once `got` bytes have arrived of the `want` asked for: the reply's
// own length as soon as `lengthOf` tells it, all its bytes are there and its CRC checks; 0
// while more bytes may still complete it.
size_t completedReplyLength(const uint8_t* reply, size_t got, size_t want, ReplyLengthFn lengthOf,
                            const uint8_t* request);
// What is accepted when reading stops with `got` bytes: all of them if they are at least two
// and end in their CRC, otherwise nothing (0).
size_t acceptedReplyLength(const uint8_t* reply, size_t got);

// One numbered port of the selector: Com<number> backed by a device path.
struct PortEntry {
    int number = 0;
    QString device;
    QString label() const; // "Com3  /dev/ttyUSB0"
};

// Ports this machine offers: the serial ports the system lists, sorted by device path and
// numbered from 1, then the paths of the environment variable TARS45_PORTS (colon-separated).
std::vector<PortEntry> listPorts();

// How the line's direction follows transmission, for RS-485 adapters that take it from RTS.
// The defaults are the system calls; tests replace them to watch RTS on a pseudo-terminal,
// which has no modem lines.
struct LineControl {
    std::function<bool(int fd)> enableRs485;   // the kernel's RS-485 mode; false if unsupported
    std::function<bool(int fd)> hasModemLines; // RTS can be driven by hand
    std::function<void(int fd, bool on)> setRts;
    std::function<void(int fd)> drain; // returns when the last byte has left the wire
    static LineControl system();
};

class ComPort {
public:
    static constexpr size_t BufferSize = 512;

    ComPort();
    ~ComPort();
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    // Number -> device map used by ComOpen; filled by ComEnumerate or by the caller.
    void setPorts(std::vector<PortEntry> ports) { ports_ = std::move(ports); }
    const std::vector<PortEntry>& ports() const { return ports_; }
    QString deviceFor(int port) const;

    // Item index of DevSpd; the baud rate applies at the next open.
    void setBaudIndex(int index);
    int baudIndex() const { return baudIndex_; }
    int baud() const { return BaudTable[baudIndex_]; }

    void setTimeouts(const ComTimeouts& t) { timeouts_ = t; }
    const ComTimeouts& timeouts() const { return timeouts_; }

    // Opens port number `port` (from the port map) exclusively with 8E1 at the selected baud.
    bool ComOpen(int port);
    // Opens a device path directly (command line, tests).
    bool openDevice(const QString& device, int baud);
    // ComOpen(CurrentPort); on failure beeps and reports "Ошибка инициализации Com%d" plus
    // the system's reason; on success purges both directions, drops DTR, raises RTS.
    bool ComInit();
    bool openAndInit(const QString& device, int baud);
    void ComClose();
    bool isOpen() const { return fd_ >= 0; }
    // The baud rate the open line is set to, as the terminal reports it; 0 while closed.
    int lineSpeed() const;

    // Writes one frame after the line has been silent for the inter-frame time.
    int ComWrite(int count, const uint8_t* bytes);
    // Reads up to `count` bytes into `buffer` (cleared first, 512 bytes); returns the number
    // of bytes accepted or 0 when the reply is missing, shorter than 2 bytes or fails its CRC.
    // With `lengthOf`, the read ends as soon as the reply's own length is reached and its CRC
    // checks.
    int ComRead(int count, uint8_t* buffer, ReplyLengthFn lengthOf = nullptr,
                const uint8_t* request = nullptr);

    // Probes every known port and returns the ones that could be opened.
    std::vector<PortEntry> ComEnumerate();

    // Who may use the line now; opening, closing and every exchange take it, and a cancelled
    // run's waits end at once.
    LineOwner line;

    int CurrentPort = 1;
    uint8_t requestBuffer[BufferSize] = {};
    uint8_t replyBuffer[BufferSize] = {};

    // Hooks to the window layer; any may be empty.
    std::function<void(const QString&)> showStatus; // status line + log
    std::function<void(const QString&)> messageLog; // log only
    std::function<void()> beep;
    std::function<void()> afterWrite; // restarts the link monitor when it is enabled
    LineControl lineControl = LineControl::system();

    // An exchange of the calling thread is cut into slices of WaitSlice with `hook` called
    // between them (keepAlive, or once the line has been silent for WaitGrace, waitBegins and
    // waiting); other threads' waits are not touched.
    // nullptr removes it.
    static constexpr std::chrono::milliseconds WaitGrace{200};
    static constexpr std::chrono::milliseconds WaitSlice{20};
    void setWaitHook(LineWaitHook* hook);

    QString lastError() const { return lastError_; }
    // The last failed open's reason and what helps, in Russian; `device` defaults to the
    // device of CurrentPort.
    QString openFailureText(const QString& device = {}) const;
    // errno of the last failed open; 0 after a successful one.
    int lastErrno() const { return lastErrno_; }

    // The lock file that marks `device` as in use, "/run/lock/LCK..<name>" holding the pid;
    // empty when there is no writable lock folder.
    static QString lockFilePath(const QString& device);

private:
    class WaitScope;
    // The hook when the calling thread is the one that installed it.
    LineWaitHook* hookHere() const;
    // pollFor on the port and the line's cancel; within a WaitScope on the hook's thread it
    // returns 0 after one slice, having let the hook run.
    int waitForInput(std::chrono::microseconds wait);
    void callHook(void (LineWaitHook::*what)());
    void waitLineSilent();
    // At open: the kernel's RS-485 mode where the device has it, else RTS by hand (low while
    // idle), else nothing (pseudo-terminals).
    void setUpDirection();
    bool lockPort(const QString& device);
    void unlockPort();

    enum class Direction { None, Kernel, Toggle };
    Direction direction_ = Direction::None;

    int fd_ = -1;
    int baudIndex_ = DefaultBaudIndex;
    int openBaud_ = 19200;
    ComTimeouts timeouts_;
    std::vector<PortEntry> ports_;
    QString lastError_;
    int lastErrno_ = 0;
    std::optional<PortHolder> holder_; // who held the port at the last refused open
    QString lockFile_;                 // the lock file this port wrote, removed at close
    std::chrono::steady_clock::time_point lastActivity_{};
    // A cancelled read's request, whose late answer the next reads drop, and until when.
    std::chrono::steady_clock::time_point staleUntil_{};
    std::array<uint8_t, 8> staleRequest_{};
    std::atomic<LineWaitHook*> waitHook_{nullptr};
    std::atomic<std::thread::id> waitHookThread_{};
    // The hook thread's current wait; touched on that thread only.
    int waitDepth_ = 0;
    bool waitShown_ = false;
    std::chrono::steady_clock::time_point waitStart_{};
    std::chrono::steady_clock::time_point lastPump_{}; // the hook last let the event loop run
};
