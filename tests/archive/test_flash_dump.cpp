// The flash page dump against the simulated instrument over a real pseudo-terminal, its text,
// and reading dump files back into the sample buffer.
#include "DumpReader.h"
#include "FlashDump.h"
#include "FlashPages.h"
#include "LineOwner.h"
#include "Rgcom.h"
#include "Rgggf.h"
#include "Rgmbus.h"
#include "Rgport.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <thread>
#include <tuple>

using namespace std::chrono_literals;

namespace {

struct RecordingView : DownloadView {
    QStringList lines, main, boxes;
    void log(const QString& s) override { lines << s; }
    void mainStatus(const QString& s) override { main << s; }
    void messageBox(const QString& s) override { boxes << s; }
};

// One sample as the chart sees it: its time, code and the block's parameters.
using Sample = std::tuple<int64_t, uint16_t, int, int, int, int, int>;

std::vector<Sample> samplesOf(SampleBuffer& buffer) {
    using C = SampleBuffer::Cursor;
    std::vector<Sample> out;
    buffer.Rewind(SampleBuffer::RewindExport);
    if (!buffer.HasData() || buffer.BlockLength(C::Export) == 0)
        return out;
    do {
        const auto h = buffer.ReadBlockHeader(C::Export);
        const auto t = buffer.ReadBlockTime(C::Export);
        const int64_t start =
            int64_t(QDate(2000, 1, 1).daysTo(QDate(t.year, t.month, t.day))) * 86400 +
            t.secondOfDay();
        for (int i = 0; i < buffer.BlockSampleCount(C::Export); ++i)
            out.emplace_back(start + int64_t(i) * h.period, *buffer.SampleCode(C::Export, i),
                             h.period, h.sensorType, h.unitCode, h.minimum, h.maximum);
    } while (buffer.NextBlock(C::Export) != 0);
    return out;
}

int blockCount(SampleBuffer& buffer) {
    using C = SampleBuffer::Cursor;
    buffer.Rewind(SampleBuffer::RewindExport);
    if (!buffer.HasData() || buffer.BlockLength(C::Export) == 0)
        return 0;
    int n = 1;
    while (buffer.NextBlock(C::Export) != 0)
        ++n;
    return n;
}

FlashPageHeader pageHeader(uint32_t dayCount, uint32_t seconds, int count, int period = 2,
                           int16_t minimum = -500, int16_t maximum = 1500) {
    FlashPageHeader h;
    h.mark = flash::PageMark;
    h.period = uint8_t(period);
    h.count = uint8_t(count);
    h.crc = 77;
    h.sensorType = 9;
    h.unitCode = 1;
    h.dayCount = dayCount;
    h.seconds = seconds;
    h.minimum = minimum;
    h.maximum = maximum;
    return h;
}

// The dump text of one page as DumpFlash writes it: page bytes from a header and codes.
QByteArray pageText(int page, const FlashPageHeader& h, const std::vector<uint16_t>& codes,
                    bool hex = true) {
    uint8_t bytes[flash::PageBytes];
    std::memset(bytes, 0xFF, sizeof bytes);
    const auto head = h.bytes();
    std::memcpy(bytes, head.data(), head.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        bytes[20 + 2 * i] = uint8_t(codes[i]);
        bytes[21 + 2 * i] = uint8_t(codes[i] >> 8);
    }
    QByteArray text = FlashPageLine(page, h).toLatin1() + "\r\n";
    for (int c = 0; c < flash::ChunksPerPage; ++c)
        for (const QString& l :
             FlashChunkLines(FlashAddress(page, c), bytes + c * flash::ChunkBytes, hex, h))
            text += l.toLatin1() + "\r\n";
    return text;
}

std::vector<uint16_t> codes(int n, uint16_t first) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(uint16_t(first + 37 * i));
    return v;
}

} // namespace

// --- The dump text

