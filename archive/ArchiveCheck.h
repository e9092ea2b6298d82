// What a careful reader of an archive file needs to know before trusting its chart: breaks in
// the recording, the instrument's clock set back, blocks sent twice and bytes the reader had
// to skip. The command line lists the findings; the block list window shows them above its
// listing and the chart marks the clock going back.
#pragma once

#include "Rgarc.h"
#include "Rgggf.h"

#include <QString>

#include <cstdint>
#include <vector>

struct ArchiveFinding {
    enum class Kind { Gap, ClockBack, Duplicate, Damaged };
    Kind kind = Kind::Gap;
    // Archive seconds (day number × 86400 + second of day). Gap: the last sample before the
    // break and the first after it. ClockBack: the block's start and the previous block's
    // last sample, which is later.
    int64_t from = 0;
    int64_t to = 0;
    int block = 0;        // the block after the break, the set-back or the duplicate; from 1
    int ofBlock = 0;      // Duplicate: the earlier block it repeats
    int sample = 0;       // chart index of `block`'s first sample
    ArchiveDamage damage; // Damaged

    bool operator==(const ArchiveFinding&) const = default;
};

// The findings of the block chain, in block order, then the damage in file order:
// - Duplicate: a block whose 16 header bytes (time stamp included) and sample codes equal an
//   earlier block's; it names the first such block. A duplicate is left out of the time
//   checks, and so is a block without samples: the next block is compared with the last
//   block that is neither.
// - Gap: from the last sample of a block to the first of the next more than two sample
//   periods (of the earlier block) pass.
// - ClockBack: a block starts before the last sample of the previous block.
// Moves the walk cursor, as the chart's walk does.
std::vector<ArchiveFinding> CheckArchive(SampleBuffer& buffer,
                                         const std::vector<ArchiveDamage>& damage = {});

// "yyyy-mm-dd hh:mm:ss" of archive seconds, as the command line's block list dates blocks.
QString ArchiveDateTimeText(int64_t seconds);
// "hh:mm:ss" of a duration, the hours not reduced to days.
QString DurationText(int64_t seconds);
// "<length> bytes outside archive frames", "... : frame type byte 0x17", ...
QString DamageText(const ArchiveDamage& damage);
// The command line's tab-separated line of a finding:
//   gap <from> <to> <duration>, clock-back <at> <by>, duplicate <block> <of block>,
//   damaged <byte offset> <reason>.
QString FindingLine(const ArchiveFinding& finding);
