/*
 * Builds a seeded, reproducible synthetic archive and serves an archive as packets in answer to
 * archive requests. generateArchive works in four steps: it cuts a sample or packet budget into
 * block sizes, walks the blocks while changing pause, period, sensor or range between them, fills
 * the samples from a Signal, and only at the end places the blocks on the calendar. In
 * ArchiveModel, request() turns a sub-type into a list of segments, each a block with a sample
 * span, and begin() stores that list as the running read. Each nextPacket call then yields the
 * next opener or more-samples packet, and the end packet once the list is used up. mark_ records
 * how far a full or continued read got, so that ContinueRead resumes there.
 */
#include "ArchiveModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace sim {

using namespace std::chrono;
using namespace archive;

namespace {

// SplitMix64 with hand-made distributions: the standard library's distributions differ
// between implementations, and a seed must give the same archive everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // Each call advances the state by a fixed step and mixes it, so one seed always yields one
    // sequence.
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int64_t between(int64_t lo, int64_t hi) {
        // Requires hi >= lo. For example, between(2, 20) takes next() % 19 and adds 2.
        return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Roughly normal with deviation 1: the sum of four uniforms, rescaled.
    double gauss() {
        double s = 0;
        for (int i = 0; i < 4; ++i)
            s += unit();
        // A sum of four uniforms has mean 2 and variance 1/3. Subtracting 2 and multiplying by
        // sqrt(3) gives mean 0 and deviation 1, bounded at about ±3.46.
        return (s - 2.0) * std::numbers::sqrt3;
    }

private:
    uint64_t state_;
};

struct Profile {
    uint8_t sensorType;
    uint8_t unitCode;
    int16_t rangeMin;
    int16_t rangeMax;
};

// A few inputs an instrument is commonly set up for; the last counts in whole units.
constexpr Profile Profiles[] = {
    {22, 0, 0, 3200}, {11, 1, -500, 13000}, {3, 1, -500, 6000},
    {8, 2, 0, 10000}, {14, 3, -1000, 1000}, {5, 0x83, 0, 100},
};
constexpr uint16_t Periods[] = {1, 2, 3, 5, 10, 15, 20, 30, 60};

// Why a block differs from the one before it.
enum class Change { Pause, Period, Sensor, Range };

// Samples that need exactly `packets` packets, the last one filled at random.
size_t samplesFilling(size_t packets, Random& rng) {
    // A single-packet block gets 2 to OpenerSamples samples, all carried by its opener.
    if (packets == 1)
        return static_cast<size_t>(rng.between(2, OpenerSamples));
    // For packets = 3 this is the opener's samples, one full packet, and 1..PacketSamples in the
    // last; packetsForSamples of the result gives back 3.
    return OpenerSamples + PacketSamples * (packets - 2) +
           static_cast<size_t>(rng.between(1, PacketSamples));
}

// Sample counts of the blocks. Block sizes scale with the archive, so that small and large
// archives alike are cut into several blocks.
std::vector<size_t> blockSizes(const ArchiveRecipe& recipe, Random& rng) {
    std::vector<size_t> sizes;
    auto cut = [&](size_t total, size_t perBlock, auto&& add) {
        // The block count is total / perBlock held to 6..400. For example, 9000 samples at 3000
        // per block give 3, raised to 6, so the mean is 1500 and sizes are drawn in 750..2250. The
        // last block takes what is left and can fall below lo.
        const size_t blocks = std::clamp<size_t>(total / perBlock, 6, 400);
        const size_t mean = std::max<size_t>(1, total / blocks);
        const auto lo = static_cast<int64_t>(std::max<size_t>(1, mean / 2));
        const auto hi = static_cast<int64_t>(std::max<size_t>(1, mean + mean / 2));
        for (size_t left = total; left > 0;) {
            const size_t n = std::min(left, static_cast<size_t>(rng.between(lo, hi)));
            add(n);
            left -= n;
        }
    };
    // A sample count in the recipe takes precedence over a packet count; with neither, the archive
    // is empty.
    if (recipe.samples > 0) {
        cut(static_cast<size_t>(std::min(recipe.samples, MaxSamples)), 3000,
            [&](size_t n) { sizes.push_back(n); });
    } else if (recipe.packets > 1) {
        // One packet of the budget is kept for the end packet, and each unit cut here becomes a
        // block that needs exactly that many packets.
        cut(static_cast<size_t>(std::min(recipe.packets, MaxPackets) - 1), 50,
            [&](size_t n) { sizes.push_back(samplesFilling(n, rng)); });
    }
    return sizes;
}

// A measured quantity in fractions of the range: two slow waves, a wandering offset and a
// little noise. Its waves stay long against the sampling period, so neighbouring samples stay
// close at any period.
class Signal {
public:
    void reshape(Random& rng) {
        slow_ = static_cast<double>(rng.between(4 * 3600, 12 * 3600));
        fast_ = static_cast<double>(rng.between(600, 3600));
        slowPhase_ = 2 * std::numbers::pi * rng.unit();
        fastPhase_ = 2 * std::numbers::pi * rng.unit();
        level_ = 0.4 + 0.2 * rng.unit();
        swing_ = 0.1 + 0.15 * rng.unit();
    }
    uint16_t code(double t, uint16_t period, Random& rng) {
        // Wave lengths stretch with the period so that each cycle spans at least 400 and 50
        // samples; at period 60 that is 24000 s and 3000 s.
        const double slow = std::max(slow_, 400.0 * period);
        const double fast = std::max(fast_, 50.0 * period);
        // The offset decays by 0.2% per sample, takes a small Gaussian step, and stays within ±0.1
        // of the range.
        walk_ = std::clamp(walk_ * 0.998 + 0.003 * rng.gauss(), -0.1, 0.1);
        const double v = level_ + swing_ * std::sin(2 * std::numbers::pi * t / slow + slowPhase_) +
                         0.25 * swing_ * std::sin(2 * std::numbers::pi * t / fast + fastPhase_) +
                         walk_ + 0.003 * rng.gauss();
        const double span = SampleCodeMax - SampleCodeMin;
        // Clamping v to 0..1 keeps codes within SampleCodeMin..SampleCodeMax; for example, v = 0.5
        // gives 2000 + 29000 = 31000.
        return static_cast<uint16_t>(SampleCodeMin + std::lround(std::clamp(v, 0.0, 1.0) * span));
    }

private:
    double slow_ = 0, fast_ = 0, slowPhase_ = 0, fastPhase_ = 0, level_ = 0.5, swing_ = 0;
    double walk_ = 0;
};

// A new upper range end for the same input; the lower end stays.
int16_t otherRangeMax(int16_t lo, int16_t hi, Random& rng) {
    // Factors are tried in rotation from a random start. The first result that differs from hi,
    // lies more than 10 above lo and is at most 32000 wins; for example, lo -500, hi 6000 and f
    // 0.5 give 2750.
    constexpr double Factors[] = {0.5, 0.75, 1.5, 2.0};
    const auto first = static_cast<size_t>(rng.between(0, 3));
    for (size_t k = 0; k < 4; ++k) {
        const double f = Factors[(first + k) % 4];
        const long m = std::lround(lo + (hi - lo) * f);
        if (m != hi && m > lo + 10 && m <= 32000)
            return static_cast<int16_t>(m);
    }
    // Used only when no factor fits.
    return static_cast<int16_t>(lo + 100);
}

// High byte first. Negative values come out in two's complement, so -500 gives 0xFE 0x0C.
void put16(Bytes& out, int value) {
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// The packet that carries samples [from, to) of a block from `from` on, as many as fit.
ArchivePacket packetAt(const ArchiveBlock& b, size_t from, size_t to, bool opener, size_t& taken) {
    ArchivePacket p;
    p.subType = opener ? BlockOpener : MoreSamples;
    p.data.reserve(2 * PacketWords);
    // The opener header holds the period, unit, sensor, range ends, and the stamp of sample `from`
    // rather than of the block start, so a read that begins mid-block still carries the right
    // time.
    if (opener) {
        put16(p.data, b.period);
        p.data.push_back(b.unitCode);
        p.data.push_back(b.sensorType);
        put16(p.data, b.rangeMin);
        put16(p.data, b.rangeMax);
        const ArchiveStamp stamp = archiveStamp(b.timeOf(from));
        p.data.insert(p.data.end(), stamp.begin(), stamp.end());
    }
    taken = std::min(to - from, opener ? OpenerSamples : PacketSamples);
    for (size_t i = from; i < from + taken; ++i) {
        // Samples go low byte first, unlike the header words.
        p.data.push_back(static_cast<uint8_t>(b.samples[i] & 0xFF));
        p.data.push_back(static_cast<uint8_t>(b.samples[i] >> 8));
    }
    return p;
}

ArchivePacket endPacket(uint32_t factoryNumber) {
    // The factory number goes high byte first.
    return {EndPacket,
            {static_cast<uint8_t>(factoryNumber >> 24), static_cast<uint8_t>(factoryNumber >> 16),
             static_cast<uint8_t>(factoryNumber >> 8), static_cast<uint8_t>(factoryNumber)}};
}

Response replyOf(const ArchivePacket& p) {
    return Response::ok(replyBody(p));
}

std::string timeText(ArchiveTime t) {
    const ArchiveStamp s = archiveStamp(t);
    char buf[32];
    // Bytes 7 and 6 hold the century and the year within it; for example, 20 and 24 print as 2024.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", s[7] * 100 + s[6], s[5], s[4],
                  s[3], s[2], s[1]);
    return buf;
}

} // namespace