TEST(FlashDumpText, PageLines) {
    const struct {
        FlashPageHeader header;
        int page;
        const char* line;
    } cases[] = {
        {pageHeader(0, 3661, 12, 3, -50, 1000), 7,
         "P   7 ca85 N=12 S=9/-50..1000 2000-01-01 01:01:01 dT=3 Crc=77"},
        // Hours beyond a day are taken modulo 24; 9467 days is 2025-12-02.
        {pageHeader(9467, 86400 + 7322, 246), 4095,
         "P4095 ca85 N=246 S=9/-500..1500 2025-12-02 02:02:02 dT=2 Crc=77"},
        {FlashPageHeader{}, 12, "P  12 Empty page!!!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlashPageLine(c.page, c.header), c.line);
}

TEST(FlashDumpText, ValueModeKeepsTheHeaderAndEmptyPagesInHex) {
    const FlashPageHeader h = pageHeader(0, 3661, 200, 1, 0, 1000);
    uint8_t chunk[flash::ChunkBytes];
    for (int i = 0; i < flash::ChunkBytes; i += 2) {
        chunk[i] = uint8_t(31000 & 0xFF); // the middle of the range: 50.0
        chunk[i + 1] = uint8_t(31000 >> 8);
    }
    const auto head = h.bytes();
    std::memcpy(chunk, head.data(), head.size());

    const QStringList first = FlashChunkLines(FlashAddress(1, 0), chunk, false, h);
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first[0], "000400     ca85   c801   004d   0109   0000   0000   0e4d   0000");
    // Bytes 16..19 are the range, bytes 20.. the first samples.
    EXPECT_EQ(first[1], "000410     0000   03e8   50.0   50.0   50.0   50.0   50.0   50.0");
    const QStringList later = FlashChunkLines(FlashAddress(1, 3), chunk, false, h);
    EXPECT_EQ(later[7], "0005f0     50.0   50.0   50.0   50.0   50.0   50.0   50.0   50.0");
    EXPECT_EQ(FlashChunkLines(FlashAddress(1, 3), chunk, true, h)[7],
              "0005f0     7918   7918   7918   7918   7918   7918   7918   7918");
    EXPECT_EQ(FlashChunkLines(FlashAddress(1, 3), chunk, false, FlashPageHeader{})[7],
              "0005f0     7918   7918   7918   7918   7918   7918   7918   7918");
}

TEST(FlashDumpText, PageCountText) {
    const struct {
        const char* text;
        int pages;
        const char* error;
    } cases[] = {
        {"12.7", 12, ""},
        {"12,7", 12, ""},
        {" 0 ", 0, ""},
        {"4096", 4096, ""},
        {"4096.9", 4096, ""},
        {"4097", 0, "nPage>4096"},
        {"1e9", 0, "nPage>4096"},
        {"abc", 0, "Неверный формат"},
        {"", 0, "Неверный формат"},
        {"inf", 0, "Неверный формат"},
        {"nan", 0, "Неверный формат"},
        {"-3", 0, "Неверный формат"},
    };
    for (const auto& c : cases) {
        const PageCount count = ParsePageCount(QString::fromUtf8(c.text));
        EXPECT_EQ(count.pages, c.pages) << c.text;
        EXPECT_EQ(count.error, QString::fromUtf8(c.error)) << c.text;
    }
}

TEST(FlashDumpText, AddressesAndRequestBytes) {
    EXPECT_EQ(FlashAddress(0, 0), 0x80000000u);
    EXPECT_EQ(FlashAddress(1, 0), 0x80000400u);
    EXPECT_EQ(FlashAddress(4095, 3), 0x803FFD80u);
    EXPECT_EQ(FlashRequestData(0x80000400u), (std::array<uint8_t, 4>{0x00, 0x04, 0x00, 0x80}));
}

// --- Reading dump files back

class DumpReadBack : public ::testing::Test {
protected:
    QString write(const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("dump.txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(text), text.size());
        return path;
    }
    QTemporaryDir dir;
    SampleBuffer buffer;
};

TEST_F(DumpReadBack, ContiguousPagesWithEqualParametersMakeOneBlock) {
    // Page 1 starts where page 0 ends, page 2 half a period late: one block of all samples.
    const QByteArray text = pageText(0, pageHeader(9000, 100, 246), codes(246, 2000)) +
                            pageText(1, pageHeader(9000, 100 + 2 * 246, 246), codes(246, 9000)) +
                            pageText(2, pageHeader(9000, 100 + 4 * 246 + 1, 30), codes(30, 40000));
    const DumpReadResult r = ReadFlashDumpFile(write(text), buffer);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.pages, 3);
    EXPECT_EQ(r.blocks, 1);
    EXPECT_FALSE(r.endedAtEmptyPage);
    ASSERT_EQ(blockCount(buffer), 1);
    const std::vector<Sample> s = samplesOf(buffer);
    ASSERT_EQ(s.size(), 246u + 246 + 30);
    EXPECT_EQ(s[0], Sample(9000LL * 86400 + 100, 2000, 2, 9, 1, -500, 1500));
    EXPECT_EQ(std::get<1>(s[246]), 9000);
    EXPECT_EQ(std::get<1>(s.back()), uint16_t(40000 + 37 * 29));
    EXPECT_EQ(std::get<0>(s.back()), 9000LL * 86400 + 100 + 2 * 521);
}

TEST_F(DumpReadBack, PagesThatDoNotContinueOpenBlocks) {
    const FlashPageHeader first = pageHeader(9000, 1000, 10);
    const struct {
        const char* what;
        FlashPageHeader second;
        int blocks;
    } cases[] = {
        {"contiguous", pageHeader(9000, 1020, 10), 1},
        {"one period early", pageHeader(9000, 1018, 10), 1},
        {"more than a period late", pageHeader(9000, 1023, 10), 2},
        {"a day later", pageHeader(9001, 1020, 10), 2},
        {"other period", pageHeader(9000, 1020, 10, 3), 2},
        {"other minimum", pageHeader(9000, 1020, 10, 2, -499), 2},
        {"other maximum", pageHeader(9000, 1020, 10, 2, -500, 1400), 2},
    };
    for (const auto& c : cases) {
        const QByteArray text =
            pageText(0, first, codes(10, 3000)) + pageText(1, c.second, codes(10, 5000));
        const DumpReadResult r = ReadFlashDumpFile(write(text), buffer);
        EXPECT_EQ(r.blocks, c.blocks) << c.what;
        EXPECT_EQ(blockCount(buffer), c.blocks) << c.what;
        EXPECT_EQ(samplesOf(buffer).size(), 20u) << c.what;
    }
}

TEST_F(DumpReadBack, StopsAtTheFirstEmptyPage) {
    FlashPageHeader empty;
    empty.mark = 0xFFFF;
    const QByteArray text = pageText(0, pageHeader(9000, 0, 100), codes(100, 2000)) +
                            pageText(1, empty, {}) +
                            pageText(2, pageHeader(9000, 200, 50), codes(50, 2000));
    const DumpReadResult r = ReadFlashDumpFile(write(text), buffer);
    EXPECT_TRUE(r.endedAtEmptyPage);
    EXPECT_EQ(r.pages, 1);
    EXPECT_EQ(samplesOf(buffer).size(), 100u);
}

TEST_F(DumpReadBack, DamagedFilesStayInsideTheirPages) {
    // A page claiming more samples than its lines hold, a cut page and a line far too long do
    // not carry one page's header into another's samples.
    FlashPageHeader tooMany = pageHeader(9000, 0, 255);
    QByteArray text = pageText(0, tooMany, codes(246, 2000));
    text += "P   1 ca85\r\n";
    text += QByteArray(5000, 'f') + "\r\n";
    text += pageText(2, pageHeader(9100, 0, 5, 1), codes(5, 7000));
    const DumpReadResult r = ReadFlashDumpFile(write(text), buffer);
    ASSERT_TRUE(r.opened);
    const std::vector<Sample> s = samplesOf(buffer);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), Sample(9100LL * 86400 + 4, uint16_t(7000 + 37 * 4), 1, 9, 1, -500, 1500));
}

