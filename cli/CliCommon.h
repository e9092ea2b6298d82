// What every command of tars45-cli shares: the exit statuses, the error line, the line
// options (--port, --baud, --address, --timeout, --verbose) and one session on the port.
#pragma once

#include "Commands.h"
#include "ConfigWriteJob.h"
#include "Connection.h"
#include "ProgramTransfer.h"
#include "Rg45p.h"
#include "Rgcom.h"
#include "Rgmbus.h"
#include "Rgport.h"
#include "Transfer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

class StopOnSignal;

namespace cli {

class PortSession;

// The exit statuses; a run stopped by SIGINT or SIGTERM ends with 128 + the signal instead.
// An archive file larger than the buffer is done on what fits but is no success either.
enum Exit { Ok = 0, InstrumentError = 1, PartlyRead = 1, UsageError = 2 };

// "tars45-cli: <text>" on standard error.
void error(const QString& text);
// A line of its own on standard error (log lines, progress).
void say(const QString& text);
// A request the instrument did not answer or refused: said, and InstrumentError.
int requestFailed(uint8_t result);

// The line a command talks on.
struct LineOptions {
    QString port;
    int baudIndex = DefaultBaudIndex;
    uint8_t address = 1;
    int timeoutMs = 8000;
    bool verbose = false;
};

enum class LineOption {
    Other, // not one of the line options: the caller's own
    Taken, // taken, with its value
    Bad,   // its value is wrong; said on standard error
};
// Takes args[i] (and its value, advancing i) when it is --port, --baud, --address, --timeout
// or --verbose.
LineOption takeLineOption(const QStringList& args, int& i, LineOptions& line);
// A configuration file of exactly 1024 bytes into `image`: Ok, or UsageError after saying why.
int loadImage(const QString& path, QByteArray& image);
// Without --port: the first path of TARS45_PORTS.
void defaultPort(LineOptions& line);

// Answers what the window would ask, as a script wants it: the log under --verbose, messages
// as error lines, a running archive stopped for a write and started again afterwards, the
// archive volume never changed (that would delete the archive).
class CliView : public ConnectionView,
                public TransferView,
                public DownloadView,
                public ArchiveView,
                public ProgramTransferView,
                public ConfigWriteHost {
public:
    explicit CliView(bool verbose) : verbose_(verbose) {}

    void ShowStatus(const QString& text) override { log(text); }
    void messageBox(const QString& text) override { error(text); }
    void versionAccepted(const uint8_t* version) override;
    void mainStatus(const QString&) override {}
    void log(const QString& text) override;
    // ConfigWriteHost
    bool confirm(ConfigWriteQuestion question) override {
        return question == ConfigWriteQuestion::StopArchive;
    }
    void archiveVolumeKept(uint8_t volume) override;
    void beforeArchivePause() override;
    bool stopRequested() const override { return carryOn && !carryOn->load(); }

    RgDevice* device = nullptr;
    PortSession* session = nullptr;
    // Cleared by a signal during a write; none: nothing stops it.
    const std::atomic<bool>* carryOn = nullptr;

private:
    bool verbose_;
};

// One connection to the instrument: the port with the line's speed and time-out, Modbus on
// it, the identification of a connect.
class PortSession {
public:
    explicit PortSession(const LineOptions& line);
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    // Opens the port and identifies the instrument: Ok, or the status after saying why.
    int connect();
    // The same for a run that a signal may stop: a signal during the connect ends it as
    // stopped, whatever the connect gave.
    int connect(const StopOnSignal& stopper);
    // Opens the port only, for plain Modbus requests that any slave answers.
    int open();
    // A run ended by SIGINT or SIGTERM: the port is released, the status is the shell's.
    int stopped(const StopOnSignal& stopper);
    // The Modbus packet lines go to the log too (under --verbose).
    void logPackets();

    const LineOptions& line() const { return line_; }
    ComPort& port() { return port_; }
    Modbus& modbus() { return mb_; }
    RgDevice& device() { return device_; }
    const uint8_t& address() const { return address_; }
    CliView& view() { return view_; }
    Connection& connection() { return connection_; }
    ArchiveControl& archive() { return archive_; }
    ConfigWriteJob& writeJob() { return writeJob_; }
    // The archive process as the instrument reports it; the request's result byte.
    uint8_t readArchiveState();

private:
    LineOptions line_;
    uint8_t address_;
    ComPort port_;
    Modbus mb_{port_};
    RgDevice device_;
    CliView view_;
    Connection connection_;
    ArchiveControl archive_{mb_, address_, view_};
    ConfigWriteJob writeJob_{mb_, device_, address_, archive_, view_};
};

} // namespace cli
