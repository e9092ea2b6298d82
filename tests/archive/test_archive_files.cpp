// Archive files on disk: file names, reading a binary archive file back, the text export, the
// block listing, sample times, the print layout file and the cp1251 text they are written in.
#include "ArchiveModel.h"
#include "ChartFeed.h"
#include "Cp1251.h"
#include "Frames.h"
#include "Instrument.h"
#include "Rgarc.h"
#include "Rgggf.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

using namespace frames;
using Cursor = SampleBuffer::Cursor;

// Texts in failure messages as text, not as bytes.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr uint32_t FactoryNumber = 1234567;

std::unique_ptr<SampleBuffer> clearedBuffer() {
    // A freshly built SampleBuffer holds a 13-sample demonstration block (see the missing-file
    // test), so Clear() is needed before a test fills the buffer with its own frames.
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    return buffer;
}

// Codes whose bytes never look like a function byte (65), so that skipped frames cannot
// be mistaken for frame starts.
std::vector<uint16_t> rampCodes(int count, uint16_t first = 30000) {
    std::vector<uint16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(static_cast<uint16_t>(first + 2 * i));
    return values;
}

// A failing ASSERT here returns only from this helper, not from the calling test. The test then
// goes on against a file that may be missing or empty.
void writeFile(const QString& path, const Bytes& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Writes the raw bytes exactly as given. No frame is added or checked, so damaged or partial
    // images reach the reader unchanged.
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // An unreadable or missing file gives an empty array. fileLines then fails its CR LF
    // expectation instead of crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file's lines: every line ends in CR LF, none in a bare LF.
QStringList fileLines(const QString& path) {
    const QByteArray bytes = readFile(path);
    // Every byte count of '\n' must equal the count of "\r\n". So a single bare LF anywhere fails
    // the test, not only at the end.
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    // Splitting text that ends in CR LF leaves one empty last element. The next line drops it, so
    // the list holds only the real lines.
    QStringList lines = cp1251::toUnicode(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

bool sameContent(const SampleBuffer& a, const SampleBuffer& b) {
    // Compares the write position and the whole data area byte for byte. Two buffers with the same
    // samples but different framing or leftover bytes therefore differ.
    return a.WritePosition() == b.WritePosition() &&
           std::memcmp(a.Data(), b.Data(), SampleBuffer::DataSize) == 0;
}

// Same moment as Evening below. It is the save time printed in every export heading, "06-12-2026
// 21:05:09".
const QDateTime SavedAt(QDate(2026, 12, 6), QTime(21, 5, 9));
const QString Separator(80, u'-');

struct TempFolder : ::testing::Test {
    QTemporaryDir dir;
    // Resolves a name inside the fixture's temporary folder. The folder and everything in it are
    // removed when the test ends.
    QString path(const QString& name) const { return dir.filePath(name); }
};

// ---------------------------------------------------------------------------------------------
// File names

struct NameCase {
    const char* name;
    // A plain function pointer. ArchiveFileName takes an instrument number, so its cases use
    // capture-less lambdas that convert to this type; the other two builders fit directly.
    QString (*build)(const QString& base, const QDateTime& when);
    QDateTime when;
    const char* expected;    // below the base
    bool makesFolder = true; // false for a save dialog's proposal
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class FileNames : public ::testing::TestWithParam<NameCase> {};

// Each builder is called twice, with and without a trailing slash on the base, and must give the
// same path. Only the folder below the base may be created, never the file itself.
TEST_P(FileNames, AreBuiltFromTheDateAndCreateTheirFolderUnlessOnlyProposed) {
    const NameCase& c = GetParam();
    QTemporaryDir dir;
    for (const QString& base : {dir.path(), dir.path() + u'/'}) {
        const QString path = c.build(base, c.when);
        EXPECT_EQ(path, dir.path() + u'/' + QString::fromUtf8(c.expected)) << base.toStdString();
        // The parent folder's existence must match makesFolder. The export names stay plain
        // proposals and create nothing.
        EXPECT_EQ(QFileInfo(QFileInfo(path).path()).isDir(), c.makesFolder);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

const QDateTime Evening(QDate(2026, 12, 6), QTime(21, 5, 9));
// Every date and time part of Morning is a single digit. Its cases therefore check the zero
// padding, for example 2 January 2009 giving 020109 and 20090102.
const QDateTime Morning(QDate(2009, 1, 2), QTime(3, 4, 5));

INSTANTIATE_TEST_SUITE_P(
    Archive, FileNames,
    ::testing::Values(
        NameCase{
            "Archive",
            [](const QString& b, const QDateTime& w) { return ArchiveFileName(b, 1234567, w); },
            Evening, "1234567/061226/210509.BIN"},
        NameCase{"ArchiveSmallNumber",
                 [](const QString& b, const QDateTime& w) { return ArchiveFileName(b, 42, w); },
                 Morning, "0000042/020109/030405.BIN"},
        NameCase{"Dump", DumpFileName, Evening, "20261206/210509.txt"},
        NameCase{"DumpMorning", DumpFileName, Morning, "20090102/030405.txt"},
        NameCase{"Export", ExportFileName, Evening, "06-12-2026/21-05-09.txt", false},
        NameCase{"ExportMorning", ExportFileName, Morning, "02-01-2009/03-04-05.txt", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Reading back

using ReadBack = TempFolder;

TEST_F(ReadBack, OpenerTwoFurtherFramesAndEndMakeOneBlockAndSetOnlyTheArchiveNumber) {
    // Header start fields run second, minute, hour, day, month, year, as the midnight cases below
    // show. This header starts at 23:59:58 on 31-12-2023.
    Header h;
    h.start = {58, 59, 23, 31, 12, 2023};
    const auto samples = rampCodes(56 + 64 + 10);
    // 56 + 64 + 10 codes must give exactly three frames: an opener and two further frames. The
    // asserted count keeps the boundary indices below meaningful.
    std::vector<Bytes> frames = blockFrames(h, samples);
    ASSERT_EQ(frames.size(), 3u);
    // The end frame carries the factory number. The read-back must keep it as the archive's number
    // without treating it as a block.
    frames.push_back(factoryNumberFrame(7, FactoryNumber));
    writeFile(path("a.BIN"), join(frames));

    auto buffer = clearedBuffer();
    // Set only to prove that reading a file resets the connected instrument's number to 0 rather
    // than keeping 555.
    buffer->SetInstrumentNumber(555);
    const ArchiveReadResult r = ReadArchiveFile(path("a.BIN"), *buffer);

    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.frames, 4);
    EXPECT_EQ(r.unfinishedBytes, 0);
    // One block whose chain length is 16 plus two per sample: 16 + 260 = 276 for 130 samples.
    EXPECT_EQ(chainLengths(*buffer), std::vector<int>{16 + 2 * 130});
    // Indices on both sides of each frame boundary (55/56 and 119/120) plus the first and last
    // sample check that the frames were joined in order.
    for (int i : {0, 55, 56, 119, 120, 129})
        EXPECT_EQ(buffer->SampleCode(Cursor::Walk, i), samples[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(buffer->ArchiveInstrumentNumber(), FactoryNumber);
    EXPECT_EQ(buffer->InstrumentNumber(), 0u);

    const ReadBackReport report = ReadBackReportTexts(path("a.BIN"), r, *buffer);
    EXPECT_EQ(report.loaded.mainStatus, QStringLiteral("Чтение архива завершено"));
    EXPECT_EQ(report.loaded.chartStatus, QStringLiteral("Архив загружен 1234567"));
    EXPECT_EQ(report.chartFile, path("a.BIN"));
    // A single space, not an empty string, is the error text when no error occurred.
    EXPECT_EQ(report.chartErrors, QStringLiteral(" "));
}

TEST_F(ReadBack, FurtherSamplesBeforeAnyOpenerAreSkippedAsOneError) {
    Header h;
    const auto samples = rampCodes(20);
    // A sub-type 3 frame of 30 codes placed before any opener. It has nowhere to go, so it is
    // dropped as one error and does not count among the frames read.
    std::vector<Bytes> frames{frame(3, codes(rampCodes(30, 40000)))};
    for (const Bytes& f : blockFrames(h, samples))
        frames.push_back(f);
    writeFile(path("b.BIN"), join(frames));

    auto buffer = clearedBuffer();
    const ArchiveReadResult r = ReadArchiveFile(path("b.BIN"), *buffer);
    EXPECT_EQ(r.errors, 1);
    // Only the block's one frame counts. The orphan frame before it adds to errors, not to frames.
    EXPECT_EQ(r.frames, 1);
    EXPECT_EQ(chainLengths(*buffer), std::vector<int>{16 + 2 * 20});
    EXPECT_EQ(buffer->SampleCode(Cursor::Walk, 0), samples[0]);
    EXPECT_EQ(ReadBackReportTexts(path("b.BIN"), r, *buffer).chartErrors,
              QStringLiteral("Error=1"));
}

TEST_F(ReadBack, MissingFileLeavesTheBufferAlone) {
    // Left unclear on purpose, so the 13 demonstration samples show whether a failed open touched
    // the buffer.
    auto buffer = std::make_unique<SampleBuffer>(); // the demonstration block
    const ArchiveReadResult r = ReadArchiveFile(path("none.BIN"), *buffer);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(buffer->TotalSamples(), 13);
}

// Damage between the frames of one block; the block must come back as if it were not there.
struct DamageCase {
    const char* name;
    Bytes junk;
    int errors;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class Damage : public ::testing::TestWithParam<DamageCase> {};

Bytes filled(size_t count, uint8_t value) {
    return Bytes(count, value);
}

TEST_P(Damage, ResynchronisesOnTheNextFrame) {
    const DamageCase& c = GetParam();
    QTemporaryDir dir;
    Header h;
    h.period = 10;
    // 123 codes fill an opener and two further frames, plus the end frame pushed next: four
    // frames, as asserted below.
    std::vector<Bytes> frames = blockFrames(h, rampCodes(56 + 64 + 3));
    frames.push_back(factoryNumberFrame(7, FactoryNumber));

    auto expected = clearedBuffer();
    for (const Bytes& f : frames)
        append(*expected, f.at(2) == 7 ? factoryNumberFrame(8, FactoryNumber) : f);

    std::vector<Bytes> damaged = frames;
    // After this insert the second insert at index 3 lands between the second and third frames.
    // Both pieces of junk sit inside the one block.
    damaged.insert(damaged.begin() + 1, c.junk);
    damaged.insert(damaged.begin() + 3, c.junk);
    const QString file = dir.filePath("d.BIN");
    writeFile(file, join(damaged));

    auto buffer = clearedBuffer();
    const ArchiveReadResult r = ReadArchiveFile(file, *buffer);
    // The junk appears twice, so a case's per-piece error count is doubled.
    EXPECT_EQ(r.errors, 2 * c.errors);
    EXPECT_EQ(r.frames, 4);
    EXPECT_TRUE(sameContent(*buffer, *expected));
    EXPECT_EQ(buffer->ArchiveInstrumentNumber(), FactoryNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Damage,
    ::testing::Values(
        // What a failed exchange of a download leaves: a cleared receive buffer's four bytes.
        DamageCase{"ZeroFragment", filled(4, 0), 0},
        DamageCase{"StrayBytes", {0xFF, 0x13, 0x00, 0x7E}, 0},
        DamageCase{"FalseSubType", {0x01, 0x41, 0x09, 0x22}, 1},
        DamageCase{"WordCount65", concat({0x01, 0x41, 0x03, 65}, filled(130, 0xAA)), 1},
        DamageCase{"WordCount255", concat({0x01, 0x41, 0x02, 0xFF}, filled(510, 0x55)), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadBack, LastFrameCutShortIsDroppedAndReported) {
    Header h;
    // 56 + 10 codes make two frames. The second frame holds the ten codes whose tail is cut off
    // below.
    Bytes bytes = join(blockFrames(h, rampCodes(56 + 10)));
    // Erased rather than resized: GCC's sanitizer build misreads resize(size - 3) as a huge fill.
    bytes.erase(bytes.end() - 3, bytes.end());
    writeFile(path("cut.BIN"), bytes);
    auto buffer = clearedBuffer();
    const ArchiveReadResult r = ReadArchiveFile(path("cut.BIN"), *buffer);
    EXPECT_EQ(r.frames, 1);
    // The cut frame's 4 leading bytes plus 20 bytes for its ten two-byte codes, less the 3 erased
    // bytes: 21 bytes waiting in the assembler when the file ends.
    EXPECT_EQ(r.unfinishedBytes, 4 + 20 - 3);
    EXPECT_EQ(r.errors, 1); // the cut frame
    // Only the first frame's 56 samples arrive. The incomplete frame adds none.
    EXPECT_EQ(buffer->TotalSamples(), 56);
}

// How many blocks a file holds is one count, the chain's, whoever asks: the read-back, the
// block walk of the listing and the export, and the chart's plot. A file without a block is
// not usable; the bytes no frame took are counted.
TEST_F(ReadBack, EveryReaderCountsTheSameBlocksAndTheSkippedBytes) {
    Header first, second;
    second.period = 10;
    const std::vector<Bytes> one = blockFrames(first, rampCodes(56 + 64 + 3)); // 3 frames
    const std::vector<Bytes> two = blockFrames(second, rampCodes(40));
    const Bytes end = factoryNumberFrame(7, FactoryNumber);
    const auto size = [](const std::vector<Bytes>& frames) {
        return static_cast<qint64>(join(frames).size());
    };
    std::vector<Bytes> damagedFirst = one;
    // Byte 2 of a frame is its sub-type. Changing the opener's to 9 orphans the first block, so
    // all of its bytes, size(one), are counted as skipped.
    damagedFirst[0][2] = 9; // the opener's sub-type: its block's frames have no opener
    Bytes random(3000);
    std::mt19937 rng(5);
    for (uint8_t& b : random)
        b = static_cast<uint8_t>(rng());
    struct Case {
        const char* name;
        Bytes file;
        int blocks;
        qint64 skipped;
    };
    const Case cases[] = {
        {"two blocks", join({join(one), join(two), end}), 2, 0},
        {"damaged first header", join({join(damagedFirst), join(two), end}), 1, size(one)},
        {"fragments between frames", join({join(one), Bytes(4, 0), join(two), {0xFF, 0x13}, end}),
         2, 6},
        // Opened but never filled: no block of the chain, so no block anyone shows.
        {"an empty opener at the end", join({join(one), join(two), frame(2, {})}), 2, 0},
        {"random bytes", random, 0, 3000},
        {"an empty file", {}, 0, 0},
        {"only the end frame", end, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("c.BIN"), c.file);
        auto buffer = clearedBuffer();
        const ArchiveReadResult r = ReadArchiveFile(path("c.BIN"), *buffer);
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.blocks, c.blocks);
        // usable() must be true exactly when at least one block was read.
        EXPECT_EQ(r.usable(), c.blocks > 0);
        EXPECT_EQ(r.skipped, c.skipped);
        EXPECT_EQ(buffer->ChainBlocks(), c.blocks);
        EXPECT_EQ(static_cast<int>(chainLengths(*buffer).size()), c.blocks);
        EXPECT_EQ(static_cast<int>(PlotAll(*buffer).blocks.size()), c.blocks);
        int exported = 0;
        buffer->Rewind(SampleBuffer::RewindExport);
        // BlockLength 0 means no block under the export cursor. Otherwise blocks are counted until
        // NextBlock returns 0, so an empty chain counts zero rather than one.
        if (buffer->BlockLength(Cursor::Export) != 0)
            do
                ++exported;
            while (buffer->NextBlock(Cursor::Export) != 0);
        EXPECT_EQ(exported, c.blocks);
    }
    EXPECT_TRUE(ArchiveSkippedText(1234).contains(QStringLiteral("1234")));
}

TEST_F(ReadBack, DevicesAreRefusedAndALargerFileIsReadUpToWhatTheBufferHolds) {
    auto buffer = std::make_unique<SampleBuffer>(); // the demonstration block
    for (const char* device : {"/dev/zero", "/dev/null"}) {
        // Device files must be refused before reading. /dev/zero would otherwise supply zeros
        // without end.
        const ArchiveReadResult r = ReadArchiveFile(QString::fromLatin1(device), *buffer);
        EXPECT_FALSE(r.opened) << device;
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(device))) << device;
        EXPECT_EQ(buffer->TotalSamples(), 13);
    }

    Header h;
    Bytes bytes = join(blockFrames(h, rampCodes(56 + 10)));
    const size_t frames = bytes.size();
    // Pads the file to 777 bytes past the buffer's data size. The zeros after the two frames never
    // form a frame.
    bytes.resize(SampleBuffer::DataSize + 777, 0); // zeros after the frames: no frame
    writeFile(path("big.BIN"), bytes);
    const ArchiveReadResult r = ReadArchiveFile(path("big.BIN"), *buffer);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.frames, 2) << frames;
    // Only what fits the buffer is read. The 777 bytes beyond DataSize are reported as not read
    // rather than silently dropped.
    EXPECT_EQ(r.notRead, 777);
    EXPECT_EQ(buffer->TotalSamples(), 66);
    EXPECT_TRUE(ArchiveNotReadText(r.notRead).contains(QStringLiteral("777")));
}

// Whatever a file holds, a frame being assembled never grows past the reply size.
TEST(FrameAssembling, HostileBytesNeverOverrunTheFrame) {
    auto buffer = clearedBuffer();
    FrameAssembler assembler(*buffer);
    // A fixed seed keeps the 200000 fed bytes the same on every run.
    uint32_t state = 12345;
    const Bytes opener = frame(2, headerBytes({}));
    // Feeding an opener first lets later sub-type 3 frames be accepted. The assembler is then
    // exercised beyond the frame-start check.
    assembler.Feed(opener.data(), static_cast<int>(opener.size())); // later sub-type 3 accepted
    for (int i = 0; i < 200000; ++i) {
        // A linear congruential step. Bits 16 to 23 of the state pick the next byte.
        state = state * 1103515245u + 12345u;
        // Mostly the bytes that steer the assembler, so that it reaches the word count often.
        const uint8_t pick = static_cast<uint8_t>(state >> 16);
        // About a quarter of the bytes are 0x41 and a quarter are 1 to 4, from (pick >> 2) % 4 +
        // 1. The rest are pick itself, so plausible frame starts and word counts keep arriving.
        const uint8_t byte = (pick & 3) == 0 ? 0x41 : (pick & 3) == 1 ? (pick >> 2) % 4 + 1 : pick;
        assembler.Feed(&byte, 1);
        // Checked after every single byte, so an overrun is caught at the byte that caused it.
        ASSERT_LT(assembler.Pending(), FrameAssembler::FrameSize) << i;
    }
    // The hostile stream must also have produced rejected frames, not only stayed within the size.
    EXPECT_GT(assembler.Errors(), 0);
}

TEST_F(ReadBack, GeneratedArchiveEqualsTheBufferItsFramesFilled) {
    const sim::ArchiveModel model(sim::generateArchive({400, 0, 11}));
    std::vector<sim::Bytes> replies;
    for (const sim::ArchivePacket& p : model.fullRead(FactoryNumber)) {
        // Each reply starts with bytes 1 and 65, then the packet body, then the checksum appended
        // by appendCrc.
        sim::Bytes reply{1, 65};
        const sim::Bytes body = sim::replyBody(p);
        reply.insert(reply.end(), body.begin(), body.end());
        sim::appendCrc(reply);
        replies.push_back(reply);
    }
    // The file image is built from the same replies. Reading it must equal feeding those replies
    // one by one.
    writeFile(path("g.BIN"), sim::archiveFileImage(replies));

    auto downloaded = clearedBuffer();
    for (const sim::Bytes& reply : replies)
        downloaded->AppendFrame(reply.data(), static_cast<int>(reply.size()) - 2);
    // More than three blocks, so the comparison covers several block boundaries, not a single
    // block.
    ASSERT_GT(chainLengths(*downloaded).size(), 3u);

    auto buffer = clearedBuffer();
    const ArchiveReadResult r = ReadArchiveFile(path("g.BIN"), *buffer);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.frames, static_cast<int>(replies.size()));
    EXPECT_TRUE(sameContent(*buffer, *downloaded));
    EXPECT_EQ(buffer->TotalSamples(), static_cast<int>(model.sampleCount()));
    EXPECT_EQ(buffer->ArchiveInstrumentNumber(), FactoryNumber);
    // Read-back sets only the archive's number. A download, as the next line shows, also sets the
    // instrument number.
    EXPECT_EQ(buffer->InstrumentNumber(), 0u);
    EXPECT_EQ(downloaded->InstrumentNumber(), FactoryNumber);
}

struct LoadedCase {
    const char* name;
    uint32_t instrument;
    uint32_t archive;
    const char* main;
    const char* chart;
};

void PrintTo(const LoadedCase& c, std::ostream* os) {
    *os << c.name;
}

class Loaded : public ::testing::TestWithParam<LoadedCase> {};

// The main status names the instrument only when the instrument number is nonzero; otherwise it
// shows the given text. The chart status names whichever number is nonzero, the connected one in
// OnlyConnected, and falls back to the given text only when both are 0.
TEST_P(Loaded, ReportsTheNumbersItKnows) {
    const LoadedCase& c = GetParam();
    auto buffer = clearedBuffer();
    buffer->SetInstrumentNumber(c.instrument);
    buffer->SetArchiveInstrumentNumber(c.archive);
    const LoadReport r = LoadedReport(*buffer, QStringLiteral("Чтение архива завершено"));
    EXPECT_EQ(r.mainStatus, QString::fromUtf8(c.main));
    EXPECT_EQ(r.chartStatus, QString::fromUtf8(c.chart));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Loaded,
    ::testing::Values(
        LoadedCase{"Download", 42, 42, "Архив загружен 0000042", "Архив загружен 0000042"},
        LoadedCase{"ReadBack", 0, 42, "Чтение архива завершено", "Архив загружен 0000042"},
        LoadedCase{"NoEndFrame", 0, 0, "Чтение архива завершено", "Чтение архива завершено"},
        LoadedCase{"OnlyConnected", 42, 0, "Архив загружен 0000042", "Архив загружен 0000042"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Text export and block listing

// Codes for the values 0.0, 1.0, 2.0 ... in a range of 0 to 100.0.
std::vector<uint16_t> wholeValues(int count) {
    // Code 2000 is 0.0 and each step of 580 adds 1.0, so 25 codes give 0.0 to 24.0.
    std::vector<uint16_t> values;
    for (int k = 0; k < count; ++k)
        values.push_back(static_cast<uint16_t>(2000 + 580 * k));
    return values;
}

Header rampHeader() {
    // A 3 s period starting at 10:00:00 on 05-03-2024. The export prints its range as 0.0 to 100.0
    // in °C.
    Header h;
    h.period = 3;
    h.sensorType = 11;
    h.minimum = 0;
    h.maximum = 1000;
    h.start = {0, 0, 10, 5, 3, 2024};
    return h;
}

// Conventional unit, range in whole units.
Header pressureHeader() {
    Header h;
    h.period = 60;
    h.sensorType = 19;
    // With this unit code, the block lines show кПа and a range of 0.0 to 16.0.
    h.unitCode = 0x82;
    h.minimum = 0;
    h.maximum = 16;
    h.start = {0, 0, 12, 5, 3, 2024};
    return h;
}

struct Export : TempFolder {
    // The buffer is created once per test, and SetUp fills it before each test body runs.
    std::unique_ptr<SampleBuffer> buffer = clearedBuffer();
    void SetUp() override {
        appendBlock(*buffer, rampHeader(), wholeValues(25));
        // 20 codes of 2000 print as 0.0 each. Twenty samples fill exactly two lines of ten.
        appendBlock(*buffer, pressureHeader(), std::vector<uint16_t>(20, 2000));
        // The end frame's factory number is what the export heading shows as "Регистратор
        // 1234567".
        append(*buffer, factoryNumberFrame(8, FactoryNumber));
    }
};

// The block line closes with the block's start date and time. The closing line repeats it with the
// last sample's time.
const char* const RampBlockLine =
    "Датчик   HA Такт   3с Диапазон МИН    0.0 МАКС  100.0(  °C) 05-03-2024  10:00:00";
// Ten samples per line, each line headed by its first sample's time. At 3 s per sample the lines
// are 30 s apart.
const char* const RampSamples[] = {
    "10:00:00      0.0    1.0    2.0    3.0    4.0    5.0    6.0    7.0    8.0    9.0",
    "10:00:30     10.0   11.0   12.0   13.0   14.0   15.0   16.0   17.0   18.0   19.0",
    "10:01:00     20.0   21.0   22.0   23.0   24.0",
};

TEST_F(Export, WritesHeadingBlocksSampleLinesAndClosingLines) {
    QString interval;
    ExportOptions options;
    // The log callback receives the interval line. The check at the end requires it to equal the
    // file's third line.
    options.log = [&interval](const QString& line) { interval = line; };
    const ExportResult r = ExportText(path("e.txt"), *buffer, SavedAt, options);
    EXPECT_TRUE(r.opened);
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.blocks, 2);
    // 25 + 20 samples. The end frame adds neither a block nor samples.
    EXPECT_EQ(r.samples, 45);

    const QStringList expected = {
        Separator,
        QStringLiteral("Дата сохранения в текстовом виде     06-12-2026 21:05:09     "
                       "Регистратор 1234567"),
        QStringLiteral("Интервал архивных данных             05-03-2024 10:00:00     "
                       "05-03-2024 12:20:00"),
        Separator,
        QString::fromUtf8(RampBlockLine),
        QString::fromUtf8(RampSamples[0]),
        QString::fromUtf8(RampSamples[1]),
        QString::fromUtf8(RampSamples[2]),
        QStringLiteral(
            "Датчик   HA Такт   3с Диапазон МИН    0.0 МАКС  100.0(  °C) 05-03-2024  10:01:12"),
        Separator,
        // Twenty samples fill two lines: no empty line follows them.
        QStringLiteral(
            "Датчик I020 Такт  60с Диапазон МИН    0.0 МАКС   16.0( кПа) 05-03-2024  12:00:00"),
        QStringLiteral("12:00:00      0.0    0.0    0.0    0.0    0.0    0.0    0.0    0.0    "
                       "0.0    0.0"),
        QStringLiteral("12:10:00      0.0    0.0    0.0    0.0    0.0    0.0    0.0    0.0    "
                       "0.0    0.0"),
        QStringLiteral(
            "Датчик I020 Такт  60с Диапазон МИН    0.0 МАКС   16.0( кПа) 05-03-2024  12:19:00"),
        Separator,
    };
    EXPECT_EQ(fileLines(path("e.txt")), expected);
    // Heading and sample lines of a full row are exactly 80 characters, the width of the
    // separator.
    EXPECT_EQ(expected[2].size(), 80);
    EXPECT_EQ(expected[5].size(), 80);
    EXPECT_EQ(interval, expected[2]);
}

TEST_F(Export, IntervalEndsAtTheChartsLastPoint) {
    ExportOptions options;
    // With ten chart points the interval ends 10 × 3 s after 10:00:00, at 10:00:30, even though
    // the file holds 45 samples.
    options.chartPoints = 10;
    ExportText(path("e.txt"), *buffer, SavedAt, options);
    EXPECT_EQ(fileLines(path("e.txt")).at(2),
              QStringLiteral("Интервал архивных данных             05-03-2024 10:00:00     "
                             "05-03-2024 10:00:30"));
}

TEST_F(Export, EmptyBufferWritesTheHeadingOnly) {
    buffer->Clear();
    const ExportResult r = ExportText(path("e.txt"), *buffer, SavedAt);
    EXPECT_EQ(r.blocks, 0);
    const QStringList lines = fileLines(path("e.txt"));
    // Separator, save line, bare interval label, separator. No block lines follow.
    ASSERT_EQ(lines.size(), 4);
    // With no end frame the instrument number is 0, still printed in seven digits.
    EXPECT_EQ(lines[1], QStringLiteral("Дата сохранения в текстовом виде     06-12-2026 21:05:09  "
                                       "   Регистратор 0000000"));
    // With no blocks the interval has no dates, and the label alone is padded with spaces to 80
    // characters.
    EXPECT_EQ(lines[2], QStringLiteral("Интервал архивных данных").leftJustified(80, u' '));
}

TEST_F(Export, SecondExportIsAppended) {
    const QString file = path("twice.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept\r\n");
    }
    ExportText(file, *buffer, SavedAt);
    const QByteArray once = readFile(file);
    ExportText(file, *buffer, SavedAt);
    const QByteArray twice = readFile(file);
    ASSERT_TRUE(once.startsWith("kept\r\n"));
    // The file is appended to, never truncated. The 6 bytes "kept\r\n" appear once, and each
    // export's text follows it.
    EXPECT_EQ(twice, once + once.mid(6));
}

TEST_F(Export, FileIsCp1251) {
    ExportText(path("e.txt"), *buffer, SavedAt);
    const QByteArray bytes = readFile(path("e.txt"));
    EXPECT_TRUE(bytes.contains("\xC4\xE0\xF2\xF7\xE8\xEA")); // "Датчик"
    EXPECT_TRUE(bytes.contains("(  \xB0"
                               "C)"));              // "°C"
    EXPECT_TRUE(bytes.contains("( \xEA\xCF\xE0)")); // "кПа"
    // The two-byte UTF-8 form of Д must be absent. Only one-byte cp1251 text is written.
    EXPECT_FALSE(bytes.contains("\xD0\x94"));       // no UTF-8 "Д"
}

TEST_F(Export, UnopenablePathWritesNothing) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // A folder cannot be opened for writing. The folder must survive untouched.
    const ExportResult r = ExportText(path("folder"), *buffer, SavedAt);
    EXPECT_FALSE(r.opened);
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());
    // /dev/full accepts opening but every write fails. The result must not claim the text was
    // written, and the error must name the path.
    const ExportResult device = ExportText(QStringLiteral("/dev/full"), *buffer, SavedAt);
    EXPECT_FALSE(device.written);
    EXPECT_TRUE(device.error.contains(QStringLiteral("/dev/full")));
}

TEST_F(Export, AFailedWriteIsNotReportedAsWritten) {
    // A regular file that takes no more than 100 bytes.
    rlimit saved{};
    // The old limit and SIGXFSZ handler are saved so both can be restored right after the export.
    getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, writing past the limit fails with an error instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &limit);
    const ExportResult r = ExportText(path("e.txt"), *buffer, SavedAt);
    // Restored before any expectation, so later file writes in the run are not capped at 100
    // bytes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(r.error.contains(path("e.txt"))) << r.error.toStdString();
}

TEST_F(Export, ListingShowsTheBlockUnderTheWalkCursor) {
    // ListBlock shows the block under the walk cursor, so the cursor must be rewound to the first
    // block before listing.
    buffer->Rewind(SampleBuffer::RewindWalk);
    const QStringList expected = {
        QString::fromUtf8(RampBlockLine),
        QString::fromUtf8(RampSamples[0]),
        QString::fromUtf8(RampSamples[1]),
        QString::fromUtf8(RampSamples[2]),
        QStringLiteral(
            "Датчик   HA Такт   3с Диапазон МИН    0.0 МАКС  100.0       05-03-2024  10:01:12"),
    };
    EXPECT_EQ(ListBlock(*buffer), expected);

    // Moves the walk cursor to the second block. ListBlock then lists that one.
    ASSERT_NE(buffer->NextBlock(Cursor::Walk), 0);
    const QStringList second = ListBlock(*buffer);
    // Block line, two lines of ten samples and the closing line.
    ASSERT_EQ(second.size(), 4);
    EXPECT_TRUE(second[1].startsWith(QStringLiteral("12:00:00      0.0")));
    EXPECT_EQ(second[3], QStringLiteral("Датчик I020 Такт  60с Диапазон МИН    0.0 МАКС   16.0  "
                                        "     05-03-2024  12:19:00"));

    buffer->Clear();
    // A cleared buffer has no block under the cursor, and the listing is empty rather than a
    // heading alone.
    EXPECT_TRUE(ListBlock(*buffer).isEmpty());
}

// A block that starts shortly before midnight on 31-12-2023.
struct MidnightCase {
    const char* name;
    int startMinute, startSecond, period, samples;
    const char* opening;         // "23:59:58      0.0    1.0": the first sample line's start
    const char* closing;         // date and time at the end of the closing lines
    const char* secondLineStart; // running time of sample 10, when there is one
};

void PrintTo(const MidnightCase& c, std::ostream* os) {
    *os << c.name;
}

class AcrossMidnight : public ::testing::TestWithParam<MidnightCase> {};

TEST_P(AcrossMidnight, SampleTimesRunIntoTheNextDay) {
    const MidnightCase& c = GetParam();
    QTemporaryDir dir;
    auto buffer = clearedBuffer();
    Header h = rampHeader();
    h.period = static_cast<int16_t>(c.period);
    // The start hour, day, month and year are fixed at 23 on 31-12-2023. Each case chooses only
    // the minute, second, period and sample count.
    h.start = {c.startSecond, c.startMinute, 23, 31, 12, 2023};
    appendBlock(*buffer, h, wholeValues(c.samples));

    const QString file = dir.filePath("m.txt");
    ExportText(file, *buffer, SavedAt);
    const QStringList exported = fileLines(file);
    buffer->Rewind(SampleBuffer::RewindWalk);
    const QStringList listed = ListBlock(*buffer);

    const QString closing = QString::fromUtf8(c.closing);
    EXPECT_TRUE(exported.at(4).endsWith(
        QString::asprintf("31-12-2023  23:%02d:%02d", c.startMinute, c.startSecond)));
    EXPECT_TRUE(exported.at(5).startsWith(QString::fromUtf8(c.opening)));
    // The closing line is the file's next-to-last line, just before the final separator.
    EXPECT_TRUE(exported.at(exported.size() - 2).endsWith(closing))
        << exported.join(u'\n').toStdString();
    EXPECT_TRUE(listed.last().endsWith(closing)) << listed.join(u'\n').toStdString();
    // Only cases with ten or more samples have a second sample line to check.
    if (c.secondLineStart) {
        EXPECT_TRUE(exported.at(6).startsWith(QString::fromUtf8(c.secondLineStart)))
            << exported.join(u'\n').toStdString();
        EXPECT_TRUE(listed.at(2).startsWith(QString::fromUtf8(c.secondLineStart)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, AcrossMidnight,
    ::testing::Values(MidnightCase{"TwoSamples", 59, 58, 3, 2, "23:59:58      0.0    1.0",
                                   "01-01-2024  00:00:01", nullptr},
                      MidnightCase{"ElevenSamples", 59, 58, 3, 11, "23:59:58      0.0    1.0",
                                   "01-01-2024  00:00:28", "00:00:28     10.0"},
                      // A sample landing exactly on midnight belongs to the new day.
                      MidnightCase{"LastSampleOnMidnight", 59, 50, 10, 2,
                                   "23:59:50      0.0    1.0", "01-01-2024  00:00:00", nullptr},
                      MidnightCase{"SecondLineOnMidnight", 58, 20, 10, 11,
                                   "23:58:20      0.0    1.0", "01-01-2024  00:00:00",
                                   "00:00:00     10.0"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Sample times

struct SampleTimes : ::testing::Test {
    std::unique_ptr<SampleBuffer> buffer = clearedBuffer();
    void SetUp() override {
        appendBlock(*buffer, rampHeader(), wholeValues(25));
        Header damaged = pressureHeader();
        damaged.period = 120; // beyond what the instrument records: stepped by 3 s
        // Starts at 23:59:50 on 05-03-2024, ten seconds before midnight.
        damaged.start = {50, 59, 23, 5, 3, 2024};
        appendBlock(*buffer, damaged, std::vector<uint16_t>(20, 2000));
    }
};

TEST_F(SampleTimes, FindTheBlockAndStepByItsPeriod) {
    struct Case {
        int index;
        const char* date;
        const char* time;
    };
    for (const Case& c : {Case{0, "05-03-2024", "10:00:00"}, Case{24, "05-03-2024", "10:01:12"},
                          Case{25, "05-03-2024", "10:01:15"}, // end of the first block
                          Case{26, "05-03-2024", "23:59:53"}, Case{29, "06-03-2024", "00:00:02"},
                          Case{45, "06-03-2024", "00:00:50"}}) {
        const auto t = buffer->SampleTime(c.index);
        ASSERT_TRUE(t.has_value()) << c.index;
        EXPECT_EQ(t->date, QString::fromUtf8(c.date)) << c.index;
        EXPECT_EQ(t->time, QString::fromUtf8(c.time)) << c.index;
    }
    // 45 is the last index with a time. 46 and negative indices give none.
    for (int outside : {46, -1})
        EXPECT_FALSE(buffer->SampleTime(outside).has_value()) << outside;
    buffer->Clear();
    EXPECT_FALSE(buffer->SampleTime(0).has_value());
}

TEST_F(SampleTimes, MoveNoCursor) {
    // The search cursor is moved onto a block first, so the check below would notice if SampleTime
    // moved it.
    buffer->RewindSearch();
    ASSERT_NE(buffer->NextBlock(Cursor::Search), 0);
    const int search = buffer->CursorOffset(Cursor::Search);
    const int number = buffer->BlockCounts().number;
    // Both calls ignore their results. Only their effect on the cursor and the block counts is
    // checked.
    buffer->SampleTime(0);
    buffer->SampleTime(40);
    EXPECT_EQ(buffer->CursorOffset(Cursor::Search), search);
    EXPECT_EQ(buffer->BlockCounts().number, number);
}

// ---------------------------------------------------------------------------------------------
// Print layout file

struct LayoutCase {
    const char* name;
    QByteArray content;
    PrintLayout expected;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutFile : public ::testing::TestWithParam<LayoutCase> {};

// What the print window's edits hold before the file is read.
const PrintLayout Current{1, 2, 61, 3, 131};

TEST_P(LayoutFile, TakesValuesInRangeAndFallsBackOutside) {
    const LayoutCase& c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(LayoutFileName());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
    }
    const LayoutFileResult r = ReadLayoutFile(file, Current);
    EXPECT_TRUE(r.found);
    // Ranges taken from the limit cases: the first, second and fourth values 0 to 40, the third 60
    // to 130, the fifth 130 to 180. An out-of-range value falls back to 25, 10, 130, 25 or 160,
    // field by field.
    EXPECT_EQ(r.layout, c.expected);
    EXPECT_EQ(r.logLine, QStringLiteral("Файл Подпись.txt считан"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, LayoutFile,
    ::testing::Values(
        LayoutCase{"MarginsOutOfRangeOnlyWhereTheyAre", "50 5 80\n", {25, 5, 80, 3, 131}},
        LayoutCase{"BothLines", "10 20 100\r\n30 170\r\n", {10, 20, 100, 30, 170}},
        LayoutCase{"AllOutOfRange", "41 -1 59\n-1 181\n", {25, 10, 130, 25, 160}},
        LayoutCase{"UpperLimits", "40 40 130\n40 180", {40, 40, 130, 40, 180}},
        LayoutCase{"LowerLimits", "+0 0 60\n0 130", {0, 0, 60, 0, 130}},
        LayoutCase{"MissingNumbersLeaveValues", "  12\t 7\n", {12, 7, 61, 3, 131}},
        LayoutCase{"ScanStopsAtText", "5 x 7\n9", {5, 2, 61, 9, 131}},
        LayoutCase{"NumberTooLarge", "99999999999999999999 1 70\n", {25, 1, 70, 3, 131}},
        LayoutCase{"EmptyFile", "", Current},
        LayoutCase{"EmptyFirstLine", "\n20 150\n", {1, 2, 61, 20, 150}},
        LayoutCase{"NumberCutAtTheLineLimit",
                   "1 2" + QByteArray(315, ' ') + "610\n4 140\n",
                   {1, 2, 61, 4, 140}},
        LayoutCase{"LongLineIsOneLine",
                   "1 2" + QByteArray(400, ' ') + "100\n4 140\n",
                   {1, 2, 61, 4, 140}}),
    [](const auto& info) { return std::string(info.param.name); });

// A huge file is not read whole: only the two lines the format uses, and of a line no more than
// its first characters (and the search for the end of a long first line is bounded too).
TEST(LayoutFileHuge, ReadsOnlyWhatTheFormatUses) {
    // 256 MiB, while no case may read more than 128 KiB of it.
    constexpr qint64 Huge = 256LL * 1024 * 1024; // sparse: costs no disk
    const struct {
        const char* name;
        QByteArray head, tail; // tail: written at the end of the huge file
        PrintLayout expected;
    } cases[] = {
        {"SecondLineEndless", "10 20 100\n30 170", "", {10, 20, 100, 30, 170}},
        {"FirstLineEndless", "10 20 100", "", {10, 20, 100, 3, 131}},
        {"ThirdLineNeverRead", "10 20 100\n30 170\n", "\n1 1 1\n", {10, 20, 100, 30, 170}},
        {"SecondLineBeyondAnEndlessFirst", "10 20 100", "\n30 170\n", {10, 20, 100, 3, 131}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(LayoutFileName());
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(c.head), c.head.size());
            // Resizing extends the file past the head, and the tail is then written at its very
            // end.
            ASSERT_TRUE(f.resize(Huge));
            ASSERT_TRUE(f.seek(Huge));
            ASSERT_EQ(f.write(c.tail), c.tail.size());
        }
        const LayoutFileResult r = ReadLayoutFile(file, Current);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.layout, c.expected);
        // Reading stays bounded even when no line end is found within the file's first part.
        EXPECT_LE(r.bytesRead, 128 * 1024);
    }
}

TEST(LayoutFileMissing, GivesTheDefaults) {
    QTemporaryDir dir;
    const LayoutFileResult r = ReadLayoutFile(dir.filePath(LayoutFileName()), Current);
    EXPECT_FALSE(r.found);
    // Without the file the defaults apply, 20, 5, 130, 20 and 160. These differ from both the
    // current values and the out-of-range fallbacks.
    EXPECT_EQ(r.layout, (PrintLayout{20, 5, 130, 20, 160}));
    EXPECT_EQ(r.logLine, QStringLiteral("Файл Подпись.txt отсутствует"));
}

// ---------------------------------------------------------------------------------------------
// cp1251

TEST(Cp1251, EncodesCyrillicAndSignsOfTheUnits) {
    EXPECT_EQ(cp1251::fromUnicode(u"Регистратор"),
              QByteArray("\xD0\xE5\xE3\xE8\xF1\xF2\xF0\xE0\xF2\xEE\xF0"));
    EXPECT_EQ(cp1251::fromUnicode(u"ЁёЯя°№ A"), QByteArray("\xA8\xB8\xDF\xFF\xB0\xB9 A"));
    // Outside the code page: one replacement per character, a surrogate pair included.
    EXPECT_EQ(cp1251::fromUnicode(QString::fromUtf8("a\xE4\xB8\xAD\xF0\x9F\x98\x80z")),
              QByteArray("a??z"));
    EXPECT_EQ(cp1251::toUnicode("\xD0\xE5\xE3 \xB0"), QStringLiteral("Рег °"));
}

// Where the Qt build carries the code page, every byte must mean the same to both.
TEST(Cp1251, AgreesWithTheSystemCodec) {
    QStringDecoder decoder("windows-1251");
    QStringEncoder encoder("windows-1251");
    if (!decoder.isValid() || !encoder.isValid())
        GTEST_SKIP() << "no windows-1251 in this Qt build";
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98) // undefined in the code page
            continue;
        const QByteArray byte(1, static_cast<char>(b));
        const QString system = decoder.decode(byte);
        // Each defined byte must decode to exactly one character before the two converters are
        // compared.
        ASSERT_EQ(system.size(), 1) << b;
        EXPECT_EQ(cp1251::toUnicode(byte), system) << b;
        // The round trip back to the same single byte must hold both for cp1251 and for the system
        // encoder.
        EXPECT_EQ(cp1251::fromUnicode(system), byte) << b;
        EXPECT_EQ(encoder.encode(system), byte) << b;
    }
}

} // namespace
