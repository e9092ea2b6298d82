/*
 * Gives an Instrument the behaviour of the simulated device. install hooks registers, memory
 * windows and function codes to handlers that capture this, and the password handler also captures
 * the instrument, so both must stay alive together. The configuration is edited in image_ through
 * the image window and copied to committed_ only when 1 is written to the commit register. Every
 * time is now_() plus clockOffset_, read as UTC civil time, and setting the clock changes only
 * that offset. Function 65 requests go to the ArchiveModel or, for the page sub-type, to
 * flashRead, and recordDue adds the samples that have fallen due.
 */
#include "DeviceModel.h"

#include "FlashPages.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <numbers>

namespace sim {

namespace {

using namespace std::chrono;

// Replies to a read of `count` registers from a block of `n` 16-bit words that only makes
// sense from its first register on.
Response wordsReply(const uint16_t* words, uint16_t n, uint16_t count) {
    // Words go out high byte first. Example: factory number 1234567 is the words 0x0012 and
    // 0xD687, so a count of 2 gives bytes 00 12 D6 87. A count of 5 over four words is an address
    // error.
    if (count == 0)
        return Response::fail(IllegalDataValue);
    if (count > n)
        return Response::fail(IllegalDataAddress);
    Bytes body;
    for (uint16_t i = 0; i < count; ++i) {
        body.push_back(static_cast<uint8_t>(words[i] >> 8));
        body.push_back(static_cast<uint8_t>(words[i] & 0xFF));
    }
    return Response::ok(std::move(body));
}

// Word i is bytes 2i and 2i+1 of the block, high byte first: seconds and zero, hour and minute,
// month and day, then year / 100 and year % 100.
uint16_t clockWord(const ClockBlock& b, int i) {
    return static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
}

// The host's offset from UTC now, so that the instrument starts on local time.
system_clock::duration localOffset() {
    // tm_gmtoff is the local zone's offset east of UTC. When localtime_r fails, the clock starts
    // on UTC.
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    return seconds(tm.tm_gmtoff);
}

} // namespace

DeviceModel::DeviceModel(const SimOptions& options)
    : image_(defaultImage(options)), committed_(image_), factoryNumber_(options.factoryNumber),
      now_([] { return system_clock::now(); }),
      clockOffset_(localOffset() + seconds(options.clockOffsetS)),
      archive_(
          generateArchive({options.archivePackets, options.archiveSamples, options.archiveSeed})) {
    // A period of 0 or below leaves recording off; setRecordPeriod clamps anything above 60.
    if (options.recordPeriod > 0)
        setRecordPeriod(options.recordPeriod);
}

void DeviceModel::install(Instrument& in) {
    in.mapWindow(MemoryWindowRegister, {[this](uint16_t count) { return readImage(count); },
                                        [this](uint16_t count, std::span<const uint8_t> data) {
                                            return writeImage(count, data);
                                        }});

    in.hookRegisters(
        reg::Commit, 1,
        {[this](uint16_t, uint16_t) { return static_cast<uint16_t>(measuredValue() & 0xFFFF); },
         [this](uint16_t, uint16_t value) { return commit(value); }});

    in.hookRegisters(reg::Password, 1, {nullptr, [&in](uint16_t r, uint16_t value) -> uint8_t {
                                            if (value > MaxPassword)
                                                return IllegalDataValue;
                                            in.setReg(r, value);
                                            return 0;
                                        }});

    // The clock: a block read or write at 40 or 42 sees the whole block at once; single
    // registers read or patch their own word.
    const RegisterWindow clockWindow{[this](uint16_t count) { return clockWindowRead(count); },
                                     [this](uint16_t count, std::span<const uint8_t> data) {
                                         return clockWindowWrite(count, data);
                                     }};
    in.mapWindow(reg::Clock, clockWindow);
    in.mapWindow(reg::ClockSync, clockWindow);
    // A single-register write reads the whole current block, replaces one word and validates the
    // block as a whole. Example: writing 0x0E1E to register Clock + 1 sets hour 14 and minute 30
    // and keeps the date.
    in.hookRegisters(
        reg::Clock, 4,
        {[this](uint16_t r, uint16_t) { return clockWord(clockBlock(), r - reg::Clock); },
         [this](uint16_t r, uint16_t value) {
             ClockBlock b = clockBlock();
             const size_t i = 2 * static_cast<size_t>(r - reg::Clock);
             b[i] = static_cast<uint8_t>(value >> 8);
             b[i + 1] = static_cast<uint8_t>(value & 0xFF);
             return setClock(b);
         }});

    in.setFunction(0x41, [this](const Request& rq) { return archiveRequest(rq); });
    in.setFunction(ProgramFunction, [this](const Request& rq) { return programs_.request(rq); });
    in.hookRegisters(reg::ArchiveDelete, 1,
                     {nullptr, [this](uint16_t, uint16_t value) { return deleteArchive(value); }});

    // Read-only blocks: a read from their first register sees one consistent value.
    auto refuseWrite = [](uint16_t, uint16_t) -> uint8_t { return IllegalDataAddress; };
    // A block read gives the high word, the low word, then two zero words.
    in.mapWindow(reg::FactoryNumber,
                 {[this](uint16_t count) {
                      const uint16_t w[4] = {static_cast<uint16_t>(factoryNumber_ >> 16),
                                             static_cast<uint16_t>(factoryNumber_ & 0xFFFF), 0, 0};
                      return wordsReply(w, 4, count);
                  },
                  nullptr});
    in.hookRegisters(reg::FactoryNumber, 2,
                     {[this](uint16_t r, uint16_t) {
                          return static_cast<uint16_t>(
                              r == reg::FactoryNumber ? factoryNumber_ >> 16 : factoryNumber_);
                      },
                      refuseWrite});
    in.mapWindow(
        reg::MeasuredValue,
        {[this](uint16_t count) {
             const auto v = static_cast<uint32_t>(measuredValue());
             const uint16_t w[2] = {static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v)};
             return wordsReply(w, 2, count);
         },
         nullptr});
    // A single read here gives only the high word; the low word comes only through a block read of
    // the window.
    in.hookRegisters(reg::MeasuredValue, 1,
                     {[this](uint16_t, uint16_t) {
                          return static_cast<uint16_t>(static_cast<uint32_t>(measuredValue()) >>
                                                       16);
                      },
                      refuseWrite});
}

