// The archive check: breaks, the clock set back, repeated blocks and skipped bytes of archive
// files, and where a configuration's setpoints lie on the archive's blocks.
#include "ArchiveCheck.h"
#include "ArchiveModel.h"
#include "ArchiveSetpoints.h"
#include "Frames.h"
#include "Rgarc.h"
#include "SimArchiveFile.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace frames;

// gtest uses this overload to print QString values in failure messages as quoted text.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Values rise by 3 from first: ramp(5) gives 30000, 30003, 30006, 30009, 30012. A different first
// gives a block with the same header but other samples.
std::vector<uint16_t> ramp(int count, uint16_t first = 30000) {
    std::vector<uint16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(static_cast<uint16_t>(first + 3 * i));
    return values;
}

// Block A: five samples ten seconds apart from 2020-01-01 00:00:00, the last at 00:00:40.
Header blockA() {
    // The other fields keep Header's defaults: start 2020-01-01 00:00:00, sensor 11, range
    // 0..1000.
    Header h;
    h.period = 10;
    return h;
}

// Block A's header with only the start changed to the given time in January 2020, on the 1st
// unless a day is given.
Header startingAt(int hour, int minute, int second, int day = 1) {
    Header h = blockA();
    h.start = {second, minute, hour, day, 1, 2020};
    return h;
}

// Every check writes the same a.BIN and refills the one buffer. The last read's result stays in
// read, so tests can compare its damage with its skipped count.
class ArchiveCheckTest : public testing::Test {
protected:
    // The file's findings as the command line prints them, and the read's result. (Compared
    // joined into one text, which a failure shows as text.)
    QStringList check(const Bytes& bytes) {
        const QString path = dir.filePath("a.BIN");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        f.close();
        return checkFile(path);
    }
    QStringList checkFile(const QString& path) {
        // The damage the read reports is handed to CheckArchive, so skipped bytes show up among
        // the findings.
        read = ReadArchiveFile(path, *buffer);
        EXPECT_TRUE(read.usable());
        QStringList lines;
        for (const ArchiveFinding& f : CheckArchive(*buffer, read.damage))
            lines << FindingLine(f);
        return lines;
    }

    QTemporaryDir dir;
    std::unique_ptr<SampleBuffer> buffer = std::make_unique<SampleBuffer>();
    ArchiveReadResult read;
};

// The blocks in file order, each a header with its samples, and the finding lines expected for
// them.
struct TimeCase {
    const char* name;
    std::vector<std::pair<Header, std::vector<uint16_t>>> blocks;
    QStringList lines;
};

TEST_F(ArchiveCheckTest, BreaksClockSetBackAndRepeatedBlocks) {
    const auto a = std::pair{blockA(), ramp(5)};
    // Block A has a 10 s period and its last sample at 00:00:40. A start at 00:01:00 leaves 20 s,
    // exactly two periods, so no gap is reported; 00:01:01 leaves 21 s and is reported. From Jan 1
    // 00:00:40 to Jan 3 01:00:00 is printed as 48:59:20, not as days. A start at 00:00:30 is 10 s
    // behind the last sample. In the repeated case, blocks 2 and 4 copy block 1, and block 3 is
    // timed against block 1 only.
    const TimeCase cases[] = {
        {"the next sample on time", {a, {startingAt(0, 0, 50), ramp(3)}}, {}},
        {"a parameter change within a period", {a, {startingAt(0, 0, 41), ramp(3)}}, {}},
        {"a break of exactly two periods", {a, {startingAt(0, 1, 0), ramp(3)}}, {}},
        {"a break longer than two periods",
         {a, {startingAt(0, 1, 1), ramp(3)}},
         {"gap\t2020-01-01 00:00:40\t2020-01-01 00:01:01\t00:00:21"}},
        {"a break over days: hours not reduced",
         {a, {startingAt(1, 0, 0, 3), ramp(3)}},
         {"gap\t2020-01-01 00:00:40\t2020-01-03 01:00:00\t48:59:20"}},
        {"a start at the last sample's time", {a, {startingAt(0, 0, 40), ramp(3)}}, {}},
        {"a start before the last sample",
         {a, {startingAt(0, 0, 30), ramp(3)}},
         {"clock-back\t2020-01-01 00:00:30\t00:00:10"}},
        {"the same start, other samples",
         {a, {blockA(), ramp(5, 100)}},
         {"clock-back\t2020-01-01 00:00:00\t00:00:40"}},
        {"a repeated block is left out of the time checks",
         {a, a, {startingAt(0, 0, 50), ramp(3)}, a},
         {"duplicate\t2\t1", "duplicate\t4\t1"}},
        {"a block without samples is left out of the time checks",
         {a, {startingAt(0, 0, 10), {}}, {startingAt(0, 0, 50), ramp(3)}},
         {}},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> all;
        for (const auto& [header, samples] : c.blocks)
            for (const Bytes& f : blockFrames(header, samples))
                all.push_back(f);
        // The lists are joined before comparing so that a mismatch prints both sides as readable
        // text.
        EXPECT_EQ(check(join(all)).join('\n'), c.lines.join('\n'));
    }
}

