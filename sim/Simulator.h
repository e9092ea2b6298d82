// A simulated instrument: a Modbus RTU slave behind a pseudo-terminal.
#pragma once

#include "ArchiveBlock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Instrument;
class DeviceModel;

// The configuration image: 256 words of 32 bits, each little-endian in memory, as a `.bin`
// file holds it.
inline constexpr size_t ImageSize = 1024;
inline constexpr int ImageWords = 256;
using ImageBytes = std::array<uint8_t, ImageSize>;

struct SimOptions {
    uint8_t address = 1;                  // also answers address 0
    uint8_t version[4] = {1, 91, 0, 145}; // V1 V2 V3 V4 of the identification block
    bool fourChannel = false;             // identification data byte 24
    int paceBaud = 0;                     // 0: no wire pacing
    bool verbose = false;                 // frames to standard error
    uint32_t factoryNumber = 1234567;     // registers 55 and 56; the archive's end packet
    // The archive the instrument starts with (see ArchiveModel.h): packets of a full read,
    // end packet included (0 or 1: empty), or, when archiveSamples is above 0, that many
    // samples; the seed makes it.
    int archivePackets = 120;
    int archiveSamples = 0;
    uint32_t archiveSeed = 1;
    // Request and reply frames kept for requestsReceived() and repliesSent(): the newest this
    // many of each (about a quarter of a kilobyte per exchange); 0 keeps none.
    size_t historyLimit = 10000;
    // Further instruments sharing the line, after the one at `address`: their addresses and
    // factory numbers (a missing number is factoryNumber plus the position in the list). Each
    // has its own configuration and archive (seed archiveSeed plus the position); a frame for
    // an address nobody has is ignored, and address 0 is answered by the first instrument only.
    std::vector<uint8_t> busAddresses;
    std::vector<uint32_t> busFactoryNumbers;
    // Answer only while the terminal is set to this speed, as an instrument configured for it
    // hears nothing but noise at any other; 0: every speed.
    int lineBaud = 0;
    // Recording goes on while the simulator runs: every instrument adds one sample per this
    // many seconds (1..60) of its clock to its archive; 0: the archive stays as it started.
    int recordPeriod = 0;
    // The clock starts this many seconds away from the host's local time (an instrument whose
    // clock has drifted); clock writes set it as usual.
    int clockOffsetS = 0;
};

// Faults applied to the requests the simulator receives. Request numbers count every
// frame addressed to the simulator with a good CRC, starting at 1 after start() or
// resetFaults().
struct FaultPlan {
    int dropNth = 0;     // no reply to this request
    int dropEvery = 0;   // no reply to every k-th request
    int badCrcNth = 0;   // reply with a corrupted CRC
    int truncateNth = 0; // reply cut to truncateBytes bytes
    int truncateBytes = 0;
    int delayMs = 0;            // every reply sent this much later
    int silentFrom = 0;         // no reply from this request on (a pulled cable)
    int exceptionRegister = -1; // requests touching this register get exceptionCode
    uint8_t exceptionCode = 0;
    int exceptionNth = 0; // this request gets exceptionCode, whatever its function
    // Requests of this function (65: archive, 66: programs) get functionExceptionCode: every
    // one, or only the functionExceptionNth-th of them (counted from 1 among that function's).
    int functionException = 0;
    uint8_t functionExceptionCode = 0;
    int functionExceptionNth = 0;
    // Configuration blocks are acknowledged but this byte of the image (an offset in the
    // 1024-byte `.bin` file) is not stored; -1: every byte is.
    int ignoreImageWrite = -1;
};

class Simulator {
public:
    explicit Simulator(const SimOptions& options = {});
    ~Simulator(); // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal pair and starts serving on a thread of its own.
    bool start();
    void stop();
    // The terminal the configurator opens.
    std::string devicePath() const;

    // Thread-safe controls for tests.
    void setFaults(const FaultPlan& plan); // also restarts the request count
    void resetFaults();
    void setPaceBaud(int baud);
    void setRegister(uint16_t reg, uint16_t value);
    uint16_t registerValue(uint16_t reg) const;
    int requestCount() const; // good-CRC requests to our address since the last reset
    // The newest reply frames (up to SimOptions::historyLimit), in order.
    std::vector<std::vector<uint8_t>> repliesSent() const;
    // The speed the client last set on the terminal, in baud; 0 when unknown.
    int lineSpeed() const;

    bool isRunning() const;
    std::string lastError() const; // why start() failed
    SimOptions options() const;
    FaultPlan faults() const;
    // The newest request frames counted by requestCount() (up to SimOptions::historyLimit),
    // in order, as received.
    std::vector<std::vector<uint8_t>> requestsReceived() const;
    void clearHistory(); // forgets the received requests and sent replies
    // Runs fn on the instrument while the serving thread is held off: for reading or
    // changing state, and for adding behaviours (functions, register windows, hooks).
    void withInstrument(const std::function<void(Instrument&)>& fn);

    // The instrument's own state behind its command registers (see DeviceModel.h).
    ImageBytes image() const;          // as the image window reads it, memory order
    ImageBytes committedImage() const; // as last committed through register 58
    // Replaces both: an image the instrument powers up with.
    void setImage(const ImageBytes& image);
    int commitCount() const;
    int archiveDeletions() const; // deletion commands taken by register 45
    bool archiveEmpty() const;
    // The recorded archive. Replacing it ends a read under way and forgets where reads
    // stopped.
    void setArchive(std::vector<ArchiveBlock> blocks);
    std::vector<ArchiveBlock> archiveBlocks() const;
    // The archive of the instrument at `address` on the line (the first one's for an address
    // nobody has), with the samples recorded up to now.
    std::vector<ArchiveBlock> archiveBlocks(uint8_t address) const;
    int archivePacketCount() const; // packets a full read sends now, end packet included
    // The reply frames (with CRC) a full read of the present archive gets, in order.
    std::vector<std::vector<uint8_t>> archivePackets() const;
    // The function-65 frames among repliesSent(), exception replies included.
    std::vector<std::vector<uint8_t>> archiveRepliesSent() const;
    // Like withInstrument, for the clock's time source and the rest of the model.
    void withDevice(const std::function<void(DeviceModel&)>& fn);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sim