void DeviceModel::setImage(const ImageBytes& image) {
    image_ = image;
    committed_ = image;
}

// count packs the word offset in its high byte and the word count in its low byte. Example: 0x1004
// reads 4 words from word 16.
Response DeviceModel::readImage(uint16_t count) const {
    const int offset = count >> 8;
    const int words = count & 0xFF;
    if (words == 0)
        return Response::fail(IllegalDataValue);
    if (offset + words > ImageWords)
        return Response::fail(IllegalDataAddress);
    return Response::ok(wordsToWire(image_, offset, words));
}

uint8_t DeviceModel::writeImage(uint16_t count, std::span<const uint8_t> data) {
    const int offset = count >> 8;
    const int words = count & 0xFF;
    if (words == 0 || data.size() != 4u * static_cast<size_t>(words))
        return IllegalDataValue;
    if (offset + words > ImageWords)
        return IllegalDataAddress;
    // The chosen byte is saved before the words are stored and put back afterwards, so the write
    // is acknowledged yet that byte keeps its value. A negative or out-of-range offset turns this
    // off.
    const bool ignored =
        ignoredImageByte_ >= 0 && static_cast<size_t>(ignoredImageByte_) < ImageSize;
    const uint8_t kept = ignored ? image_[static_cast<size_t>(ignoredImageByte_)] : 0;
    wordsFromWire(image_, offset, data);
    if (ignored)
        image_[static_cast<size_t>(ignoredImageByte_)] = kept;
    return 0;
}

uint8_t DeviceModel::commit(uint16_t value) {
    if (value != 1)
        return IllegalDataValue;
    // Only the value 1 commits. Each commit copies the whole working image and is counted.
    committed_ = image_;
    ++commits_;
    return 0;
}

void DeviceModel::setTimeSource(TimeSource now) {
    now_ = std::move(now);
}

// The instrument's civil time is kept as if it were UTC: no time zone, no daylight saving.
ClockBlock DeviceModel::clockBlock() const {
    // The time is split into a day and the time within it, and the year is stored as two bytes.
    const auto t = floor<seconds>(now_() + clockOffset_);
    const auto midnight = floor<days>(t);
    const year_month_day ymd{midnight};
    const hh_mm_ss hms{t - midnight};
    const int year = static_cast<int>(ymd.year());
    return {static_cast<uint8_t>(hms.seconds().count()),
            0,
            static_cast<uint8_t>(hms.hours().count()),
            static_cast<uint8_t>(hms.minutes().count()),
            static_cast<uint8_t>(static_cast<unsigned>(ymd.month())),
            static_cast<uint8_t>(static_cast<unsigned>(ymd.day())),
            static_cast<uint8_t>(year / 100),
            static_cast<uint8_t>(year % 100)};
}

uint8_t DeviceModel::setClock(const ClockBlock& b) {
    const int y = b[6] * 100 + b[7];
    const year_month_day ymd{year{y}, month{b[4]}, day{b[5]}};
    // The byte after the seconds is not looked at. ymd.ok() refuses days that the month lacks,
    // such as day 30 of month 2.
    if (b[7] > 99 || y < FirstClockYear || y > LastClockYear || !ymd.ok() || b[2] > 23 ||
        b[3] > 59 || b[0] > 59)
        return IllegalDataValue;
    const sys_seconds set = sys_days(ymd) + hours(b[2]) + minutes(b[3]) + seconds(b[0]);
    // Storing the difference from now_ makes clockTime return the set time at this instant and run
    // on from it. With recording on, the next sample falls at the set time itself and is written
    // on the next recordDue.
    clockOffset_ = set - now_();
    // Recording goes on from the new time, as the instrument's does after its clock is set.
    if (recordPeriod_ > 0)
        nextRecord_ = clockTime();
    return 0;
}