ArchiveStamp archiveStamp(ArchiveTime t, uint8_t lead) {
    // The time is split as UTC with no zone shift. The stamp reads: lead, seconds, minutes, hours,
    // day, month, year % 100, year / 100.
    const auto midnight = floor<days>(t);
    const year_month_day ymd{midnight};
    const hh_mm_ss hms{t - midnight};
    const int y = static_cast<int>(ymd.year());
    return {lead,
            static_cast<uint8_t>(hms.seconds().count()),
            static_cast<uint8_t>(hms.minutes().count()),
            static_cast<uint8_t>(hms.hours().count()),
            static_cast<uint8_t>(static_cast<unsigned>(ymd.day())),
            static_cast<uint8_t>(static_cast<unsigned>(ymd.month())),
            static_cast<uint8_t>(y % 100),
            static_cast<uint8_t>(y / 100)};
}

std::optional<ArchiveTime> archiveTime(std::span<const uint8_t, 8> s) {
    // Byte 0 is not checked. ymd.ok() below rejects a month of 0 or above 12, and a day the month
    // lacks.
    if (s[1] > 59 || s[2] > 59 || s[3] > 23 || s[6] > 99)
        return std::nullopt;
    const year_month_day ymd{year{s[7] * 100 + s[6]}, month{s[5]}, day{s[4]}};
    if (!ymd.ok())
        return std::nullopt;
    return sys_days(ymd) + hours(s[3]) + minutes(s[2]) + seconds(s[1]);
}