TEST_F(DumpReadBack, MissingFileLeavesTheBufferAlone) {
    ReadFlashDumpFile(write(pageText(0, pageHeader(9000, 0, 10), codes(10, 2000))), buffer);
    ASSERT_TRUE(buffer.HasData());
    for (const QString& path : {dir.filePath("none.txt"), dir.path(), QString()}) {
        const DumpReadResult r = ReadFlashDumpFile(path, buffer);
        EXPECT_FALSE(r.opened) << path.toStdString();
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(buffer.HasData());
    }
}

// --- The dump against the simulator

class FlashDumpRun : public ::testing::Test {
protected:
    void start(int packets = 40) {
        sim::SimOptions options;
        options.archivePackets = packets;
        simulator = std::make_unique<sim::Simulator>(options);
        ASSERT_TRUE(simulator->start());
        port.setTimeouts({40ms, 300ms, 500ms});
        ASSERT_TRUE(port.openAndInit(QString::fromStdString(simulator->devicePath()), 115200));
        dump.clock = [] { return QDateTime(QDate(2026, 12, 6), QTime(21, 5, 9, 250)); };
        request.baseDir = dir.path();
    }
    QByteArray fileBytes() const {
        QFile file(dump.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::vector<std::vector<uint8_t>> flashRequests() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& frame : simulator->requestsReceived())
            if (frame[1] == 0x41 && frame[2] == 15)
                out.push_back(frame);
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<sim::Simulator> simulator;
    ComPort port;
    Modbus mb{port};
    SampleBuffer buffer;
    uint8_t address = 1;
    std::atomic<bool> running{true};
    RecordingView view;
    FlashDump dump{mb, buffer, address, running, view};
    FlashDumpRequest request;
};

TEST_F(FlashDumpRun, NoPagesLogsAndLeavesTheBufferCleared) {
    start();
    const uint8_t opener[] = {1, 65, 2, 8, 0, 1, 0, 11, 0, 0, 3, 232, 0, 0, 0, 12, 1, 1, 20, 20};
    buffer.AppendFrame(opener, sizeof opener);
    ASSERT_TRUE(buffer.HasData());
    request.pages = 0;
    EXPECT_EQ(dump.run(request), 0);
    const QString path = dir.path() + "/20261206/210509.txt";
    EXPECT_EQ(dump.filePath(), path);
    EXPECT_EQ(view.lines, (QStringList{"Start    read Dataflash 0 pages", "Time 21:05:09:250", path,
                                       "Complete read Dataflash 0 pages", "Time 21:05:09:250"}));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(dir.path() + "/20261206").exists());
    EXPECT_FALSE(buffer.HasData());
    EXPECT_TRUE(flashRequests().empty());
    EXPECT_FALSE(running);
}

