// The regulator program store of the sample buffer: 128 little-endian words holding programs
// one after another (header word with the step count in its upper 16 bits, a word with the
// program number and duration, then one word per step).
#include "Rgggf.h"

#include <algorithm>

namespace {

// The default step table, indexed by the top byte of a step word, giving the name, how
// `ListPrograms` formats the value, and a range. A negative minimum is what makes `ListPrograms`
// read the 24-bit value as signed. Entry 0 is never formatted, since type 0 prints "--".
constexpr std::array<SampleBuffer::StepType, SampleBuffer::StepTypeCount> Steps = {{
    {"--", SampleBuffer::StepNone, 0, 0},           {"ch", SampleBuffer::StepInteger, 0, 9},
    {"vl", SampleBuffer::StepTenths, -1000, 25000}, {"lm", SampleBuffer::StepTenths, -1000, 25000},
    {"ln", SampleBuffer::StepTenths, -1000, 25000}, {"sp", SampleBuffer::StepTenths, -1000, 25000},
    {"fn", SampleBuffer::StepInteger, 0, 3},        {"br", SampleBuffer::StepInteger, 0, 3},
    {"er", SampleBuffer::StepInteger, 0, 3},        {"r1", SampleBuffer::StepInteger, 0, 5},
    {"r2", SampleBuffer::StepInteger, 0, 5},        {"r3", SampleBuffer::StepInteger, 0, 5},
    {"rt", SampleBuffer::StepTime, 0, 0},           {"id", SampleBuffer::StepInteger, 1, 3},
    {"sb", SampleBuffer::StepInteger, 1, 8},        {"dl", SampleBuffer::StepTime, 0, 0},
    {"gt", SampleBuffer::StepInteger, 0, 127},      {"se", SampleBuffer::StepInteger, 0, 0},
    {"nd", SampleBuffer::StepInteger, 0, 0},        {"tg", SampleBuffer::StepTime, 0, 0},
    {"tw", SampleBuffer::StepTime, 0, 0},           {"sg", SampleBuffer::StepTime, 0, 0},
    {"sw", SampleBuffer::StepTime, 0, 0},           {"ns", SampleBuffer::StepInteger, 1, 8},
    {"st", SampleBuffer::StepInteger, 0, 0},        {"ds", SampleBuffer::StepInteger, 0, 3},
}};

// Holds each table entry at 12 bytes, so a change to the layout of `StepType` fails to compile
// here.
static_assert(sizeof(SampleBuffer::StepType) == 12);

// Hours are not reduced to a day: 90061 seconds gives "25:01:01".
QString clockText(uint32_t seconds) {
    return QString::asprintf("%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

} // namespace

// Returns the static table itself, which lives as long as the program.
const std::array<SampleBuffer::StepType, SampleBuffer::StepTypeCount>&
SampleBuffer::DefaultStepTable() {
    return Steps;
}

// The read position is left as it is; `CountPrograms` is what rewinds it.
void SampleBuffer::ClearPrograms() {
    programs_.fill(0);
    programWritePos_ = 0;
    programWordCount_ = 0;
}

// Clears the store and returns the notice for the caller to show or drop.
QString SampleBuffer::ClearProgramsWithNotice() {
    ClearPrograms();
    return QStringLiteral("Буфер пуст!");
}

// Takes a reply-shaped frame: byte 3 is the data count and the data starts at byte 4. Bytes go in
// little-endian order at the running byte position, so successive frames join into one stream. The
// count is capped by the frame length (frame[3] = 6 with length 8 stores 4 bytes) and by
// `ProgramBytes`.
void SampleBuffer::StorePrograms(const uint8_t* frame, int length) {
    if (frame == nullptr || length < 4)
        return;
    const int count = std::min<int>(frame[3], length - 4);
    for (int i = 0; i < count && programWritePos_ < ProgramBytes; ++i, ++programWritePos_) {
        // Byte position 5 lands in word 1 at shift 8, replacing only that byte of the word.
        const int shift = 8 * (programWritePos_ % 4);
        uint32_t& word = programs_[programWritePos_ / 4];
        word = (word & ~(0xFFu << shift)) | static_cast<uint32_t>(frame[4 + i]) << shift;
    }
    // Only whole words count: a byte position of 10 gives 2 words, and the half-filled third word
    // stays out of reach.
    programWordCount_ = programWritePos_ / 4;
}

// A program counts only when all its words were stored: a header with a large step count
// would otherwise send the walk past the store.
int SampleBuffer::programStepsAt(int word) const {
    if (word >= programWordCount_)
        return -1;
    const int steps = static_cast<int>(programs_[word] >> 16);
    // A step count of 0 is the closing header that ends the walk. Besides the steps, a program
    // needs its header and title words: header 3 steps at word 0 fits a count of 5 words but not
    // 4.
    if (steps == 0 || word + 2 + steps > programWordCount_)
        return -1;
    return steps;
}

int SampleBuffer::CountPrograms() {
    programReadPos_ = 0;
    int programs = 0;
    // Counting stops at the first program that fails the check, so nothing after it is counted.
    for (int word = 0, steps; (steps = programStepsAt(word)) > 0; word += steps + 2)
        ++programs;
    return programs;
}

// Copies from the read position onward and returns fewer than asked at the end of the stored
// words, 0 once they are exhausted.
int SampleBuffer::ReadProgramWords(int count, uint32_t* out) {
    int copied = 0;
    while (copied < count && programReadPos_ < programWordCount_)
        out[copied++] = programs_[programReadPos_++];
    return copied;
}

uint32_t SampleBuffer::ProgramWord(int index) const {
    // An index outside the store reads as 0 rather than failing.
    return (index >= 0 && index < ProgramWords) ? programs_[index] : 0;
}

QStringList SampleBuffer::ListPrograms() const {
    QStringList lines;
    // The title word holds the program number in its top byte and the duration in seconds in its
    // low 24 bits. Title 0x05000E10 with 4 steps lists as "Prog 05 01:00:00 003".
    for (int word = 0, steps; (steps = programStepsAt(word)) > 0; word += steps + 2) {
        const uint32_t title = programs_[word + 1];
        const uint32_t duration = title & 0xFFFFFF;
        lines << QString::asprintf("Prog %02u %02u:%02u:%02u %03d", title >> 24, duration / 3600,
                                   duration / 60 % 60, duration % 60, steps - 1);
        for (int i = 0; i < steps; ++i) {
            const uint32_t step = programs_[word + 2 + i];
            const uint32_t type = step >> 24;
            const uint32_t raw = step & 0xFFFFFF;
            if (type == 0) {
                lines << QStringLiteral("    --");
                continue;
            }
            // A type past the table is shown by number with a neutral name.
            const StepType* known = type < StepTypeCount ? &stepTable_[type] : nullptr;
            const char* name = known ? known->name : "??";
            // An unknown type is printed as an unsigned integer.
            const uint8_t kind = known ? known->kind : uint8_t{StepInteger};
            // Types whose range goes below zero carry 24-bit two's complement values.
            const int32_t value = (known && known->minimum < 0 && (raw & 0x800000))
                                      ? static_cast<int32_t>(raw) - 0x1000000
                                      : static_cast<int32_t>(raw);
            if (kind == StepTime)
                lines << QString::asprintf("%3d %2s  ", i, name) + clockText(raw);
            else if (kind == StepTenths)
                lines << QString::asprintf("%3d %2s  %8.1f", i, name, value * 0.1);
            else
                lines << QString::asprintf("%3d %2s  %8d", i, name, value);
        }
    }
    return lines;
}
