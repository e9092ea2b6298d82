#include "MarkerStats.h"

#include "Rg45p.h"

#include <algorithm>

namespace {

using Block = MarkerSummary::Block;
using Entry = MarkerSummary::Entry;
constexpr int Chunk = MarkerSummary::Chunk;
constexpr int ChunkShift = MarkerSummary::ChunkShift;
constexpr int CodeCount = 0x10000;

uint16_t codeAt(const uint8_t* data, const Block& b, int offset) {
    const uint8_t* p = data + b.dataOffset + 2 * offset;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

float valueOf(const Block& b, int code) {
    return SampleBuffer::CodeToValue(static_cast<uint16_t>(code), b.minimum, b.maximum);
}

// A block converts codes to values by a straight line, rising when its maximum is not below
// its minimum and falling otherwise; rounded to float it stays monotonic (never reversed,
// though neighbouring codes may round to one value). So a set of values given by a bound or
// an equality is one interval of codes, found by bisection, and summary entries of codes
// answer for values.
bool rising(const Block& b) {
    return b.maximum >= b.minimum;
}

// The first code in 0..65535 where `holds`, false below it and true from it on; 65536 when
// none.
template <class Pred> int firstCode(Pred holds) {
    int lo = 0, hi = CodeCount;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (holds(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

struct CodeSpan {
    int lo = 0;
    int hi = -1; // inclusive; empty when below lo

    bool holds(int code) const { return code >= lo && code <= hi; }
};

// Codes of block `b` that convert to exactly `value`.
CodeSpan codesOf(const Block& b, float value) {
    if (rising(b))
        return {firstCode([&](int c) { return valueOf(b, c) >= value; }),
                firstCode([&](int c) { return valueOf(b, c) > value; }) - 1};
    return {firstCode([&](int c) { return valueOf(b, c) <= value; }),
            firstCode([&](int c) { return valueOf(b, c) < value; }) - 1};
}

// Codes of block `b` whose value lies above `level`.
CodeSpan codesAbove(const Block& b, double level) {
    if (rising(b))
        return {firstCode([&](int c) { return double(valueOf(b, c)) > level; }), CodeCount - 1};
    return {0, firstCode([&](int c) { return double(valueOf(b, c)) <= level; }) - 1};
}

// Walks offsets [a, e) of a block: `raw(from, to)` for the partial runs at the ends, `whole(k)`
// for every summary entry (relative to the block's first) lying wholly inside. Either returns
// true to stop the walk.
template <class Raw, class Whole> void walk(const Block& b, int a, int e, Raw raw, Whole whole) {
    const int kFirst = (a + Chunk - 1) >> ChunkShift;
    // The block's last entry may be short; it is whole when the range reaches the block's end.
    const int kEnd = e == b.count ? (b.count + Chunk - 1) >> ChunkShift : e >> ChunkShift;
    if (kFirst >= kEnd) {
        raw(a, e);
        return;
    }
    if (raw(a, kFirst << ChunkShift))
        return;
    for (int k = kFirst; k < kEnd; ++k)
        if (whole(k))
            return;
    raw(std::min(kEnd << ChunkShift, b.count), e);
}

struct Part {
    uint16_t low = 0xFFFF;
    uint16_t high = 0;
    uint64_t sum = 0;
};

} // namespace

QString durationText(int64_t seconds) {
    seconds = std::max<int64_t>(seconds, 0);
    return QString::asprintf("%02lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                             static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

MarkerStatsTexts markerStatsTexts(const MarkerStats& stats) {
    MarkerStatsTexts t;
    t.samples = QString::number(stats.samples);
    const QString blank = QStringLiteral(" ");
    if (!stats.sameUnit) {
        t.minValue = t.minUnit = t.minDate = t.minTime = blank;
        t.maxValue = t.maxUnit = t.maxDate = t.maxTime = blank;
        t.mean = t.meanUnit = blank;
        t.above.assign(stats.above.size(), blank);
        return t;
    }
    t.minValue = ChartFeed::ValueText(stats.minimum.value);
    t.minDate = ChartFeed::DateText(stats.minimum.seconds);
    t.minTime = ChartFeed::TimeText(stats.minimum.seconds);
    t.maxValue = ChartFeed::ValueText(stats.maximum.value);
    t.maxDate = ChartFeed::DateText(stats.maximum.seconds);
    t.maxTime = ChartFeed::TimeText(stats.maximum.seconds);
    t.mean = ChartFeed::ValueText(static_cast<float>(stats.mean));
    t.minUnit = t.maxUnit = t.meanUnit = stats.unit;
    for (const LevelTime& a : stats.above)
        t.above.push_back(durationText(a.seconds));
    return t;
}

void MarkerSummary::reset(const SampleBuffer& buffer, const ChartPlot& plot) {
    data_ = buffer.Data();
    samples_ = plot.samples;
    blocks_.clear();
    entries_.clear();
    for (const PlotBlock& p : plot.blocks) {
        if (p.count <= 0)
            continue;
        Block b;
        b.first = p.first;
        b.count = p.count;
        b.dataOffset = p.dataOffset;
        b.period = p.period;
        b.startSeconds = p.startSeconds;
        // The header right before the samples, decoded as SampleBuffer::ReadBlockHeader does.
        const uint8_t* h = data_ + p.dataOffset - SampleBuffer::HeaderSize;
        b.storedPeriod = static_cast<int16_t>(h[0] | h[1] << 8);
        b.sensorType = h[2];
        b.unitCode = h[3];
        b.minimum = static_cast<int16_t>(h[4] | h[5] << 8);
        b.maximum = static_cast<int16_t>(h[6] | h[7] << 8);
        if (b.unitCode & 0x80) {
            b.minimum *= 10;
            b.maximum *= 10;
        }
        b.entry = static_cast<int>(entries_.size());
        for (int k = 0; k < b.count; k += Chunk) {
            Entry e;
            const int n = std::min(Chunk, b.count - k);
            const uint8_t* s = data_ + b.dataOffset + 2 * k;
            for (int i = 0; i < n; ++i, s += 2) {
                const uint16_t c = static_cast<uint16_t>(s[0] | s[1] << 8);
                e.low = std::min(e.low, c);
                e.high = std::max(e.high, c);
                e.sum += c;
            }
            entries_.push_back(e);
        }
        blocks_.push_back(b);
    }
}

size_t MarkerSummary::memoryBytes() const {
    return blocks_.capacity() * sizeof(Block) + entries_.capacity() * sizeof(Entry);
}

MarkerStats MarkerSummary::stats(int m1, int m2, const std::vector<StatsLevel>& levels) const {
    MarkerStats out;
    for (const StatsLevel& l : levels)
        out.above.push_back({l.name, l.level, 0, 0});
    if (samples_ <= 0 || blocks_.empty())
        return out;
    out.first = std::clamp(std::min(m1, m2), 0, samples_ - 1);
    out.last = std::clamp(std::max(m1, m2), 0, samples_ - 1);

    // The blocks holding the range, each with its part [a, e) of offsets.
    struct Piece {
        const Block* block;
        int a, e;
        Part part;
    };
    std::vector<Piece> pieces;
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), out.first,
                               [](int i, const Block& b) { return i < b.first + b.count; });
    for (; it != blocks_.end() && it->first <= out.last; ++it) {
        const Block& b = *it;
        Piece piece{&b,
                    std::max(out.first, b.first) - b.first,
                    std::min(out.last + 1, b.first + b.count) - b.first,
                    {}};
        Part& part = piece.part;
        walk(
            b, piece.a, piece.e,
            [&](int from, int to) {
                for (int i = from; i < to; ++i) {
                    const uint16_t c = codeAt(data_, b, i);
                    part.low = std::min(part.low, c);
                    part.high = std::max(part.high, c);
                    part.sum += c;
                }
                return false;
            },
            [&](int k) {
                const Entry& e = entries_[static_cast<size_t>(b.entry + k)];
                part.low = std::min(part.low, e.low);
                part.high = std::max(part.high, e.high);
                part.sum += e.sum;
                return false;
            });
        pieces.push_back(piece);
    }
    if (pieces.empty())
        return out;

    const Block& head = *pieces.front().block;
    out.sameUnit = std::all_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
        return p.block->sensorType == head.sensorType && p.block->unitCode == head.unitCode;
    });
    if (out.sameUnit)
        out.unit = RgDevice::unitsSuffix(head.sensorType, head.unitCode);

    // Extremes: the block holding the lowest (highest) value, the earlier one on a tie, then
    // its first sample of that value.
    const Piece* lowPiece = nullptr;
    const Piece* highPiece = nullptr;
    double sum = 0.0;
    for (const Piece& p : pieces) {
        const Block& b = *p.block;
        const int n = p.e - p.a;
        out.samples += n;
        // The conversion is a straight line: the sum of values follows from the sum of codes.
        const double span = static_cast<double>(b.maximum) - b.minimum;
        sum += 0.1 * ((static_cast<double>(p.part.sum) - 2000.0 * n) / 58000.0 * span +
                      static_cast<double>(b.minimum) * n);
        const float v1 = valueOf(b, p.part.low), v2 = valueOf(b, p.part.high);
        const float lo = std::min(v1, v2), hi = std::max(v1, v2);
        if (lowPiece == nullptr || lo < out.minimum.value) {
            lowPiece = &p;
            out.minimum.value = lo;
        }
        if (highPiece == nullptr || hi > out.maximum.value) {
            highPiece = &p;
            out.maximum.value = hi;
        }
    }
    out.mean = sum / out.samples;
    const auto locate = [&](const Piece& p, StatsExtreme& x) {
        const Block& b = *p.block;
        const CodeSpan codes = codesOf(b, x.value);
        int found = -1;
        const auto scan = [&](int from, int to) {
            for (int i = from; i < to; ++i)
                if (codes.holds(codeAt(data_, b, i))) {
                    found = i;
                    return true;
                }
            return false;
        };
        walk(b, p.a, p.e, scan, [&](int k) {
            const Entry& e = entries_[static_cast<size_t>(b.entry + k)];
            if (e.high < codes.lo || e.low > codes.hi)
                return false;
            return scan(k << ChunkShift, std::min((k + 1) << ChunkShift, b.count));
        });
        x.index = b.first + found;
        // The readout's time: the stored period, as the marker readout steps.
        x.seconds = b.startSeconds + static_cast<int64_t>(found) * b.storedPeriod;
    };
    locate(*lowPiece, out.minimum);
    locate(*highPiece, out.maximum);

    // Time above a level: every sample above it stands for one period of its block, the time
    // until the instrument takes the next one. Only samples count, so the pause between two
    // blocks never does, whatever the samples on either side. An entry whose lowest value is
    // above the level adds all its samples, one whose highest is not adds none, and only the
    // entries that straddle the level are read sample by sample: few, for a signal that does
    // not hover at the level.
    if (!out.sameUnit)
        return out;
    for (LevelTime& level : out.above) {
        for (const Piece& p : pieces) {
            const Block& b = *p.block;
            const CodeSpan codes = codesAbove(b, level.level);
            int n = 0;
            const auto scan = [&](int from, int to) {
                for (int i = from; i < to; ++i)
                    n += codes.holds(codeAt(data_, b, i));
                return false;
            };
            walk(b, p.a, p.e, scan, [&](int k) {
                const Entry& e = entries_[static_cast<size_t>(b.entry + k)];
                const int from = k << ChunkShift;
                const int to = std::min(from + Chunk, b.count);
                if (e.low >= codes.lo && e.high <= codes.hi)
                    n += to - from;
                else if (e.high >= codes.lo && e.low <= codes.hi)
                    scan(from, to);
                return false;
            });
            level.samples += n;
            level.seconds += static_cast<int64_t>(n) * b.period;
        }
    }
    return out;
}