TEST_F(FlashDumpRun, ReadsTheWholePagesOfTheCountAndAddressesThem) {
    start();
    const PageCount count = ParsePageCount("12.7");
    request.pages = count.pages;
    EXPECT_EQ(dump.run(request), 12);
    const auto asked = flashRequests();
    ASSERT_EQ(asked.size(), 48u);
    // The second page's first chunk.
    EXPECT_EQ(std::vector<uint8_t>(asked[4].begin() + 3, asked[4].begin() + 7),
              (std::vector<uint8_t>{0x00, 0x04, 0x00, 0x80}));
    EXPECT_EQ(std::vector<uint8_t>(asked[47].begin() + 3, asked[47].begin() + 7),
              (std::vector<uint8_t>{0x80, 0x2d, 0x00, 0x80}));
    EXPECT_EQ(view.main.first(), "Page=12");
    EXPECT_EQ(view.main.last(), "Page=1");
    EXPECT_EQ(view.lines[view.lines.size() - 2], "Complete read Dataflash 12 pages");
    const QList<QByteArray> lines = fileBytes().split('\n');
    EXPECT_EQ(lines.size(), 12 * 33 + 1);
    EXPECT_TRUE(lines[0].startsWith("P   0 ca85 N=")) << lines[0].constData();
    EXPECT_TRUE(lines[33].startsWith("P   1 ca85 N=")) << lines[33].constData();
    EXPECT_TRUE(lines[34].startsWith("000400     ca85")) << lines[34].constData();
    EXPECT_TRUE(view.boxes.isEmpty());
}

