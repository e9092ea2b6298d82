// Time of a chart position: which block holds a sample and when that sample was taken.
#include "Rgggf.h"

namespace {

constexpr int HeaderOffset = 4;               // from a block's length field
constexpr int StampOffset = HeaderOffset + 8; // the time stamp ends the header

} // namespace

std::optional<SampleBuffer::SampleTimeText> SampleBuffer::SampleTime(int index) const {
    if (index < 0)
        return std::nullopt;
    int64_t before = 0; // samples of the blocks already passed
    int64_t at = 0;
    for (int length; (length = chainLength(at)) != 0; at += length + 8) {
        const int samples = sampleBytes(static_cast<int>(at)) / 2;
        if (before + samples < index) {
            before += samples;
            continue;
        }
        const uint8_t* block = data_.get() + at;
        const int16_t stored =
            static_cast<int16_t>(block[HeaderOffset] | block[HeaderOffset + 1] << 8);
        const uint8_t* stamp = block + StampOffset;
        const int secondOfDay = stamp[3] * 3600 + stamp[2] * 60 + stamp[1];
        const int64_t seconds =
            archiveSeconds(dayNumber(stamp[4], stamp[5], 2000 + stamp[6]), secondOfDay) +
            (index - before) * limitedPeriod(stored);
        const CalendarDate date = dateOfDayNumber(static_cast<int>(seconds / 86400));
        const int second = static_cast<int>(seconds % 86400);
        // A full year: the same text as "20" and two digits up to 2099, and still right after.
        return SampleTimeText{
            QString::asprintf("%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60),
            QString::asprintf("%02d-%02d-%04d", date.day, date.month, date.year), seconds};
    }
    return std::nullopt;
}