std::vector<ArchiveBlock> generateArchive(const ArchiveRecipe& recipe) {
    // XOR with a fixed constant keeps the mapping from seed to archive deterministic.
    Random rng(0x7A45'0000'0000'0000ull ^ recipe.seed);
    const std::vector<size_t> sizes = blockSizes(recipe, rng);
    if (sizes.empty())
        return {};

    // Every kind of change shows among the first blocks, in an order of the seed's choosing.
    Change order[] = {Change::Pause, Change::Period, Change::Sensor, Change::Range};
    // A Fisher–Yates shuffle, so blocks 1 to 4 show each kind of change once and later blocks pick
    // one at random.
    for (size_t i = 3; i > 0; --i)
        std::swap(order[i], order[static_cast<size_t>(rng.between(0, static_cast<int64_t>(i)))]);

    size_t profile = static_cast<size_t>(rng.between(0, std::size(Profiles) - 1));
    Profile p = Profiles[profile];
    // Only the first five periods, 1 to 10 s, are used for the first block.
    uint16_t period = Periods[rng.between(0, 4)];
    Signal signal;
    signal.reshape(rng);

    // Times relative to the start of recording first; the calendar comes last.
    std::vector<ArchiveBlock> blocks;
    std::vector<int64_t> starts;
    blocks.reserve(sizes.size());
    int64_t t = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) {
            // This is the relative time of the previous block's last sample, using the period from
            // before this block's change. Block sizes are at least 1, so size - 1 does not wrap.
            const int64_t previousEnd =
                starts.back() + int64_t(period) * int64_t(blocks.back().samples.size() - 1);
            // A change of settings stops recording for a few seconds; a pause for longer.
            const Change change = i <= 4 ? order[i - 1] : Change(rng.between(0, 3));
            switch (change) {
            case Change::Pause:
                break;
            case Change::Period: {
                uint16_t q = period;
                // Periods holds distinct values, so this ends with a different period.
                while (q == period)
                    q = Periods[rng.between(0, std::size(Periods) - 1)];
                period = q;
                break;
            }
            case Change::Sensor: {
                size_t k = profile;
                // This starts at the current profile, so it draws at least once. It ends because
                // profiles differ in sensor or unit.
                while (Profiles[k].sensorType == p.sensorType && Profiles[k].unitCode == p.unitCode)
                    k = static_cast<size_t>(rng.between(0, std::size(Profiles) - 1));
                profile = k;
                p = Profiles[k];
                // A new input gets a new waveform; other changes keep the curve running.
                signal.reshape(rng);
                break;
            }
            case Change::Range:
                p.rangeMax = otherRangeMax(p.rangeMin, p.rangeMax, rng);
                break;
            }
            // The block starts one new period after the previous last sample, plus a gap: 600 s to
            // 2 days for a pause, 2 to 20 s for a settings change.
            t = previousEnd + period +
                (change == Change::Pause ? rng.between(600, 2 * 86400) : rng.between(2, 20));
        }
        ArchiveBlock b;
        b.period = period;
        b.sensorType = p.sensorType;
        b.unitCode = p.unitCode;
        b.rangeMin = p.rangeMin;
        b.rangeMax = p.rangeMax;
        b.samples.reserve(sizes[i]);
        for (size_t s = 0; s < sizes[i]; ++s)
            b.samples.push_back(signal.code(double(t + int64_t(period) * int64_t(s)), period, rng));
        starts.push_back(t);
        blocks.push_back(std::move(b));
    }

    // Midnight falls inside the largest of the first blocks, between two of its samples.
    const sys_days midnight = sys_days(2023y / 1 / 1) + days(rng.between(0, 729));
    const size_t first = static_cast<size_t>(
        std::max_element(sizes.begin(), sizes.begin() + std::min<ptrdiff_t>(3, ssize(sizes))) -
        sizes.begin());
    sys_seconds origin = midnight + 8h;
    if (sizes[first] >= 2) {
        const int64_t dt = blocks[first].period;
        // Relative time anchor is mapped to midnight, which lands at or just before the middle
        // sample. For example, start 100, dt 10 and 50 samples put sample 25 at 350; a draw of 3
        // puts midnight 3 s before it.
        const int64_t anchor =
            starts[first] + dt * int64_t(sizes[first] / 2) - rng.between(0, dt - 1);
        origin = midnight - seconds(anchor);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i].start = origin + seconds(starts[i]);
    return blocks;
}