// Dumped in hexadecimal and read back, the pages give the samples an archive download of the
// same instrument gives; the dump's buffer ends at the first empty page.
TEST_F(FlashDumpRun, ReadBackEqualsTheArchiveDownload) {
    start(40);
    const size_t used = sim::flashPagesUsed(simulator->archiveBlocks());
    ASSERT_GT(used, 3u);
    request.pages = int(used) + 2;
    request.hex = true;
    ASSERT_EQ(dump.run(request), int(used) + 2);
    EXPECT_EQ(dump.failedRequests(), 0);
    EXPECT_EQ(blockCount(buffer), int(used)); // one block a page, none for the empty pages
    const QByteArray text = fileBytes();
    EXPECT_TRUE(text.contains(QString::asprintf("P%4d Empty page!!!", int(used)).toLatin1()));

    SampleBuffer readBack;
    const DumpReadResult r = ReadFlashDumpFile(dump.filePath(), readBack);
    EXPECT_TRUE(r.endedAtEmptyPage);
    EXPECT_EQ(r.pages, int(used));

    SampleBuffer downloaded;
    std::atomic<bool> loading{true};
    ArchiveDownload download(mb, downloaded, address, loading, view);
    DownloadRequest full;
    full.baseDir = dir.filePath("archive");
    ASSERT_TRUE(download.run(full));
    const std::vector<Sample> expected = samplesOf(downloaded);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(samplesOf(readBack), expected);
}

// A chunk without a reply shows zeros, marked as unread, and the dump goes on.
TEST_F(FlashDumpRun, ChunkWithoutAReplyShowsZeros) {
    start(40);
    port.setTimeouts({40ms, 150ms, 500ms});
    sim::FaultPlan plan;
    plan.dropNth = 2; // page 0, second chunk
    simulator->setFaults(plan);
    request.pages = 2;
    request.hex = true;
    EXPECT_EQ(dump.run(request), 2);
    EXPECT_EQ(dump.failedRequests(), 1);
    const QList<QByteArray> lines = fileBytes().split('\n');
    ASSERT_EQ(lines.size(), 2 * 33 + 1);
    EXPECT_EQ(lines[9],
              "000080     0000   0000   0000   0000   0000   0000   0000   0000  no reply\r");
    EXPECT_NE(lines[17], "000100     0000   0000   0000   0000   0000   0000   0000   0000\r");
    EXPECT_TRUE(lines[33].startsWith("P   1 ca85"));
}