ArchiveTime DeviceModel::clockTime() const {
    return floor<seconds>(now_() + clockOffset_);
}

void DeviceModel::setRecordPeriod(int period) {
    recordPeriod_ = std::clamp(period, 0, 60);
    // The first sample comes one period after now; a period of 0 stops recordDue from recording.
    nextRecord_ = clockTime() + seconds(recordPeriod_);
}

void DeviceModel::recordDue() {
    if (recordPeriod_ <= 0)
        return;
    const ArchiveTime now = clockTime();
    // Catches up every sample due since the last call. Example: with period 10, the next sample
    // due at second 0 and now at second 35, it records at 0, 10, 20 and 30 and leaves nextRecord_
    // at 40.
    while (nextRecord_ <= now) {
        // A slow wave over ten minutes inside the code range, so a chart of it shows a line.
        const double phase =
            2 * std::numbers::pi * double(nextRecord_.time_since_epoch().count() % 600) / 600.0;
        // 0.5 plus or minus 0.4 keeps each code between 10% and 90% of the span from SampleCodeMin
        // to SampleCodeMax.
        const auto code = static_cast<uint16_t>(SampleCodeMin + (SampleCodeMax - SampleCodeMin) *
                                                                    (0.5 + 0.4 * std::sin(phase)));
        archive_.record(nextRecord_, static_cast<uint16_t>(recordPeriod_), code);
        nextRecord_ += seconds(recordPeriod_);
    }
}

Response DeviceModel::clockWindowRead(uint16_t count) const {
    const ClockBlock b = clockBlock();
    const uint16_t w[4] = {clockWord(b, 0), clockWord(b, 1), clockWord(b, 2), clockWord(b, 3)};
    return wordsReply(w, 4, count);
}

// A block write at 40 or 42 carries the block from d0 on; a shorter one patches its start.
uint8_t DeviceModel::clockWindowWrite(uint16_t count, std::span<const uint8_t> data) {
    // Example: count 2 with 4 bytes replaces the seconds, the zero byte, the hour and the minute
    // of the current block; the date stays.
    if (count == 0 || data.size() != 2u * count)
        return IllegalDataValue;
    if (count > 4)
        return IllegalDataAddress;
    ClockBlock b = clockBlock();
    std::copy(data.begin(), data.end(), b.begin());
    return setClock(b);
}

DeviceModel::Range DeviceModel::measuringRange() const {
    const int low = readInt16(image_, field::RangeLow);
    const int high = readInt16(image_, field::RangeHigh);
    // An empty or reversed range falls back to 0..100, so the measured value still moves.
    if (low >= high)
        return {0.0, 100.0};
    // Example: the default image's 0 and 3200 with scale 0.1 give 0..320.
    const double scale = image_[field::SensorType] == VoltSensorType ? 100.0 : 0.1;
    return {low * scale, high * scale};
}

int32_t DeviceModel::measuredValue() const {
    const Range r = measuringRange();
    const auto period = MeasuredPeriod.count();
    const auto ms = duration_cast<milliseconds>(now_().time_since_epoch()).count();
    // The double modulo keeps the phase non-negative even for a negative millisecond count.
    const double phase =
        2 * std::numbers::pi * double((ms % period + period) % period) / double(period);
    // The value stays between 5% and 95% of the range. Example: for range 0..320 at phase 0 it is
    // 160, sent as 160000 thousandths.
    const double value = r.low + (r.high - r.low) * (0.5 + 0.45 * std::sin(phase));
    const double thousandths = std::round(value * 1000.0);
    return static_cast<int32_t>(std::clamp(thousandths, double(std::numeric_limits<int32_t>::min()),
                                           double(std::numeric_limits<int32_t>::max())));
}

uint8_t DeviceModel::deleteArchive(uint16_t value) {
    if (value != 1)
        return IllegalDataValue;
    ++deletions_;
    archive_.clear();
    return 0;
}

Response DeviceModel::archiveRequest(const Request& rq) {
    if (rq.size() < 5)
        return Response::fail(IllegalDataValue);
    // Frames shorter than address, function, sub-type and two CRC bytes are refused before
    // frame[2] is read. The flash-page sub-type gets only the payload after the sub-type.
    if (rq.frame[2] == flashmem::ReadPage)
        return flashRead(archive_.blocks(), rq.frame.subspan(3, rq.size() - 5));
    // Cuts the address and function from the front and the CRC from the end, so the model gets the
    // sub-type followed by the payload.
    return archive_.request(rq.frame.subspan(2, rq.size() - 4), factoryNumber_);
}

} // namespace sim