Bytes replyBody(const ArchivePacket& p) {
    Bytes body;
    body.reserve(2 + p.data.size());
    body.push_back(p.subType);
    // The second byte counts 16-bit words, half the data bytes.
    body.push_back(static_cast<uint8_t>(p.data.size() / 2));
    body.insert(body.end(), p.data.begin(), p.data.end());
    return body;
}

size_t packetsForSamples(size_t n) {
    if (n == 0)
        return 0;
    if (n <= OpenerSamples)
        return 1;
    // Ceiling division. For example, OpenerSamples + 1 samples need 2 packets.
    return 1 + (n - OpenerSamples + PacketSamples - 1) / PacketSamples;
}

Bytes archiveFileImage(std::span<const Bytes> replies) {
    Bytes out;
    for (const Bytes& r : replies) {
        // Keeps only replies with function byte 0x41 and at least 6 bytes. It copies 4 header
        // bytes plus 2 per word counted in r[3], capped at size - 2 to drop the trailing CRC.
        if (r.size() < 6 || r[1] != 0x41)
            continue;
        const size_t n = std::min(r.size() - 2, 4 + 2 * size_t(r[3]));
        out.insert(out.end(), r.begin(), r.begin() + static_cast<ptrdiff_t>(n));
    }
    return out;
}

