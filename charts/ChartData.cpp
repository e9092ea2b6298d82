#include "ChartData.h"

#include "ArchiveCalendar.h"
#include "Rgggf.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "sample codes are read in place as little-endian words");

namespace {

constexpr int HeaderOffset = 4; // from a block's length field
constexpr int SamplesOffset = 20;

uint32_t u32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The length of the block whose length field is at `offset`, 0 at the end of the chain, by
// the buffer's own rule (a damaged length that would run past the area also ends it).
int chainLength(const uint8_t* data, int64_t offset) {
    if (offset < 0 || offset >= SampleBuffer::ChainEnd)
        return 0;
    const uint32_t length = u32At(data + offset);
    if (length > static_cast<uint32_t>(SampleBuffer::DataSize - offset - 4))
        return 0;
    return static_cast<int>(length);
}

// Min/max of a run of codes in place; written plainly so that the compiler vectorises it.
CodeRange runRange(const uint8_t* p, int n) {
    uint16_t lo = 0xFFFF, hi = 0;
    for (int i = 0; i < n; ++i) {
        uint16_t c;
        std::memcpy(&c, p + 2 * i, 2);
        lo = std::min(lo, c);
        hi = std::max(hi, c);
    }
    return {lo, hi};
}

} // namespace

void ChartData::reset(const SampleBuffer& buffer) {
    data_ = buffer.Data();
    blocks_.clear();
    marks_.clear();
    samples_ = 0;

    // The chain's headers first: they are few, and the summary then knows its size.
    int64_t at = 0;
    for (int length; (length = chainLength(data_, at)) != 0; at += length + 8) {
        const uint8_t* h = data_ + at + HeaderOffset;
        ChartBlock b;
        b.first = samples_;
        b.count = std::max(0, length - SampleBuffer::HeaderSize) / 2;
        b.sampleOffset = static_cast<int>(at) + SamplesOffset;
        const int16_t stored = static_cast<int16_t>(h[0] | h[1] << 8);
        b.period = stored >= 1 && stored <= 60 ? stored : 3;
        b.sensorType = h[2];
        b.unitCode = h[3];
        b.minimum = static_cast<int16_t>(h[4] | h[5] << 8);
        b.maximum = static_cast<int16_t>(h[6] | h[7] << 8);
        if (b.unitCode & 0x80) {
            b.minimum *= 10;
            b.maximum *= 10;
        }
        const uint8_t* stamp = h + 8;
        b.startSecondOfDay = stamp[3] * 3600 + stamp[2] * 60 + stamp[1];
        b.start = archiveSeconds(dayNumber(stamp[4], stamp[5], stamp[6]), b.startSecondOfDay);
        samples_ += b.count;
        blocks_.push_back(b);
    }

    // Marks as the plot lays them out: a gap mark where a block starts more than three
    // periods away from where the previous one ended (the first block always), a
    // parameter-change mark where the parameters change.
    int64_t runningEnd = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const ChartBlock& b = blocks_[i];
        if (3 * static_cast<int64_t>(b.period) < std::llabs(b.start - runningEnd))
            marks_.push_back({b.first, ChartMark::Gap});
        runningEnd = b.start + static_cast<int64_t>(b.count) * b.period;
        if (i + 1 < blocks_.size() && !b.sameParameters(blocks_[i + 1]))
            marks_.push_back({b.first + b.count, ChartMark::Parameters});
    }
    std::stable_sort(marks_.begin(), marks_.end(),
                     [](const ChartMark& a, const ChartMark& b) { return a.x < b.x; });

    // The summary, in one pass over the samples.
    level1_.assign((samples_ + Chunk - 1) >> ChunkShift, CodeRange{});
    for (const ChartBlock& b : blocks_) {
        const uint8_t* p = data_ + b.sampleOffset;
        int g = b.first;
        const int end = b.first + b.count;
        while (g < end) {
            const int n = std::min(end, ((g >> ChunkShift) + 1) << ChunkShift) - g;
            level1_[g >> ChunkShift].add(runRange(p, n));
            p += 2 * n;
            g += n;
        }
    }
    const size_t per = size_t{1} << LevelShift;
    level2_.assign((level1_.size() + per - 1) / per, CodeRange{});
    for (size_t i = 0; i < level1_.size(); ++i)
        level2_[i >> LevelShift].add(level1_[i]);
}

int ChartData::blockAt(int index) const {
    if (blocks_.empty())
        return -1;
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                               [](int i, const ChartBlock& b) { return i < b.first; });
    if (it != blocks_.begin())
        --it;
    // Empty blocks share their first index with the next one: take the one holding samples.
    while (it + 1 != blocks_.end() && index >= it->first + it->count && (it + 1)->first <= index)
        ++it;
    return static_cast<int>(it - blocks_.begin());
}

uint16_t ChartData::code(int index) const {
    const int bi = blockAt(index);
    if (bi < 0)
        return 0;
    const ChartBlock& b = blocks_[bi];
    const int k = std::clamp(index - b.first, 0, std::max(0, b.count - 1));
    uint16_t c;
    std::memcpy(&c, data_ + b.sampleOffset + 2 * k, 2);
    return c;
}

CodeRange ChartData::rawRange(int begin, int end) const {
    CodeRange r;
    if (begin >= end)
        return r;
    int bi = blockAt(begin);
    int g = begin;
    while (g < end && bi < static_cast<int>(blocks_.size())) {
        const ChartBlock& b = blocks_[bi];
        const int stop = std::min(end, b.first + b.count);
        if (stop > g)
            r.add(runRange(data_ + b.sampleOffset + 2 * (g - b.first), stop - g));
        g = std::max(g, stop);
        ++bi;
    }
    return r;
}

CodeRange ChartData::range(int begin, int end) const {
    begin = std::max(begin, 0);
    end = std::min(end, samples_);
    CodeRange r;
    if (begin >= end)
        return r;
    const int chunkBegin = (begin + Chunk - 1) >> ChunkShift; // first whole chunk
    const int chunkEnd = end >> ChunkShift;                   // past the last whole chunk
    if (chunkBegin >= chunkEnd)
        return rawRange(begin, end);
    r.add(rawRange(begin, chunkBegin << ChunkShift));
    r.add(rawRange(chunkEnd << ChunkShift, end));
    const int per = 1 << LevelShift;
    int c = chunkBegin;
    for (; c < chunkEnd && (c & (per - 1)) != 0; ++c)
        r.add(level1_[c]);
    for (; c + per <= chunkEnd; c += per)
        r.add(level2_[c >> LevelShift]);
    for (; c < chunkEnd; ++c)
        r.add(level1_[c]);
    return r;
}

QString ChartData::timeLabel(int index, bool seconds) const {
    if (index < 0 || index >= samples_)
        return {};
    const ChartBlock& b = blocks_[blockAt(index)];
    const int64_t t = b.startSecondOfDay + static_cast<int64_t>(index - b.first) * b.period;
    const int hours = static_cast<int>(t / 3600);
    const int minutes = static_cast<int>(t / 60 % 60);
    if (seconds)
        return QString::asprintf("%02d:%02d:%02d", hours, minutes, static_cast<int>(t % 60));
    return QString::asprintf("%02d:%02d", hours, minutes);
}

size_t ChartData::memoryBytes() const {
    return blocks_.capacity() * sizeof(ChartBlock) + level1_.capacity() * sizeof(CodeRange) +
           level2_.capacity() * sizeof(CodeRange) + marks_.capacity() * sizeof(ChartMark);
}
