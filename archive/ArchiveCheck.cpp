/*
 * Scans a downloaded archive block by block and lists what looks wrong with it: blocks that repeat
 * an earlier one byte for byte, time running backwards, gaps of more than two sample periods, and
 * the damaged byte ranges passed in, which are appended last. The text helpers turn each finding
 * into one tab-separated line. CheckArchive rewinds the buffer's walk cursor and then advances it
 * block by block.
 */
#include "ArchiveCheck.h"

#include "ArchiveCalendar.h"

#include <QByteArrayView>
#include <QHash>

#include <cstring>
#include <optional>

namespace {

// The time the next block is measured against: the last sample of the last block that was kept and
// had samples.
struct Timed {
    int64_t lastSample = 0; // seconds of the block's last sample
    int period = 3;
};

} // namespace

std::vector<ArchiveFinding> CheckArchive(SampleBuffer& buffer,
                                         const std::vector<ArchiveDamage>& damage) {
    using C = SampleBuffer::Cursor;
    std::vector<ArchiveFinding> findings;
    buffer.Rewind(SampleBuffer::RewindWalk);
    // Blocks by the hash of their header and samples; equal hashes are compared byte by byte.
    struct Seen {
        int number;
        int offset;
        int length;
    };
    QMultiHash<size_t, Seen> seen;
    std::optional<Timed> previous;
    int sample = 0;
    // Blocks are numbered from 1. The walk ends at the first block whose length reads 0.
    for (int block = 1, length = buffer.BlockLength(C::Walk); length != 0;
         ++block, length = buffer.NextBlock(C::Walk)) {
        const int offset = buffer.CursorOffset(C::Walk);
        const auto header = buffer.ReadBlockHeader(C::Walk);
        const auto time = buffer.ReadBlockTime(C::Walk);
        const int count = buffer.BlockSampleCount(C::Walk);
        // Sample index of the block's first sample. It counts the samples of every block,
        // duplicates included.
        const int first = sample;
        sample += count;

        // The header and the samples: the length field counts both.
        const QByteArrayView bytes(buffer.Data() + offset + 4, length);
        const size_t hash = qHash(bytes);
        int original = 0;
        // Walks every earlier block stored under the same hash and keeps the lowest number among
        // those with equal length and equal bytes, so a hash collision cannot mark a block as a
        // duplicate.
        for (auto it = seen.constFind(hash); it != seen.cend() && it.key() == hash; ++it) {
            const Seen& s = it.value();
            if (s.length == length &&
                std::memcmp(buffer.Data() + s.offset + 4, bytes.data(), length) == 0 &&
                (original == 0 || s.number < original))
                original = s.number;
        }
        if (original != 0) {
            ArchiveFinding f;
            f.kind = ArchiveFinding::Kind::Duplicate;
            f.block = block;
            f.ofBlock = original;
            f.sample = first;
            findings.push_back(f);
            // A duplicate is never stored and never moves the timing, so the next block is
            // measured against the last kept block, and any later copy names the first block
            // rather than this one.
            continue;
        }
        seen.insert(hash, Seen{block, offset, length});
        // An empty block is stored for duplicate matching but leaves the timing alone.
        if (count == 0)
            continue;

        const int64_t start =
            archiveSeconds(dayNumber(time.day, time.month, time.year), time.secondOfDay());
        if (previous) {
            ArchiveFinding f;
            f.block = block;
            f.sample = first;
            // With the previous last sample at 1000 s and period 3, a start of 995 gives a
            // clock-back from 995 to 1000. A start of 1006 exceeds it by 6, which is not above 2 ×
            // 3, so nothing is reported. A start of 1007 gives a gap from 1000 to 1007.
            if (start < previous->lastSample) {
                f.kind = ArchiveFinding::Kind::ClockBack;
                f.from = start;
                f.to = previous->lastSample;
                findings.push_back(f);
            } else if (start - previous->lastSample > 2 * static_cast<int64_t>(previous->period)) {
                f.kind = ArchiveFinding::Kind::Gap;
                f.from = previous->lastSample;
                f.to = start;
                findings.push_back(f);
            }
        }
        // The last sample falls at start + (count − 1) × period. Ten samples at period 3 starting
        // at 1000 end at 1027.
        previous = Timed{start + static_cast<int64_t>(count - 1) * header.period, header.period};
    }
    // Damage findings follow every block finding, in the order they were given.
    for (const ArchiveDamage& d : damage) {
        ArchiveFinding f;
        f.kind = ArchiveFinding::Kind::Damaged;
        f.damage = d;
        findings.push_back(f);
    }
    return findings;
}

QString ArchiveDateTimeText(int64_t seconds) {
    // A negative time is printed as midnight of day 0.
    const int64_t day = seconds >= 0 ? seconds / 86400 : 0;
    const int second = static_cast<int>(seconds >= 0 ? seconds % 86400 : 0);
    const CalendarDate date = dateOfDayNumber(static_cast<int>(day));
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day,
                             second / 3600, second / 60 % 60, second % 60);
}

QString DurationText(int64_t seconds) {
    // The sign is kept and the hours are not wrapped at 24: −65 gives "-00:01:05" and 90000 gives
    // "25:00:00".
    const int64_t s = seconds < 0 ? -seconds : seconds;
    return QString::asprintf("%s%02lld:%02d:%02d", seconds < 0 ? "-" : "",
                             static_cast<long long>(s / 3600), static_cast<int>(s / 60 % 60),
                             static_cast<int>(s % 60));
}

QString DamageText(const ArchiveDamage& d) {
    const QString bytes = QStringLiteral("%1 bytes skipped").arg(d.length);
    switch (d.reason) {
    case ArchiveDamage::Reason::FrameType:
        // The byte is written as two hex digits padded with a zero.
        return QStringLiteral("frame type byte 0x%1 is no archive reply; %2")
            .arg(d.value, 2, 16, QLatin1Char('0'))
            .arg(bytes);
    case ArchiveDamage::Reason::WordCount:
        return QStringLiteral("word count %1 above 64; %2").arg(d.value).arg(bytes);
    case ArchiveDamage::Reason::CutShort:
        return QStringLiteral("last frame cut short by the end of the file; %1").arg(bytes);
    case ArchiveDamage::Reason::Stray:
        break;
    }
    // The text for Stray, and for any reason value the switch does not list.
    return QStringLiteral("bytes outside archive frames; %1").arg(bytes);
}

QString FindingLine(const ArchiveFinding& f) {
    const QChar tab(u'\t');
    switch (f.kind) {
    case ArchiveFinding::Kind::Gap:
        return QStringLiteral("gap") + tab + ArchiveDateTimeText(f.from) + tab +
               ArchiveDateTimeText(f.to) + tab + DurationText(f.to - f.from);
    case ArchiveFinding::Kind::ClockBack:
        // A clock-back shows where time went back to and how far, since f.to is the later time.
        return QStringLiteral("clock-back") + tab + ArchiveDateTimeText(f.from) + tab +
               DurationText(f.to - f.from);
    case ArchiveFinding::Kind::Duplicate:
        return QStringLiteral("duplicate") + tab + QString::number(f.block) + tab +
               QString::number(f.ofBlock);
    case ArchiveFinding::Kind::Damaged:
        break;
    }
    // A damaged line gives the range's offset and then the reason text.
    return QStringLiteral("damaged") + tab + QString::number(f.damage.offset) + tab +
           DamageText(f.damage);
}