std::string describeArchive(const std::vector<ArchiveBlock>& blocks) {
    std::string text;
    char line[160];
    for (size_t i = 0; i < blocks.size(); ++i) {
        const ArchiveBlock& b = blocks[i];
        std::snprintf(line, sizeof line,
                      "block %zu: %s .. %s  period %u s  sensor %u  unit 0x%02X  range %d..%d  "
                      "%zu samples\n",
                      i, timeText(b.start).c_str(), timeText(b.end()).c_str(), b.period,
                      b.sensorType, b.unitCode, b.rangeMin, b.rangeMax, b.samples.size());
        text += line;
    }
    return text;
}

ArchiveModel::ArchiveModel(std::vector<ArchiveBlock> blocks) : blocks_(std::move(blocks)) {}

void ArchiveModel::setBlocks(std::vector<ArchiveBlock> blocks) {
    // Clearing first drops the running read and the mark, whose block indices refer to the old
    // blocks.
    clear();
    blocks_ = std::move(blocks);
}

void ArchiveModel::append(ArchiveBlock block) {
    blocks_.push_back(std::move(block));
}

void ArchiveModel::record(ArchiveTime t, uint16_t period, uint16_t code) {
    if (!blocks_.empty()) {
        ArchiveBlock& last = blocks_.back();
        // A sample joins the last block only at the same period and exactly one period after its
        // last sample. Otherwise a new block starts with the last block's sensor, unit and range,
        // or with range 0..1000 in an empty model.
        if (last.period == period && !last.samples.empty() &&
            last.end() + std::chrono::seconds(period) == t) {
            last.samples.push_back(code);
            return;
        }
    }
    ArchiveBlock block;
    if (!blocks_.empty()) {
        const ArchiveBlock& last = blocks_.back();
        block.sensorType = last.sensorType;
        block.unitCode = last.unitCode;
        block.rangeMin = last.rangeMin;
        block.rangeMax = last.rangeMax;
    } else {
        block.rangeMax = 1000;
    }
    block.period = period;
    block.start = t;
    block.samples.push_back(code);
    blocks_.push_back(std::move(block));
}

void ArchiveModel::clear() {
    blocks_.clear();
    read_.reset();
    mark_ = {};
}

size_t ArchiveModel::sampleCount() const {
    size_t n = 0;
    for (const ArchiveBlock& b : blocks_)
        n += b.samples.size();
    return n;
}

std::vector<ArchivePacket> ArchiveModel::fullRead(uint32_t factoryNumber) const {
    std::vector<ArchivePacket> out;
    // The reservation equals the packet count built below.
    out.reserve(fullReadPacketCount());
    for (const ArchiveBlock& b : blocks_) {
        for (size_t next = 0; next < b.samples.size();) {
            size_t taken = 0;
            // Only the first packet of each block is an opener.
            out.push_back(packetAt(b, next, b.samples.size(), next == 0, taken));
            next += taken;
        }
    }
    out.push_back(endPacket(factoryNumber));
    return out;
}

size_t ArchiveModel::fullReadPacketCount() const {
    size_t n = 1;
    for (const ArchiveBlock& b : blocks_)
        n += packetsForSamples(b.samples.size());
    return n;
}

void ArchiveModel::begin(std::vector<Segment> segments, bool clearAfter, bool movesMark) {
    Read r;
    r.segments = std::move(segments);
    // With an empty segment list, the first nextPacket returns the end packet.
    r.next = r.segments.empty() ? 0 : r.segments.front().from;
    r.clearAfter = clearAfter;
    r.movesMark = movesMark;
    read_ = std::move(r);
}