TEST_F(ArchiveCheckTest, SkippedBytesAreDamageWithOffsetAndReason) {
    // The inserted bytes start right after block A, so every damage line's offset is a.size().
    const Bytes a = join(blockFrames(blockA(), ramp(5)));
    // 60 samples need two frames: the opener takes 56, and one sub-type 3 frame takes the other 4.
    const Bytes b = join(blockFrames(startingAt(0, 0, 50), ramp(60))); // opener and one more
    const Bytes bOpener = join(blockFrames(startingAt(0, 0, 50), ramp(3)));
    const QString at = QString::number(a.size());
    // Frame type 9 with word count 2 is skipped whole: 4 header bytes plus 4 data bytes make 8. A
    // count of 200 loses only its 4 header bytes, and a truncated last frame loses all that is
    // left of it.
    const struct {
        const char* name;
        Bytes between;
        Bytes after;
        QString line;
    } cases[] = {
        {"stray bytes",
         {0x55, 0x66, 0x77},
         b,
         "damaged\t" + at + "\tbytes outside archive frames; 3 bytes skipped"},
        {"a frame type no reply carries",
         {1, 65, 9, 2, 10, 11, 12, 13},
         b,
         "damaged\t" + at + "\tframe type byte 0x09 is no archive reply; 8 bytes skipped"},
        {"a word count above 64",
         {1, 65, 3, 200},
         b,
         "damaged\t" + at + "\tword count 200 above 64; 4 bytes skipped"},
        {"the last frame cut short",
         {},
         Bytes(bOpener.begin(), bOpener.end() - 5),
         "damaged\t" + at + "\tlast frame cut short by the end of the file; " +
             QString::number(bOpener.size() - 5) + " bytes skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(concat(concat(a, c.between), c.after)).join('\n'), c.line);
        // Whatever the case, the damage lengths must add up to the read's skipped byte count.
        qint64 damaged = 0;
        for (const ArchiveDamage& d : read.damage)
            damaged += d.length;
        EXPECT_EQ(damaged, read.skipped);
    }
    // As a control, the same two blocks joined directly give no findings and no damage.
    EXPECT_EQ(check(concat(a, b)).join('\n'), QString());
    EXPECT_TRUE(read.damage.empty());
}

QString simText(sim::ArchiveTime t) {
    using namespace std::chrono;
    // Flooring to days gives the date, and the remainder is split by hh_mm_ss into hours, minutes
    // and seconds.
    const auto day = floor<days>(t);
    const year_month_day date(day);
    const hh_mm_ss time(t - day);
    return QString::asprintf("%04d-%02u-%02u %02d:%02d:%02d", int(date.year()),
                             unsigned(date.month()), unsigned(date.day()),
                             int(time.hours().count()), int(time.minutes().count()),
                             int(time.seconds().count()));
}

// The simulator's archive has pauses between its blocks: the check finds exactly those its
// blocks say are longer than two periods; a file holding the download twice repeats them all.
TEST_F(ArchiveCheckTest, SimulatedArchiveGapsAndADownloadKeptTwice) {
    const int samples = 4000;
    const uint32_t seed = 11;
    const QString path = writeSimArchive(dir.filePath("sim.BIN"), samples, seed);
    ASSERT_FALSE(path.isEmpty());
    // The expected gaps come from the generator run with the file's sample count and seed. They
    // use the check's rule: blocks without samples are passed over, and a pause counts only when
    // it is longer than two of the previous block's periods.
    const auto blocks = sim::generateArchive({0, samples, seed});
    QStringList expected;
    const sim::ArchiveBlock* previous = nullptr;
    for (const sim::ArchiveBlock& block : blocks) {
        if (block.samples.empty())
            continue;
        if (previous && block.start - previous->end() > std::chrono::seconds(2 * previous->period))
            expected << "gap\t" + simText(previous->end()) + '\t' + simText(block.start) + '\t' +
                            DurationText((block.start - previous->end()).count());
        previous = &block;
    }
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(checkFile(path).join('\n'), expected.join('\n'));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray once = f.readAll();
    // readAll leaves the position at the end, so this write appends a second copy of the download.
    f.write(once);
    f.close();
    const int n = static_cast<int>(blocks.size());
    // With n blocks, block n+i repeats block i. Since repeats are left out of the time checks, the
    // second copy adds only duplicate lines after the first copy's gaps.
    for (int i = 1; i <= n; ++i)
        expected << QStringLiteral("duplicate\t%1\t%2").arg(n + i).arg(i);
    EXPECT_EQ(checkFile(path).join('\n'), expected.join('\n'));
}

TEST(ArchiveCheckTexts, DatesAndDurations) {
    EXPECT_EQ(DurationText(0), "00:00:00");
    // Hours are not reduced to days: 100*3600+61 seconds prints as 100:01:01.
    EXPECT_EQ(DurationText(100 * 3600 + 61), "100:01:01");
}

// Setpoints over blocks of their unit only, placed in each block's own range.
TEST(ArchiveSetpoints, SpansOnBlocksOfTheSetpointsUnit) {
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    Header celsius; // sensor 11 (°C), 0.0..100.0 in tenths
    Header kpa;     // conventional "кПа", 0..50 whole units
    kpa.unitCode = 0x80 | 2;
    kpa.maximum = 50;
    Header ohm; // sensor 22, Ом
    ohm.sensorType = 22;
    Header reversed = celsius; // a range from high to low
    reversed.minimum = 1000;
    reversed.maximum = 0;
    Header flat = celsius; // no range: nothing to place
    flat.maximum = 0;
    appendBlock(*buffer, celsius, ramp(10));
    appendBlock(*buffer, kpa, ramp(20));
    appendBlock(*buffer, ohm, ramp(5));
    appendBlock(*buffer, reversed, ramp(4));
    appendBlock(*buffer, flat, ramp(3));
    // Blocks start at samples 0 (°C, 10), 10 (кПа, 20), 30 (Ом, 5), 35 (reversed, 4) and 39 (flat,
    // 3); the last block has no samples.
    appendBlock(*buffer, celsius, {});

    SetpointLine measured{"ПУ1", 50.0, 1.5, 1, "°C", false};
    SetpointLine conventional{"ПУ2", 25.0, 2.5, 1, "кПа", true};
    SetpointLine regulator{"Рег", 20.0, 0.0, 1, "°C", false};
    const std::vector<SetpointSpan> spans =
        SetpointSpans(*buffer, {measured, conventional, regulator});
    // 50 °C on 0..100.0 is 50% with a band of 48.5..51.5, and 20 °C is 20%. 25 кПа on 0..50 is
    // 50%, and 2.5 of 50 is 5%, giving 45..55. On the reversed 100.0..0 range, 20 lands at
    // (20-100)/(0-100) = 80%. The Ом block, the flat block and the empty block get no spans.
    const std::vector<SetpointSpan> expected = {
        {0, 0, 10, 50.0, 48.5, 51.5}, {2, 0, 10, 20.0, 20.0, 20.0}, {1, 10, 20, 50.0, 45.0, 55.0},
        {0, 35, 4, 50.0, 48.5, 51.5}, {2, 35, 4, 80.0, 80.0, 80.0},
    };
    ASSERT_EQ(spans.size(), expected.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(spans[i].line, expected[i].line);
        EXPECT_EQ(spans[i].first, expected[i].first);
        EXPECT_EQ(spans[i].count, expected[i].count);
        EXPECT_NEAR(spans[i].percent, expected[i].percent, 1e-9);
        EXPECT_NEAR(spans[i].bandLow, expected[i].bandLow, 1e-9);
        EXPECT_NEAR(spans[i].bandHigh, expected[i].bandHigh, 1e-9);
    }

    // The same unit text measured and conventional, and an unknown unit, match nothing.
    SampleBuffer::BlockHeader header;
    header.sensorType = 11;
    // A setpoint matches a block only when both its unit text and its measured or conventional
    // flag agree with the block's sensor.
    EXPECT_TRUE(SetpointApplies(measured, header));
    EXPECT_FALSE(SetpointApplies({"ПУ1", 1, 0, 1, "°C", true}, header));
    header.sensorType = 200;
    EXPECT_FALSE(SetpointApplies({"ПУ1", 1, 0, 1, "??", false}, header));
}

} // namespace
