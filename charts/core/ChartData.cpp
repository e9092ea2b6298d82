/*
 * Reads the sample codes of a buffer's block chain in place and answers min/max queries from a
 * two-level summary: level1_ holds one CodeRange per 64 samples, level2_ one per 64 level-one
 * entries. reset must run before any query and again after the buffer is refilled, since data_
 * points into the buffer. range joins raw runs at its two partial edges with whole summary entries
 * between them, and blockAt maps a chain-wide sample index to its block for code, timeLabel and
 * sampleSeconds.
 */
#include "ChartData.h"

#include "Rgggf.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

// The memcpy reads below take two bytes as a native word, so the build is refused on any other
// byte order.
static_assert(std::endian::native == std::endian::little,
              "sample codes are read in place as little-endian words");

namespace {

// Min/max of a run of codes in place; written plainly so that the compiler vectorises it.
CodeRange runRange(const uint8_t* p, int n) {
    // With n == 0 this returns low 0xFFFF above high 0, the same empty range as a default
    // CodeRange, which add leaves unchanged.
    uint16_t lo = 0xFFFF, hi = 0;
    for (int i = 0; i < n; ++i) {
        uint16_t c;
        // memcpy reads the word without assuming the block's data is two-byte aligned.
        std::memcpy(&c, p + 2 * i, 2);
        lo = std::min(lo, c);
        hi = std::max(hi, c);
    }
    return {lo, hi};
}

} // namespace

void ChartData::reset(const SampleBuffer& buffer, ChartPlot plot) {
    data_ = buffer.Data();
    blocks_ = std::move(plot.blocks);
    samples_ = plot.samples;
    // One list in ascending x; where both kinds fall on one sample the parameter change
    // comes first, as the plot adds it before the next block's gap.
    marks_.clear();
    marks_.reserve(plot.recordMarks.size() + plot.parameterMarks.size());
    size_t g = 0, p = 0;
    while (g < plot.recordMarks.size() || p < plot.parameterMarks.size()) {
        const bool takeParameters =
            p < plot.parameterMarks.size() &&
            (g == plot.recordMarks.size() || plot.parameterMarks[p] <= plot.recordMarks[g]);
        if (takeParameters)
            marks_.push_back({plot.parameterMarks[p++], ChartMark::Parameters});
        else
            marks_.push_back({plot.recordMarks[g++], ChartMark::Gap});
    }

    // The summary, in one pass over the samples.
    level1_.assign((samples_ + Chunk - 1) >> ChunkShift, CodeRange{});
    for (const PlotBlock& b : blocks_) {
        const uint8_t* p = data_ + b.dataOffset;
        int g = b.first;
        const int end = b.first + b.count;
        while (g < end) {
            // A run ends at the end of g's chunk or of the block: with g = 100 and end = 300, n =
            // min(300, 128) - 100 = 28, so no run straddles two level-one entries.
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
    // The first block starting after index, stepped back once, is the last block starting at or
    // before it; an index below every block keeps block 0, one past the chain gets the last block.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                               [](int i, const PlotBlock& b) { return i < b.first; });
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
    const PlotBlock& b = blocks_[bi];
    // An index past the chain reads the last block's final code, one before it the first block's
    // first code.
    const int k = std::clamp(index - b.first, 0, std::max(0, b.count - 1));
    uint16_t c;
    std::memcpy(&c, data_ + b.dataOffset + 2 * k, 2);
    return c;
}

CodeRange ChartData::rawRange(int begin, int end) const {
    CodeRange r;
    if (begin >= end)
        return r;
    int bi = blockAt(begin);
    int g = begin;
    while (g < end && bi < static_cast<int>(blocks_.size())) {
        const PlotBlock& b = blocks_[bi];
        const int stop = std::min(end, b.first + b.count);
        if (stop > g)
            r.add(runRange(data_ + b.dataOffset + 2 * (g - b.first), stop - g));
        // max keeps g from moving back when a block ends before g, so that block adds nothing.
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
    // For begin 100 and end 1000, chunkBegin = 2 and chunkEnd = 15: samples 100..127 and 960..999
    // are read raw, chunks 2..14 come from the summary.
    const int chunkBegin = (begin + Chunk - 1) >> ChunkShift; // first whole chunk
    const int chunkEnd = end >> ChunkShift;                   // past the last whole chunk
    if (chunkBegin >= chunkEnd)
        return rawRange(begin, end);
    r.add(rawRange(begin, chunkBegin << ChunkShift));
    r.add(rawRange(chunkEnd << ChunkShift, end));
    const int per = 1 << LevelShift;
    int c = chunkBegin;
    // Level-one entries until c is a multiple of 64, then whole level-two entries, then the
    // level-one tail.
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
    const PlotBlock& b = blocks_[blockAt(index)];
    // For a block starting at second 86000 with period 60, the tenth sample gives t = 86600 and
    // the label 24:03:20.
    const int64_t t = b.startSecondOfDay + static_cast<int64_t>(index - b.first) * b.period;
    const int hours = static_cast<int>(t / 3600);
    const int minutes = static_cast<int>(t / 60 % 60);
    if (seconds)
        return QString::asprintf("%02d:%02d:%02d", hours, minutes, static_cast<int>(t % 60));
    return QString::asprintf("%02d:%02d", hours, minutes);
}

int64_t ChartData::sampleSeconds(int index) const {
    if (samples_ <= 0 || blocks_.empty())
        return 0;
    index = std::clamp(index, 0, samples_ - 1);
    const PlotBlock& b = blocks_[blockAt(index)];
    return b.startSeconds + static_cast<int64_t>(index - b.first) * b.period;
}

size_t ChartData::memoryBytes() const {
    // Capacities rather than sizes, since reserved storage is held as well.
    return blocks_.capacity() * sizeof(PlotBlock) + level1_.capacity() * sizeof(CodeRange) +
           level2_.capacity() * sizeof(CodeRange) + marks_.capacity() * sizeof(ChartMark);
}