ArchivePacket ArchiveModel::nextPacket(uint32_t factoryNumber) {
    // A NextPacket with no read running answers with the end packet.
    if (!read_)
        return endPacket(factoryNumber);
    Read& r = *read_;
    // Skips finished and empty segments. opened is reset so the next segment starts with an opener
    // carrying its own stamp.
    while (r.segment < r.segments.size() && r.next >= r.segments[r.segment].to) {
        if (++r.segment < r.segments.size()) {
            r.next = r.segments[r.segment].from;
            r.opened = false;
        }
    }
    if (r.segment == r.segments.size()) {
        // The flag is copied before the reset. When it is set, clear() also discards the blocks
        // once the end packet is produced.
        const bool clearNow = r.clearAfter;
        read_.reset();
        if (clearNow)
            clear();
        return endPacket(factoryNumber);
    }
    const Segment& s = r.segments[r.segment];
    size_t taken = 0;
    ArchivePacket p = packetAt(blocks_[s.block], r.next, s.to, !r.opened, taken);
    r.next += taken;
    r.opened = true;
    // The mark follows the last sample sent, so ContinueRead resumes there; ByDate reads leave it
    // alone.
    if (r.movesMark)
        mark_ = {s.block, r.next};
    return p;
}

Response ArchiveModel::request(std::span<const uint8_t> body, uint32_t factoryNumber) {
    if (body.empty())
        return Response::fail(IllegalDataValue);
    const uint8_t sub = body[0];
    const std::span<const uint8_t> payload = body.subspan(1);
    switch (sub) {
    case NextPacket:
        // Any payload byte falls through to the IllegalDataValue reply.
        if (!payload.empty())
            break;
        return replyOf(nextPacket(factoryNumber));
    case FullRead:
    case FullReadClear: {
        if (!payload.empty())
            break;
        std::vector<Segment> segments;
        for (size_t i = 0; i < blocks_.size(); ++i)
            segments.push_back({i, 0, blocks_[i].samples.size()});
        // Starting a read replaces any read already running.
        begin(std::move(segments), sub == FullReadClear, true);
        return replyOf(nextPacket(factoryNumber));
    }
    case ContinueRead:
    case ContinueReadClear: {
        if (!payload.empty())
            break;
        std::vector<Segment> segments;
        // The mark's sample is clipped to the block size. A mark past the last block gives no
        // segments, and the reply is the end packet.
        for (size_t i = mark_.block; i < blocks_.size(); ++i) {
            const size_t n = blocks_[i].samples.size();
            segments.push_back({i, i == mark_.block ? std::min(mark_.sample, n) : 0, n});
        }
        begin(std::move(segments), sub == ContinueReadClear, true);
        return replyOf(nextPacket(factoryNumber));
    }
    case ByDate: {
        if (payload.size() != 16)
            break;
        const auto from = archiveTime(payload.first<8>());
        const auto to = archiveTime(payload.subspan<8, 8>());
        if (!from || !to)
            break;
        std::vector<Segment> segments;
        for (size_t i = 0; i < blocks_.size(); ++i) {
            const ArchiveBlock& b = blocks_[i];
            const int64_t n = ssize(b.samples);
            // A period of 0 is treated as 1 to avoid dividing by zero.
            const int64_t dt = b.period > 0 ? b.period : 1;
            const int64_t lead = (*from - b.start).count();
            const int64_t tail = (*to - b.start).count();
            // lo is the first sample at or after `from` (rounded up) and hi is one past the last
            // sample at or before `to`. For example, start 0, dt 10, from 25 and to 60 give lo 3
            // and hi 7, which covers the samples at 30..60.
            const int64_t lo = lead <= 0 ? 0 : std::min(n, (lead + dt - 1) / dt);
            const int64_t hi = tail < 0 ? 0 : std::min(n, tail / dt + 1);
            if (lo < hi)
                segments.push_back({i, size_t(lo), size_t(hi)});
        }
        if (segments.empty()) {
            read_.reset();
            // No sample falls in the range, so the reply is ByDate with a count of 0 and no read
            // stays running.
            return Response::ok({ByDate, 0});
        }
        begin(std::move(segments), false, false);
        return replyOf(nextPacket(factoryNumber));
    }
    default:
        break;
    }
    // Unknown sub-types and malformed payloads end here.
    return Response::fail(IllegalDataValue);
}

} // namespace sim
