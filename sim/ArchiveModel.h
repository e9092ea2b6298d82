// The instrument's archive and its function-65 read protocol.
//
// A read is a start request followed by next-packet requests; every reply is one packet:
//   body of a reply: sub-type, word count n, 2n data bytes (n <= 64, frame <= 134 bytes)
//   sub-type 2  opens a block: 16 header bytes, then up to 56 samples
//               0-1 period (big-endian)    2 unit code   3 sensor type
//               4-5 range min (big-endian) 6-7 range max (big-endian)
//               8-15 time stamp of its first sample: 0, second, minute, hour, day, month,
//               year % 100, year / 100
//   sub-type 3  up to 64 further samples of the same block
//   sub-type 7  end of the read: n = 2, the factory number big-endian
// Samples are 16-bit codes, low byte first, as the instrument's memory holds them.
//
// Start sub-types:
//   16 / 17  the whole archive; 17 clears it once the end packet has gone out
//   18 / 19  from where the last full or continued read stopped (mid-block: a fresh opener
//            stamped with the time of the first sample not yet sent); nothing new: the end
//            packet at once; 19 clears the archive once the end packet has gone out
//   13       16-byte payload, begin and end stamps (their lead bytes are not looked at);
//            samples with begin <= time <= end, every block's share opened afresh; none:
//            a reply of sub-type 13 with n = 0. It leaves the continue mark alone.
//   3        next packet; with no read under way (never started, or ended) the end packet
// An empty archive answers 16..19 with the end packet at once. Other sub-types, and frames
// of another length, get exception 3.
#pragma once

#include "ArchiveBlock.h"
#include "Instrument.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

namespace archive {
// Request sub-types.
inline constexpr uint8_t ByDate = 13;
inline constexpr uint8_t NextPacket = 3;
inline constexpr uint8_t FullRead = 16;
inline constexpr uint8_t FullReadClear = 17;
inline constexpr uint8_t ContinueRead = 18;
inline constexpr uint8_t ContinueReadClear = 19;
// Reply sub-types.
inline constexpr uint8_t BlockOpener = 2;
inline constexpr uint8_t MoreSamples = 3;
inline constexpr uint8_t EndPacket = 7;

inline constexpr size_t HeaderBytes = 16;
inline constexpr size_t PacketWords = 64;
inline constexpr size_t OpenerSamples = PacketWords - HeaderBytes / 2;
inline constexpr size_t PacketSamples = PacketWords;
inline constexpr size_t MaxReplyBytes = 4 + 2 * PacketWords + 2;

// The configurator gives a download up after this many packets.
inline constexpr int DownloadPacketLimit = 20000;
// Generated archives may go a little beyond it, so that a master's "too long" path can be
// driven.
inline constexpr int MaxPackets = 21000;
inline constexpr int MaxSamples = 1'280'000;
} // namespace archive

using ArchiveStamp = std::array<uint8_t, 8>;
// Lead byte, second, minute, hour, day, month, year % 100, year / 100.
ArchiveStamp archiveStamp(ArchiveTime t, uint8_t lead = 0);
// The time of a stamp; nullopt for a date or time outside the calendar.
std::optional<ArchiveTime> archiveTime(std::span<const uint8_t, 8> stamp);

// What a generated archive looks like.
struct ArchiveRecipe {
    int packets = 0; // packets of a full read, end packet included; 0 or 1: empty
    int samples = 0; // above 0: this many samples instead, packets following from the blocks
    uint32_t seed = 1;
};

// A deterministic archive for a seed (the same on every platform): blocks of smooth noisy
// signals inside their ranges, parted by pauses, period changes, sensor and unit changes and
// range changes; a block near the start runs across midnight (when it has two samples).
std::vector<ArchiveBlock> generateArchive(const ArchiveRecipe& recipe);

// One reply without address, function and CRC.
struct ArchivePacket {
    uint8_t subType = 0;
    Bytes data; // 2n bytes
    bool operator==(const ArchivePacket&) const = default;
};

// The reply body of a packet: sub-type, word count, data.
Bytes replyBody(const ArchivePacket& packet);

// Packets that carry n samples of one block, its opener included.
size_t packetsForSamples(size_t n);

// The bytes an archive file keeps of these reply frames: each frame's first 4 + 2n bytes,
// without CRC. Frames of other functions and exception replies are left out.
Bytes archiveFileImage(std::span<const Bytes> replies);

// One line per block, for people: times, period, sensor, unit, range, samples.
std::string describeArchive(const std::vector<ArchiveBlock>& blocks);

class ArchiveModel {
public:
    ArchiveModel() = default;
    explicit ArchiveModel(std::vector<ArchiveBlock> blocks);

    const std::vector<ArchiveBlock>& blocks() const { return blocks_; }
    // Replaces the archive; a read under way ends and the continue mark goes back to 0.
    void setBlocks(std::vector<ArchiveBlock> blocks);
    // Recording goes on: a block after everything present. The continue mark stays.
    void append(ArchiveBlock block);
    // One sample recorded at `t`: appended to the last block when it has this period and its
    // next sample falls at `t`, otherwise the first of a new block like the last one. Reads
    // under way and the continue mark are left alone, as the instrument's are.
    void record(ArchiveTime t, uint16_t period, uint16_t code);
    // Deletion: nothing recorded, no read under way, continue mark at 0.
    void clear();
    bool empty() const { return sampleCount() == 0; }
    size_t sampleCount() const;

    // The packets of a full read from the present archive, end packet included.
    std::vector<ArchivePacket> fullRead(uint32_t factoryNumber) const;
    size_t fullReadPacketCount() const;

    // A function-65 request: `body` is the frame after the function byte without the CRC
    // (sub-type, payload). The reply body, or an exception.
    Response request(std::span<const uint8_t> body, uint32_t factoryNumber);

    // Where a continued read starts: block and sample index.
    struct Position {
        size_t block = 0;
        size_t sample = 0;
        bool operator==(const Position&) const = default;
    };
    Position continueMark() const { return mark_; }
    bool reading() const { return read_.has_value(); }

private:
    struct Segment {
        size_t block;
        size_t from; // sample indexes [from, to)
        size_t to;
    };
    struct Read {
        std::vector<Segment> segments;
        size_t segment = 0;
        size_t next = 0;     // next sample of the segment
        bool opened = false; // the segment's opener has gone out
        bool clearAfter = false;
        bool movesMark = false;
    };

    void begin(std::vector<Segment> segments, bool clearAfter, bool movesMark);
    ArchivePacket nextPacket(uint32_t factoryNumber);

    std::vector<ArchiveBlock> blocks_;
    std::optional<Read> read_;
    Position mark_;
};

} // namespace sim