// A line that stops answering ends the dump after three pages in a row got no reply at all,
// instead of asking for every page of the memory; a page with any reply restarts the count.
TEST_F(FlashDumpRun, DeadLineEndsTheDumpAfterThreeSilentPages) {
    const struct {
        const char* what;
        int silentFrom;
        int pagesAsked; // pages whose four requests were sent
    } cases[] = {
        {"silent from the start", 1, 3},
        {"after page 0", 5, 4},
        {"within page 1", 7, 5}, // page 1 has two replies: it is not a silent page
    };
    start(40);
    port.setTimeouts({40ms, 60ms, 500ms});
    for (const auto& c : cases) {
        sim::FaultPlan plan;
        plan.silentFrom = c.silentFrom;
        simulator->setFaults(plan);
        simulator->clearHistory();
        request.pages = 200;
        running = true;
        view.lines.clear();
        view.main.clear();
        dump.run(request);
        EXPECT_EQ(dump.outcome(), FlashDumpOutcome::LineSilent) << c.what;
        EXPECT_EQ(flashRequests().size(), size_t(4 * c.pagesAsked)) << c.what;
        EXPECT_EQ(dump.pagesRead(), c.pagesAsked) << c.what;
        ASSERT_GE(view.lines.size(), 2) << c.what;
        EXPECT_EQ(
            view.lines[view.lines.size() - 2],
            QString::asprintf("Break    read Dataflash %d pages: no reply to 3 pages in a row",
                              c.pagesAsked))
            << c.what;
        EXPECT_FALSE(running);
    }
}

// Chunks that got no reply are marked in the file, and reading it back counts their pages as
// unread: a page whose header did not come is not taken for the erased end of the archive,
// and the zeros of a lost chunk do not become samples.
TEST_F(FlashDumpRun, UnansweredChunksAreMarkedAndReadBackAsUnread) {
    const struct {
        const char* what;
        int dropped; // request number of the lost chunk
        int pagesBack;
    } cases[] = {
        {"the header of page 1", 5, -1}, // page 1 cannot be read back
        {"samples of page 1", 7, 0},
    };
    start(40);
    const int used = int(sim::flashPagesUsed(simulator->archiveBlocks()));
    ASSERT_GT(used, 3);
    SampleBuffer downloaded;
    std::atomic<bool> loading{true};
    ArchiveDownload download(mb, downloaded, address, loading, view);
    DownloadRequest full;
    full.baseDir = dir.filePath("archive");
    ASSERT_TRUE(download.run(full));
    std::vector<Sample> expected = samplesOf(downloaded);
    std::sort(expected.begin(), expected.end());
    port.setTimeouts({40ms, 150ms, 500ms});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::FaultPlan plan;
        plan.dropNth = c.dropped;
        simulator->setFaults(plan);
        request.pages = used + 1;
        request.hex = true;
        request.baseDir = dir.filePath(c.what);
        running = true;
        dump.run(request);
        EXPECT_EQ(dump.failedRequests(), 1);
        const QList<QByteArray> lines = fileBytes().split('\n');
        ASSERT_EQ(lines.size(), (used + 1) * 33 + 1);
        const int firstLost = 33 + 1 + 8 * (c.dropped - 5);
        for (int l = firstLost; l < firstLost + 8; ++l)
            EXPECT_TRUE(lines[l].endsWith("  no reply\r")) << lines[l].constData();
        EXPECT_FALSE(lines[firstLost + 8].contains("no reply"));
        EXPECT_EQ(lines[33].startsWith("P   1 No reply!!!"), c.dropped == 5) << lines[33].data();

        SampleBuffer readBack;
        const DumpReadResult r = ReadFlashDumpFile(dump.filePath(), readBack);
        EXPECT_EQ(r.unreadPages, 1);
        EXPECT_EQ(r.pages, used + c.pagesBack);
        EXPECT_TRUE(r.endedAtEmptyPage); // at the true end, not at page 1
        // Every sample read back is one the archive holds: none made of a lost chunk's zeros.
        const std::vector<Sample> back = samplesOf(readBack);
        EXPECT_LT(back.size(), expected.size());
        for (const Sample& sample : back)
            EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), sample))
                << std::get<0>(sample) << " " << std::get<1>(sample);
    }
}

TEST_F(FlashDumpRun, UnwritableFolderIsSaidOnce) {
    start(10);
    request.baseDir = "/proc/no-such-folder";
    request.pages = 3;
    EXPECT_EQ(dump.run(request), 0);
    EXPECT_EQ(view.boxes, QStringList{"Error open archive file"});
    EXPECT_FALSE(dump.fileError().isEmpty());
    EXPECT_TRUE(flashRequests().empty());
}

