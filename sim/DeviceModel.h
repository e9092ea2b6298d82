// The instrument's own state behind its command registers, plugged into an Instrument through
// its windows and hooks:
//   14      fixed output current: plain storage
//   22      service password, 0..9999
//   40..43  clock, the 8-byte ClockBlock; a block write at 40 sets it, one at 42 (the
//           synchronisation command) too, and a read at either returns it
//   45      archive deletion command: writing 1 deletes the archive
//   55..56  factory number, high word first; a read of four registers at 55 ends in two zeros
//   57..58  measured value, signed thousandths, high word first
//   58      commit: writing 1 commits the configuration image
//   60      archive process, 0 stopped, non-zero running: plain storage
//   204     image window (MemoryWindowRegister): count = word offset × 256 + words
// and function 65, the archive reads (ArchiveModel.h).
#pragma once

#include "ArchiveModel.h"
#include "ConfigImage.h"
#include "Instrument.h"
#include "ProgramMemory.h"
#include "Simulator.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace sim {

namespace reg {
inline constexpr uint16_t FixedCurrent = 14;
inline constexpr uint16_t Password = 22;
inline constexpr uint16_t Clock = 40;
inline constexpr uint16_t ClockSync = 42;
inline constexpr uint16_t ArchiveDelete = 45;
inline constexpr uint16_t FactoryNumber = 55;
inline constexpr uint16_t MeasuredValue = 57;
inline constexpr uint16_t Commit = 58;
inline constexpr uint16_t ArchiveProcess = 60;
} // namespace reg

inline constexpr uint16_t MaxPassword = 9999;

// d0 seconds, d1 milliseconds (always 0: the clock counts whole seconds; ignored on write),
// d2 hours, d3 minutes, d4 month 1..12, d5 day, d6 year / 100, d7 year % 100. Register 40
// carries d0 << 8 | d1, register 41 d2 << 8 | d3, and so on.
using ClockBlock = std::array<uint8_t, 8>;
using TimeSource = std::function<std::chrono::system_clock::time_point()>;

// Years the clock accepts.
inline constexpr int FirstClockYear = 1900;
inline constexpr int LastClockYear = 2099;
// The measured value runs through this period.
inline constexpr std::chrono::milliseconds MeasuredPeriod{60'000};

class DeviceModel {
public:
    explicit DeviceModel(const SimOptions& options = {});
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // Takes over the command registers of `instrument`; its handlers refer to this model and
    // to `instrument`, so both must live as long as the instrument is used.
    void install(Instrument& instrument);

    // Configuration image, memory order. The image window reads and writes `image`; a commit
    // copies it to `committedImage`, the non-volatile copy.
    const ImageBytes& image() const { return image_; }
    const ImageBytes& committedImage() const { return committed_; }
    void setImage(const ImageBytes& image); // both copies: the image the instrument powers up with
    int commitCount() const { return commits_; }

    // Image window handlers: the data bytes of a read reply or an exception, and the result
    // of a block write (0 or an exception code).
    Response readImage(uint16_t count) const;
    uint8_t writeImage(uint16_t count, std::span<const uint8_t> data);
    uint8_t commit(uint16_t value);
    // A faulty instrument: image window writes are acknowledged as usual, but the byte at this
    // offset of the image (memory order, as in the `.bin` file) keeps its value; -1: none.
    void setIgnoredImageByte(int offset) { ignoredImageByte_ = offset; }

    uint32_t factoryNumber() const { return factoryNumber_; }
    void setFactoryNumber(uint32_t number) { factoryNumber_ = number; }

    // The instrument's clock runs from this source plus an offset that clock writes set. The
    // host clock by default; the clock starts at the host's local time.
    void setTimeSource(TimeSource now);
    ClockBlock clockBlock() const;
    // 0, or IllegalDataValue for a date or time outside the calendar (the clock is unchanged).
    uint8_t setClock(const ClockBlock& block);

    // Measuring range in the measured unit from the image, or 0..100 when the image's range
    // is unusable (low not below high).
    struct Range {
        double low;
        double high;
    };
    Range measuringRange() const;
    // Thousandths of the measured unit: a sine over MeasuredPeriod of the time source,
    // inside the measuring range.
    int32_t measuredValue() const;

    // The clock's time, whole seconds.
    ArchiveTime clockTime() const;
    // Recording: one sample per `period` seconds of the clock from now on (0 stops it).
    void setRecordPeriod(int period);
    // Records the samples due up to the clock's present time; called before every request
    // is answered, so the archive looks as if it had been recorded all along.
    void recordDue();

    uint8_t deleteArchive(uint16_t value);
    int archiveDeletions() const { return deletions_; }
    bool archiveEmpty() const { return archive_.empty(); }
    // The recorded archive and the state of its reads; generated from the options.
    ArchiveModel& archive() { return archive_; }
    const ArchiveModel& archive() const { return archive_; }
    // Function 65: the reply body or an exception.
    Response archiveRequest(const Request& rq);
    // Function 66: the regulator program store.
    ProgramMemory& programs() { return programs_; }
    const ProgramMemory& programs() const { return programs_; }

private:
    Response clockWindowRead(uint16_t count) const;
    uint8_t clockWindowWrite(uint16_t count, std::span<const uint8_t> data);

    ImageBytes image_;
    ImageBytes committed_;
    int commits_ = 0;
    int ignoredImageByte_ = -1;
    uint32_t factoryNumber_;
    TimeSource now_;
    std::chrono::system_clock::duration clockOffset_{};
    int deletions_ = 0;
    int recordPeriod_ = 0;
    ArchiveTime nextRecord_{};
    ArchiveModel archive_;
    ProgramMemory programs_;
};

} // namespace sim