// A stop on a silent line ends the worker's wait at once; the file keeps the page lines that
// were read and the line is free again.
TEST_F(FlashDumpRun, StopOnASilentLineIsPromptAndKeepsTheFile) {
    start(40);
    port.setTimeouts({100ms, 8000ms, 1000ms});
    sim::FaultPlan plan;
    plan.silentFrom = 7; // page 0 and half of page 1 arrive
    simulator->setFaults(plan);
    request.pages = 100;
    LineOwner& line = port.line;
    ASSERT_TRUE(line.claimRun());
    FlashDumpThread worker(dump, request);
    worker.start();
    for (int i = 0; i < 1000 && simulator->requestCount() < 7; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(simulator->requestCount(), 7);
    std::this_thread::sleep_for(20ms); // inside the unanswered read
    const auto asked = std::chrono::steady_clock::now();
    running = false;
    line.cancelRun();
    ASSERT_TRUE(worker.wait(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1000ms); // the read's time-out is 8 s
    EXPECT_FALSE(line.runClaimed());
    EXPECT_TRUE(dump.stopped());
    EXPECT_EQ(dump.pagesRead(), 1);
    EXPECT_EQ(view.lines[view.lines.size() - 2], "Stop     read Dataflash 1 pages");
    const QList<QByteArray> lines = fileBytes().split('\n');
    // Page 0 whole, page 1's two answered chunks; the cut exchange is not written as zeros.
    EXPECT_EQ(lines.size(), 33 + 17 + 1);
    EXPECT_TRUE(lines[33].startsWith("P   1 ca85")) << lines[33].constData();
    simulator->resetFaults();
    EXPECT_EQ(mb.MbReadRegs(address, 191, 14, 0x03), 0);
}

// Pages past the memory and requests without the flash bit are refused by the instrument.
TEST(FlashPagesSim, RequestsOutsideTheMemory) {
    const std::vector<sim::ArchiveBlock> none;
    const struct {
        uint32_t address;
        uint8_t exception;
    } cases[] = {
        {0x80000000u, 0}, {0x803FFF80u, 0}, {0x00000000u, 2}, {0x80400000u, 2}, {0x80000390u, 2}};
    for (const auto& c : cases) {
        const auto a = FlashRequestData(c.address);
        const sim::Response r = sim::flashRead(none, a);
        EXPECT_EQ(r.exception, c.exception) << std::hex << c.address;
        if (c.exception == 0) {
            ASSERT_EQ(r.body.size(), 130u);
            EXPECT_EQ(r.body[0], 15);
            EXPECT_EQ(r.body[2], 0xFF); // erased
        }
    }
    const uint8_t shortPayload[] = {0, 0, 0x80};
    EXPECT_EQ(sim::flashRead(none, shortPayload).exception, 3);
}

// In value mode every chunk of a page is shown in engineering values, not only the one that
// holds the page header: the later chunks take the range of the header read before them.
TEST_F(FlashDumpRun, ValueModeCoversEveryChunkOfAPage) {
    start(40);
    request.pages = 1;
    request.hex = false;
    ASSERT_EQ(dump.run(request), 1);
    const QList<QByteArray> lines = fileBytes().split('\n');
    ASSERT_EQ(lines.size(), 33 + 1);
    for (int l = 1 + flash::LinesPerChunk; l <= 4 * flash::LinesPerChunk; ++l) {
        const QList<QByteArray> words = lines[l].trimmed().simplified().split(' ');
        ASSERT_EQ(words.size(), 9) << lines[l].constData();
        for (int w = 1; w < words.size(); ++w)
            EXPECT_TRUE(words[w].contains('.')) << "line " << l << ": " << lines[l].constData();
    }
}
