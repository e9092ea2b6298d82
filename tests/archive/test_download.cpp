// The archive download against the simulated instrument over a real pseudo-terminal: the file
// it leaves, the buffer it fills, and how it ends.
#include "ArchiveModel.h"
#include "Frames.h"
#include "PtyPeer.h"
#include "Rgcom.h"
#include "Rgggf.h"
#include "Rgmbus.h"
#include "Rgport.h"
#include "Setpoints.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A DownloadView that records every callback in order. `onMain` runs on each main status line, so
// a test can act in the middle of a run, for example stop it at a given packet count. Beeps are
// only counted.
struct RecordingView : DownloadView {
    QStringList lines, main, chart, boxes;
    int beeps = 0;
    std::function<void(const QString&)> onMain;
    std::vector<DownloadProgress> progresses;
    void log(const QString& s) override { lines << s; }
    void progress(const DownloadProgress& p) override { progresses.push_back(p); }
    void mainStatus(const QString& s) override {
        main << s;
        if (onMain)
            onMain(s);
    }
    void chartStatus(const QString& s) override { chart << s; }
    void messageBox(const QString& s) override { boxes << s; }
    void beep(int, int) override { ++beeps; }
};

// Every member the download is built from is declared before `download`, since members are
// constructed in declaration order and the download is given them.
class Download : public ::testing::Test {
protected:
    // Each call makes a fresh simulator, so the loops below start every case with a new archive.
    // The instrument number is preset to 1234567. The fixed clock, 06-12-2026 21:05:09, gives the
    // day folder 061226 and the file name 210509.BIN.
    void start(const sim::SimOptions& options) {
        simulator = std::make_unique<sim::Simulator>(options);
        ASSERT_TRUE(simulator->start());
        port.setTimeouts({40ms, 300ms, 500ms});
        ASSERT_TRUE(port.openAndInit(QString::fromStdString(simulator->devicePath()), 115200));
        buffer.SetInstrumentNumber(1234567);
        download.clock = [] { return QDateTime(QDate(2026, 12, 6), QTime(21, 5, 9)); };
        request.baseDir = dir.path();
    }
    void start(int packets = 40) {
        sim::SimOptions options;
        options.archivePackets = packets;
        start(options);
    }
    // A file that cannot be opened reads as an empty array, so a missing file compares equal only
    // to an empty image.
    QByteArray fileBytes() const {
        QFile file(download.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Builds, from every reply the simulator reports sent, the bytes the archive file is expected
    // to hold.
    QByteArray sentImage() const {
        const auto replies = simulator->archiveRepliesSent();
        const sim::Bytes image = sim::archiveFileImage(replies);
        return QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
    }
    // Paths of all .BIN files under the temporary folder, relative to it, for failure messages
    // only.
    QStringList archiveFiles() const {
        QStringList found;
        QDirIterator it(dir.path(), {"*.BIN"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(dir.path()).relativeFilePath(it.next());
        return found;
    }
    // The percent of each progress report in the order it came; -1 stands for a report that gives
    // no share.
    std::vector<int> percents() const {
        std::vector<int> all;
        for (const DownloadProgress& p : view.progresses)
            all.push_back(p.percent);
        return all;
    }
    // Keeps the third byte of each request whose second byte is 0x41, skipping the requests whose
    // third byte is 3. The scripted test shows those to be the follow-ups after the opening
    // request, so this yields the opening request's sub-type.
    std::vector<uint8_t> openingSubTypes() const {
        std::vector<uint8_t> subTypes;
        for (const auto& frame : simulator->requestsReceived())
            if (frame[1] == 0x41 && frame[2] != 3)
                subTypes.push_back(frame[2]);
        return subTypes;
    }

    QTemporaryDir dir;
    std::unique_ptr<sim::Simulator> simulator;
    ComPort port;
    Modbus mb{port};
    SampleBuffer buffer;
    uint8_t address = 1;
    std::atomic<bool> loading{true}; // the starter sets it before the run
    RecordingView view;
    ArchiveDownload download{mb, buffer, address, loading, view};
    DownloadRequest request;
};

// A full read of 40 packets with the fixed clock. The file path is base folder / instrument number
// / ddMMyy / hhmmss.BIN, and the run clears `loading` when it ends.
TEST_F(Download, FullReadStoresEveryFrameInTheDaysFile) {
    start(40);
    ASSERT_TRUE(download.run(request));
    EXPECT_EQ(download.filePath(), dir.path() + "/1234567/061226/210509.BIN");
    EXPECT_EQ(fileBytes(), sentImage()); // every reply, the closing one included, no CRC
    EXPECT_EQ(download.packets(), 40);
    EXPECT_FALSE(loading);
    EXPECT_EQ(view.beeps, 1);
    EXPECT_EQ(view.main.last(), "Архив загружен 1234567");
    EXPECT_EQ(view.main[view.main.size() - 2], "npac=0");
    EXPECT_TRUE(view.lines.contains("Архив загружен 1234567"));
    EXPECT_TRUE(view.lines.contains("Старт чтения архива 06-12-2026 21:05:09"));
    // The last log line gives the packet count padded to four digits.
    EXPECT_EQ(view.lines.last(), "Интервал 00:00:00 Считано 0040 блоков ");
    EXPECT_TRUE(buffer.HasData());
    // Sub-type 16 is the opening of a full read without clearing, as the table of
    // OpeningSubTypeByModeAndClearing lists.
    EXPECT_EQ(openingSubTypes(), std::vector<uint8_t>{16});
    ASSERT_FALSE(view.progresses.empty());
    EXPECT_EQ(view.progresses.back().packets, 40);
}

// A full read knows no total in advance: the time from the oldest record up to now says
// nothing of the packets still to come, so no share is given until the end is reached.
TEST_F(Download, FullReadGivesNoShareUntilItsEnd) {
    // The clock is set to the end of the last simulated block, so "now" lies exactly at the end of
    // the data, and still no share may be given before the end.
    start(60);
    const auto blocks = simulator->archiveBlocks();
    ASSERT_FALSE(blocks.empty());
    const auto secs = [](auto t) {
        return QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(),
            Qt::UTC);
    };
    const QDateTime last = secs(blocks.back().end());
    // Copies the date and time without the UTC spec, as the fixture's own clock gives a plain date
    // and time.
    download.clock = [last] { return QDateTime(last.date(), last.time()); };
    ASSERT_TRUE(download.run(request));
    const std::vector<int> seen = percents();
    ASSERT_GE(seen.size(), 10u);
    // Every report but the last is -1; 785 guarantees there is a last one.
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end() - 1, [](int p) { return p == -1; }));
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(view.progresses.back().packets, 60);
}

// A silent line shows how long the reply has been awaited while the counter stands.
TEST_F(Download, SilentLineShowsItsWait) {
    // The instrument goes silent from the third request, with a long enough read time-out for a 1
    // s wait to show. The line is claimed before RgPort starts, as every threaded run here does.
    start(40);
    port.setTimeouts({100ms, 5000ms, 1000ms});
    sim::FaultPlan plan;
    plan.silentFrom = 3;
    simulator->setFaults(plan);
    ASSERT_TRUE(port.line.claimRun());
    RgPort worker(download, request);
    worker.start();
    QString text;
    // Polls the progress text every 10 ms, for at most 4 s, until it shows a wait of 1 s.
    for (int i = 0; i < 400 && !text.contains(QString::fromUtf8("ожидание ответа 1 с")); ++i) {
        std::this_thread::sleep_for(10ms);
        text = DownloadProgressText(download.progress());
    }
    // Two packets answered, an elapsed time of under 10 s and a 1 s wait, in place of the rate.
    EXPECT_TRUE(text.contains(
        QRegularExpression(QString::fromUtf8("^npac=2  00:00:0\\d  ожидание ответа 1 с$"))))
        << text.toStdString();
    // Both steps stop the worker: `loading` ends the loop and cancelRun ends the unanswered read
    // at once.
    loading = false;
    port.line.cancelRun();
    ASSERT_TRUE(worker.wait(10000));
    // Once the run is over, no wait is reported.
    EXPECT_EQ(download.progress().waitingMs, 0); // over
}

// The two modes, each with and without clearing, give four opening sub-types, 16 to 19. Clearing
// empties the simulator's archive.
TEST_F(Download, OpeningSubTypeByModeAndClearing) {
    const struct {
        ReadMode mode;
        bool clear;
        uint8_t subType;
    } cases[] = {{ReadMode::Full, false, 16},
                 {ReadMode::Full, true, 17},
                 {ReadMode::Continue, false, 18},
                 {ReadMode::Continue, true, 19}};
    for (const auto& c : cases) {
        start(10);
        request.mode = c.mode;
        request.clearAfterRead = c.clear;
        // Each case gets its own base folder, because the fixed clock would otherwise give the
        // same file name and push later cases to the -2 and -3 names.
        request.baseDir = dir.filePath(QString::number(c.subType)); // a file of its own
        // Each run clears `loading` when it ends, so it must be set again before the next run.
        loading = true;
        download.run(request);
        EXPECT_EQ(openingSubTypes(), std::vector<uint8_t>{c.subType});
        EXPECT_EQ(fileBytes(), sentImage()) << int(c.subType);
        EXPECT_EQ(simulator->archiveEmpty(), c.clear) << int(c.subType);
    }
}

// A full read, then a continued read on the same simulator and buffer.
TEST_F(Download, ContinuedReadBringsOnlyWhatIsNew) {
    start(30);
    ASSERT_TRUE(download.run(request));
    request.mode = ReadMode::Continue;
    loading = true; // set by the starter of every run
    ASSERT_TRUE(download.run(request));
    // Nothing new: the opening reply is already the end packet, and the loop's one request
    // gets it again.
    EXPECT_EQ(download.packets(), 2);
    // The continued read leaves no samples in the buffer, but the instrument number it came with
    // is kept.
    EXPECT_EQ(buffer.TotalSamples(), 0);
    EXPECT_EQ(buffer.InstrumentNumber(), 1234567u);
}

// Asks for the hour from the first simulated block's start, which opens with sub-type 13.
TEST_F(Download, ReadByDate) {
    start(60);
    const auto blocks = simulator->archiveBlocks();
    ASSERT_FALSE(blocks.empty());
    const sim::ArchiveBlock& first = blocks.front();
    const QDateTime from = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(first.start.time_since_epoch()).count(),
        Qt::UTC);
    request.mode = ReadMode::Interval;
    request.begin = from;
    request.end = from.addSecs(3600);
    ASSERT_TRUE(download.run(request));
    EXPECT_EQ(openingSubTypes(), std::vector<uint8_t>{13});
    // The bar follows the hour covered, packet by packet, and is full at the end.
    const std::vector<int> seen = percents();
    ASSERT_GE(seen.size(), 3u);
    // The shares never go down, the first one already shows some of the hour covered, and the last
    // is full.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0);
    EXPECT_LT(seen.front(), 50);
    EXPECT_EQ(seen.back(), 100);
    // The log line gives the start as day-month-year and hour-minute-second, each part padded to
    // two digits and the year to four.
    EXPECT_TRUE(view.lines.contains(QString::asprintf(
        "Чтение архива от %02d-%02d-%04d  %02d-%02d-%02d", from.date().day(), from.date().month(),
        from.date().year(), from.time().hour(), from.time().minute(), from.time().second())));
    EXPECT_EQ(fileBytes(), sentImage());
}

// The buffer already holds one frame before the run, and the interval asked for lies outside the
// simulated archive.
TEST_F(Download, EmptyIntervalLeavesTheBufferAndNoFile) {
    start(20);
    buffer.Clear();
    const uint8_t frame[] = {1, 0x41, 2, 8, 0, 3, 5, 22, 0, 0, 12, 128, 0, 0, 0, 12, 1, 1, 26, 20};
    buffer.AppendFrame(frame, sizeof frame);
    const int before = buffer.TotalSamples();
    request.mode = ReadMode::Interval;
    request.begin = QDateTime(QDate(2001, 1, 1), QTime(10, 0, 0));
    request.end = QDateTime(QDate(2001, 1, 2), QTime(10, 0, 0));
    buffer.SetInstrumentNumber(1234567);
    // The run returns false and leaves the buffer, the folder and the file system as they were.
    EXPECT_FALSE(download.run(request));
    // Not reported as a loaded archive, although the instrument number is known.
    EXPECT_EQ(download.message(), "Запрашиваемое время отсутствует");
    EXPECT_EQ(view.main.last(), "Запрашиваемое время отсутствует");
    EXPECT_TRUE(view.lines.contains("Запрашиваемое время отсутствует"));
    EXPECT_EQ(buffer.TotalSamples(), before);
    EXPECT_FALSE(download.fileWritten());
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << archiveFiles().join(' ').toStdString();
}

// A download that brings no frame leaves neither a 0-byte file nor its folders behind.
TEST_F(Download, NoFrameNoFile) {
    // A `silentFrom` of 1 leaves the first request unanswered, while 0 leaves every request
    // answered, as the stop cases show. `stoppedFirst` clears `loading` before the run.
    const struct {
        const char* what;
        int packets;
        int silentFrom;
        bool stoppedFirst;
    } cases[] = {
        {"silent instrument", 40, 1, false},
        {"empty archive", 0, 0, false},
        {"stopped before the start", 40, 0, true},
    };
    for (const auto& c : cases) {
        start(c.packets);
        sim::FaultPlan plan;
        plan.silentFrom = c.silentFrom;
        simulator->setFaults(plan);
        request.baseDir = dir.filePath(QString::fromLatin1(c.what));
        loading = !c.stoppedFirst;
        download.run(request);
        EXPECT_FALSE(download.fileWritten()) << c.what;
        EXPECT_FALSE(QFile::exists(download.filePath())) << c.what;
        // Not even the base folder is made, so folders appear only together with a file.
        EXPECT_FALSE(QDir(request.baseDir).exists()) << c.what;
    }
}

// A read that ends without the end packet (stopped, failed) keeps the instrument number, so
// that the next read's frames go under it too, not under 0000000/.
TEST_F(Download, InstrumentNumberOutlivesAnUnfinishedRead) {
    // One case stops at the fifth packet; the other goes silent from the eleventh request, after
    // ten replies.
    const struct {
        const char* what;
        bool stop;
        int silentFrom;
    } cases[] = {{"stopped", true, 0}, {"failed", false, 11}};
    for (const auto& c : cases) {
        start(200);
        sim::FaultPlan plan;
        plan.silentFrom = c.silentFrom;
        simulator->setFaults(plan);
        request.baseDir = dir.filePath(QString::fromLatin1(c.what));
        // The hook captures the loop variable by reference, so it is reset at 947 before the case
        // ends.
        view.onMain = [&](const QString& s) {
            if (c.stop && s.startsWith("npac=5 "))
                loading = false;
        };
        loading = true;
        download.run(request);
        EXPECT_TRUE(download.fileWritten()) << c.what;
        // The unfinished run still writes its frames under the preset instrument number.
        EXPECT_TRUE(download.filePath().startsWith(request.baseDir + "/1234567/")) << c.what;
        EXPECT_EQ(buffer.InstrumentNumber(), 1234567u) << c.what;

        simulator->resetFaults();
        view.onMain = nullptr;
        // A new clock second gives the second run a file name of its own: 210700.BIN.
        download.clock = [] { return QDateTime(QDate(2026, 12, 6), QTime(21, 7, 0)); };
        loading = true;
        download.run(request);
        EXPECT_EQ(download.filePath(), request.baseDir + "/1234567/061226/210700.BIN") << c.what;
        EXPECT_TRUE(QFile::exists(download.filePath())) << c.what;
        // Puts the fixture's clock back for the next case.
        download.clock = [] { return QDateTime(QDate(2026, 12, 6), QTime(21, 5, 9)); };
    }
}

// The rate is packets per second with one decimal and a comma: 120 in 60 s gives 2,0, and 7 in
// 3723.4 s gives 0,0. 3723400 ms reads 01:02:03. A wait of 999 ms still shows the rate, while 3500
// ms shows a wait of 3 s, whole seconds rounded down.
TEST(DownloadProgressText, SaysPacketsTimeAndRateOrTheWait) {
    const struct {
        int packets;
        int64_t elapsedMs;
        int64_t waitingMs;
        const char* text;
    } cases[] = {
        {0, 0, 0, "npac=0  00:00:00"}, // no rate before there is a time to divide by
        {120, 60000, 0, "npac=120  00:01:00  2,0 пак/с"},
        {7, 3723400, 999, "npac=7  01:02:03  0,0 пак/с"},
        {37, 42000, 3500, "npac=37  00:00:42  ожидание ответа 3 с"},
    };
    for (const auto& c : cases) {
        DownloadProgress p;
        p.packets = c.packets;
        p.elapsedMs = c.elapsedMs;
        p.waitingMs = c.waitingMs;
        EXPECT_EQ(DownloadProgressText(p), QString::fromUtf8(c.text));
    }
}

// 1234 packets in 22 s, 56.09 a second, are shown as a whole 56, while 2,0 keeps its decimal. The
// elapsed time is mm:ss under an hour and h:mm:ss from an hour on, with no leading zero on the
// hour.
TEST(DownloadProgressText, CountTextSaysPacketsRateAndElapsedTime) {
    const struct {
        int packets;
        int64_t elapsedMs;
        const char* text;
    } cases[] = {
        {0, 0, "Пакетов: 0, прошло 00:00"}, // no rate before there is a time to divide by
        {1234, 22000, "Пакетов: 1234, 56 пак/с, прошло 00:22"},
        {120, 60000, "Пакетов: 120, 2,0 пак/с, прошло 01:00"}, // a slow line keeps a decimal
        {7, 3723400, "Пакетов: 7, 0,0 пак/с, прошло 1:02:03"},
    };
    for (const auto& c : cases) {
        DownloadProgress p;
        p.packets = c.packets;
        p.elapsedMs = c.elapsedMs;
        EXPECT_EQ(DownloadCountText(p), QString::fromUtf8(c.text));
    }
}

// One text for a complete download, and one shared text for Stopped, ReadError and TooLong, which
// says the file holds part of the archive.
TEST(DownloadProgressText, FileTextSaysWhetherTheFileHoldsTheWholeArchive) {
    const QString path = QStringLiteral("/a/1234567/061226/210509.BIN");
    EXPECT_EQ(DownloadFileText(DownloadOutcome::Complete, path),
              QString::fromUtf8("Архив записан в файл /a/1234567/061226/210509.BIN"));
    for (const DownloadOutcome partial :
         {DownloadOutcome::Stopped, DownloadOutcome::ReadError, DownloadOutcome::TooLong})
        EXPECT_EQ(DownloadFileText(partial, path),
                  QString::fromUtf8("Архив прочитан не полностью: файл "
                                    "/a/1234567/061226/210509.BIN содержит часть архива"));
}

// The share of the span from `from` to `to` that `reached` covers: 150 of 100..200 is 50. Before
// the span it is 0 and past it 100. An empty or reversed span gives -1, no share.
TEST(DownloadProgressText, CoveredPercentStaysInItsRange) {
    const struct {
        int64_t from, to, reached;
        int percent;
    } cases[] = {{100, 200, 150, 50}, {100, 200, 50, 0},   {100, 200, 900, 100},
                 {100, 200, 199, 99}, {100, 100, 100, -1}, {200, 100, 150, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(CoveredPercent(c.from, c.to, c.reached), c.percent)
            << c.from << ' ' << c.to << ' ' << c.reached;
}

// Begin equal to end is refused before anything is sent. The run still returns true, logs only the
// refusal and clears `loading`.
TEST_F(Download, IntervalThatEndsWhereItBeginsIsRefused) {
    start(20);
    request.mode = ReadMode::Interval;
    request.begin = QDateTime(QDate(2026, 5, 4), QTime(10, 0, 0));
    request.end = request.begin;
    EXPECT_TRUE(download.run(request));
    EXPECT_TRUE(download.refused());
    EXPECT_EQ(download.message(), "Ошибка выбора интервала!!");
    EXPECT_EQ(view.lines, QStringList{"Ошибка выбора интервала!!"});
    EXPECT_TRUE(simulator->requestsReceived().empty());
    EXPECT_FALSE(loading);
}

// Silence from the eleventh request leaves ten replies, and all ten must be in the file and the
// buffer although the read failed.
TEST_F(Download, PulledCableKeepsWhatArrived) {
    start(40);
    sim::FaultPlan plan;
    plan.silentFrom = 11;
    simulator->setFaults(plan);
    download.run(request);
    EXPECT_EQ(download.message(), "Ошибка чтения архива");
    EXPECT_TRUE(view.lines.contains("Ошибка чтения архива"));
    EXPECT_EQ(fileBytes(), sentImage()); // ten frames, all on disk
    EXPECT_EQ(simulator->archiveRepliesSent().size(), 10u);
    EXPECT_TRUE(buffer.HasData());
}

TEST_F(Download, StoppedByTheUser) {
    start(200);
    // The trailing space keeps counts such as npac=50 from matching.
    view.onMain = [this](const QString& s) {
        if (s.startsWith("npac=5 "))
            loading = false; // the button, pressed from the window's thread
    };
    download.run(request);
    // The run takes no packet after the stop is seen at the fifth.
    EXPECT_EQ(download.packets(), 5);
    EXPECT_EQ(view.main.last(), "Загрузка прервана");
    EXPECT_EQ(view.chart.last(), "Загрузка прервана");
    EXPECT_TRUE(view.lines.contains("Загрузка прервана"));
    EXPECT_EQ(fileBytes(), sentImage());
}

// With `loading` already false, the run sends not a single request.
TEST_F(Download, StopBeforeTheRunBeginsSendsNothing) {
    start(40);
    loading = false; // pressed between the start and the worker's first step
    download.run(request);
    EXPECT_EQ(simulator->requestCount(), 0);
    EXPECT_EQ(download.message(), "Загрузка прервана");
    EXPECT_FALSE(buffer.HasData());
}

// A stop on a silent line ends the worker's wait for bytes at once instead of after the read's
// whole time-out; the file keeps what arrived and the line is free for the next exchange.
TEST_F(Download, StopEndsTheWaitOnASilentLineAtOnce) {
    // The read time-out is 8 s and the instrument goes silent from the third request.
    start(40);
    port.setTimeouts({100ms, 8000ms, 1000ms});
    sim::FaultPlan plan;
    plan.silentFrom = 3;
    simulator->setFaults(plan);
    LineOwner& line = port.line;
    ASSERT_TRUE(line.claimRun());
    RgPort worker(download, request);
    worker.start();
    // Waits, polling every 2 ms for at most 1 s, until the simulator has received the third
    // request, the one that goes unanswered.
    for (int i = 0; i < 500 && simulator->requestCount() < 3; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(simulator->requestCount(), 3);
    std::this_thread::sleep_for(20ms); // well inside the unanswered read
    const auto asked = std::chrono::steady_clock::now();
    loading = false;
    line.cancelRun();
    ASSERT_TRUE(worker.wait(10000));
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, 1000ms); // the read's own time-out is 8 s
    EXPECT_EQ(download.message(), "Загрузка прервана");
    EXPECT_EQ(fileBytes(), sentImage());
    EXPECT_FALSE(line.runClaimed());
    simulator->resetFaults();
    // A read made after the cancelled run must still return 0, so the cancel did not outlast the
    // run.
    EXPECT_EQ(mb.MbReadRegs(address, 191, 14, 0x03), 0); // a later exchange is not cancelled
}

TEST_F(Download, TooLongAnArchiveStopsAtTheLimit) {
    start(60);
    // The run takes one packet past the limit, 26 of them, then stops and logs that the archive is
    // too long; the file holds all 26.
    download.packetLimit = 25; // stands for 20,000
    download.run(request);
    EXPECT_TRUE(view.lines.contains("Архив слишком длинный"));
    EXPECT_EQ(download.packets(), 26);
    EXPECT_EQ(fileBytes(), sentImage());
}

TEST_F(Download, UnwritableFolderStillLoadsTheBuffer) {
    start(10);
    // A folder that cannot be created under /proc, so the file cannot be opened.
    request.baseDir = "/proc/no-such-folder";
    download.run(request);
    // One message box reports the failure, the file path appears in the error, and the buffer is
    // still filled.
    EXPECT_EQ(view.boxes, QStringList{"Error open archive file"});
    EXPECT_TRUE(download.fileError().contains(download.filePath()));
    EXPECT_TRUE(buffer.HasData());
}

// A file that stops taking frames (a full disk) is said once, and the download goes on.
TEST_F(Download, FramesThatCannotBeWrittenAreReported) {
    // Caps the process's file size at 1000 bytes. With SIGXFSZ ignored, a write past the cap fails
    // with an error instead of ending the process. Both are restored right after the run.
    start(40);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 1000; // a few frames
    setrlimit(RLIMIT_FSIZE, &limit);
    download.run(request);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // The download itself still completes: all 40 replies are asked for and the outcome is a
    // loaded archive, although the file stopped taking frames.
    EXPECT_EQ(download.message(), "Архив загружен 1234567");
    ASSERT_FALSE(download.fileError().isEmpty());
    EXPECT_TRUE(download.fileError().contains(download.filePath()));
    // The write error is given once, as a single message box, and also goes to the log.
    EXPECT_EQ(view.boxes, QStringList{download.fileError()});
    EXPECT_TRUE(view.lines.contains(download.fileError()));
    EXPECT_LE(fileBytes().size(), 1000);
    EXPECT_EQ(simulator->archiveRepliesSent().size(), 40u);
}

// With clearing asked for, a file that is not saved keeps the instrument's archive: the run asks
// for nothing more once the file has failed, so the instrument never sends the end packet that
// clears it, and says why.
TEST_F(Download, ClearingWaitsForTheSavedFile) {
    // One saved case against three ways for the file to fail: the base folder is a plain file, in
    // a full read or a continued one, or the disk fills after 1000 bytes. Only a saved file may
    // leave the instrument's archive empty.
    const struct {
        const char* what;
        ReadMode mode;
        bool folderIsAFile;
        rlim_t fileLimit; // 0: none
        bool saved;
    } cases[] = {
        {"saved", ReadMode::Full, false, 0, true},
        {"folder is a file", ReadMode::Full, true, 0, false},
        {"folder is a file, continued", ReadMode::Continue, true, 0, false},
        {"full disk half way", ReadMode::Full, false, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(40);
        // The view is reset each case, because RecordingView keeps everything it was told.
        view = RecordingView();
        request.mode = c.mode;
        request.clearAfterRead = true;
        request.baseDir = dir.filePath(c.what);
        if (c.folderIsAFile) {
            // Opening for writing creates an empty plain file where the base folder should go, so
            // the folders cannot be made; the file closes at the end of the block.
            QFile plain(request.baseDir);
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        }
        loading = true;
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.fileLimit != 0) {
            rlimit limit = saved;
            limit.rlim_cur = c.fileLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        download.run(request);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(simulator->archiveEmpty(), c.saved);
        EXPECT_EQ(download.fileError().isEmpty(), c.saved);
        const QString kept = DownloadOutcomeText(DownloadOutcome::NotSaved);
        EXPECT_EQ(download.outcome() == DownloadOutcome::NotSaved, !c.saved);
        EXPECT_EQ(view.lines.contains(kept), !c.saved) << view.lines.join('\n').toStdString();
        EXPECT_EQ(download.message() == kept, !c.saved) << download.message().toStdString();
        // After the failed file the run asks for no more, so fewer than all 40 replies were sent.
        if (!c.saved) { // nothing asked after the frame that did not reach the file
            EXPECT_LT(simulator->archiveRepliesSent().size(), 40u);
        }
    }
}

// Downloads started within one second never share a file: each after the first takes the next
// free name, says so, and its file holds only its own frames.
TEST_F(Download, DownloadsInOneSecondGetFilesOfTheirOwn) {
    // Three runs in the same clock second, in one day folder.
    start(10);
    const QString folder = dir.path() + "/1234567/061226/";
    const QString names[] = {"210509.BIN", "210509-2.BIN", "210509-3.BIN"};
    QByteArray written[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Clearing the history makes sentImage hold only this run's replies.
        simulator->clearHistory();
        view = RecordingView();
        loading = true;
        ASSERT_TRUE(download.run(request));
        EXPECT_EQ(download.filePath(), folder + names[i]);
        written[i] = fileBytes();
        EXPECT_EQ(written[i], sentImage());
        // The first run's name is taken as it is; each later run logs one line naming the file it
        // took.
        EXPECT_EQ(view.lines.filter(names[i]).size(), i == 0 ? 0 : 1)
            << view.lines.join('\n').toStdString();
    }
    // Reading all three files afterwards shows that no later run overwrote an earlier file.
    for (int i = 0; i < 3; ++i) {
        QFile file(folder + names[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), written[i]) << i;
    }
}

// The configuration beside the day's file: the image the caller holds, else one read before
// the archive through the same line. Neither a failed read nor a target that cannot be written
// touches the archive, its file or the outcome; the failure is a log line.
TEST_F(Download, ConfigurationIsSavedBesideTheArchiveFile) {
    // The held image is filled with 0x5A, so that it differs from the simulator's own image.
    ParamImage held;
    held.bytes.fill(0x5A);
    const struct {
        const char* name;
        bool holdImage;
        bool readRefused;
        bool folderInTheWay;
        // `configReads` counts the reads of MemoryWindowRegister before the opening request.
        // Without a held image there are 8. With a held image there are none. A refusal with
        // exception code 4 ends the reading after the first.
        int configReads; // before the opening request
    } cases[] = {
        {"read first", false, false, false, 8},
        {"held image", true, false, false, 0},
        {"read refused", false, true, false, 1},
        {"folder named like the file", true, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(12);
        sim::FaultPlan plan;
        if (c.readRefused) {
            plan.exceptionRegister = MemoryWindowRegister;
            plan.exceptionCode = 4;
        }
        simulator->setFaults(plan);
        view = RecordingView();
        request.baseDir = dir.filePath(QString::fromLatin1(c.name));
        request.saveConfiguration = true;
        request.configuration = c.holdImage ? std::optional(held) : std::nullopt;
        const QString cfg = request.baseDir + "/1234567/061226/210509.cfg";
        if (c.folderInTheWay) {
            // A folder at the configuration file's own path keeps the file from being written.
            ASSERT_TRUE(QDir().mkpath(cfg + "/inside"));
        }
        loading = true;
        ASSERT_TRUE(download.run(request));

        // In every case the archive completes with a full file and no message box; a configuration
        // failure is only a log line.
        EXPECT_EQ(download.outcome(), DownloadOutcome::Complete);
        EXPECT_EQ(fileBytes(), sentImage());
        EXPECT_TRUE(view.boxes.isEmpty()) << view.boxes.join('\n').toStdString();
        int reads = 0;
        // Counts reads up to the first request whose second byte is 0x41. The register number is
        // bytes 2 and 3, high byte first.
        for (const auto& frame : simulator->requestsReceived()) {
            if (frame[1] == 0x41)
                break;
            reads += frame[1] == 3 && (frame[2] << 8 | frame[3]) == MemoryWindowRegister;
        }
        EXPECT_EQ(reads, c.configReads);

        // The configuration is saved only when it was read and its file could be written;
        // otherwise the path is empty and the error, which names the path, is logged.
        const bool saved = !c.readRefused && !c.folderInTheWay;
        EXPECT_EQ(download.configPath(), saved ? cfg : QString());
        EXPECT_EQ(download.configError().isEmpty(), saved);
        if (!saved) {
            EXPECT_TRUE(view.lines.contains(download.configError()))
                << view.lines.join('\n').toStdString();
            EXPECT_TRUE(download.configError().contains(cfg))
                << download.configError().toStdString();
        }
        // The folder in the way is left as it was.
        if (c.folderInTheWay) {
            EXPECT_TRUE(QFileInfo(cfg + "/inside").isDir());
            continue;
        }
        const ConfigFileResult read = ReadConfigFile(cfg);
        ASSERT_EQ(read.image.has_value(), saved) << read.error.toStdString();
        if (saved) {
            // A saved file holds the held image, or else the simulator's image as read through the
            // line.
            const ParamImage expected = c.holdImage ? held : ParamImage{simulator->image()};
            EXPECT_EQ(*read.image, expected);
        }
        // The day folder holds the .cfg beside the .BIN only when the configuration was saved.
        EXPECT_EQ(QDir(request.baseDir + "/1234567/061226").entryList(QDir::Files),
                  saved ? QStringList({"210509.BIN", "210509.cfg"}) : QStringList{"210509.BIN"});
    }
}

// No archive file, no configuration file: nothing recorded, a refused interval, a stop before
// the start. Only an archive read that may make a file reads the configuration at all.
TEST_F(Download, NoConfigurationWithoutAnArchiveFile) {
    // An empty archive still reads the configuration but makes no file, so nothing is written. The
    // refused interval ends 60 s before it begins. `stoppedBefore` clears `loading` before the
    // run.
    const struct {
        const char* name;
        int packets;
        bool refusedInterval;
        bool stoppedBefore;
        bool configRead;
    } cases[] = {
        {"empty archive", 0, false, false, true},
        {"refused interval", 12, true, false, false},
        {"stopped before the start", 12, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.packets);
        view = RecordingView();
        // The request is reset each case, so an interval from an earlier case cannot carry over.
        request = DownloadRequest();
        request.baseDir = dir.filePath(QString::fromLatin1(c.name));
        request.saveConfiguration = true;
        if (c.refusedInterval) {
            request.mode = ReadMode::Interval;
            request.begin = QDateTime(QDate(2026, 12, 6), QTime(10, 0, 0));
            request.end = request.begin.addSecs(-60);
        }
        loading = !c.stoppedBefore;
        download.run(request);
        bool read = false;
        for (const auto& frame : simulator->requestsReceived())
            read |= frame[1] == 3 && (frame[2] << 8 | frame[3]) == MemoryWindowRegister;
        EXPECT_EQ(read, c.configRead);
        EXPECT_FALSE(download.fileWritten());
        EXPECT_TRUE(download.configPath().isEmpty());
        EXPECT_TRUE(download.configError().isEmpty());
        // The base folder must not exist at all.
        EXPECT_FALSE(QFileInfo::exists(request.baseDir));
    }
}

// Two downloads in one second: each file has the configuration of its own start beside it,
// under its own name, and the first one's stays as it was.
TEST_F(Download, EachFileKeepsTheConfigurationOfItsOwnStart) {
    // Two runs in one second, each holding an image of its own.
    start(10);
    request.saveConfiguration = true;
    const QString folder = dir.path() + "/1234567/061226/";
    ParamImage images[2];
    images[0].bytes.fill(0x11);
    images[1].bytes.fill(0x22);
    for (const ParamImage& image : images) {
        request.configuration = image;
        loading = true;
        ASSERT_TRUE(download.run(request));
    }
    // The second run's configuration takes the -2 name, like its archive file.
    EXPECT_EQ(download.configPath(), folder + "210509-2.cfg");
    const ConfigFileResult first = ReadConfigFile(folder + "210509.cfg");
    const ConfigFileResult second = ReadConfigFile(folder + "210509-2.cfg");
    ASSERT_TRUE(first.image && second.image);
    EXPECT_EQ(*first.image, images[0]);
    EXPECT_EQ(*second.image, images[1]);
}

// Claims the line, runs the download on RgPort's thread and waits up to 10 s for it to end.
TEST_F(Download, RunsOnItsOwnNamedThread) {
    start(20);
    loading = true;
    ASSERT_TRUE(port.line.claimRun());
    RgPort worker(download, request);
    EXPECT_EQ(worker.objectName(), "ThPort");
    worker.start();
    ASSERT_TRUE(worker.wait(10000));
    EXPECT_TRUE(worker.result());
    EXPECT_FALSE(loading);
    // The worker has released the line by the time `wait` returns.
    EXPECT_FALSE(port.line.runClaimed()); // released before `finished`
    EXPECT_EQ(fileBytes(), sentImage());
}

// The instrument's side written out by hand, so that a misreading shared by the download and
// our simulator cannot pass unseen.
class ScriptedDownload : public ::testing::Test {
protected:
    // The line is opened to the pseudo-terminal peer instead of the simulator; the peer answers
    // each request with the next reply of its script.
    void SetUp() override {
        // A peer thread woken late on a loaded machine must not pass for a silent instrument.
        port.setTimeouts({40ms, 2000ms, 500ms});
        ASSERT_TRUE(port.openAndInit(peer.path(), 115200));
        download.clock = [] { return QDateTime(QDate(2026, 12, 6), QTime(21, 5, 9)); };
        request.baseDir = dir.path();
    }
    QByteArray fileBytes() const {
        QFile file(download.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Turns script bytes into a QByteArray for comparing with the file.
    static QByteArray bytes(const frames::Bytes& b) {
        return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    }
    // An opening packet: 10 s period, sensor 11, range 0..100.0, from 31-12-2023 23:59:50.
    static frames::Bytes opener() {
        // The header and codes below are the reply used to open every scripted read.
        frames::Header h;
        h.period = 10;
        h.start = {50, 59, 23, 31, 12, 2023};
        return frames::frame(
            2, frames::concat(frames::headerBytes(h), frames::codes({2000, 2580, 3160})));
    }
    // Three consecutive codes from `first`. The casts keep the sums, which are int, within
    // uint16_t.
    static frames::Bytes further(uint16_t first) {
        return frames::frame(3, frames::codes({first, uint16_t(first + 1), uint16_t(first + 2)}));
    }

    QTemporaryDir dir;
    PtyPeer peer;
    ComPort port;
    Modbus mb{port};
    SampleBuffer buffer;
    uint8_t address = 1;
    std::atomic<bool> loading{true}; // the starter sets it before the run
    RecordingView view;
    ArchiveDownload download{mb, buffer, address, loading, view};
    DownloadRequest request;
};

TEST_F(ScriptedDownload, ReadByDateSendsBothStampsAsGiven) {
    // The only reply holds no words, so the read by date finds nothing and returns false.
    peer.answerScript({withCrc({1, 0x41, 13, 0})});
    request.mode = ReadMode::Interval;
    request.begin = QDateTime(QDate(2017, 12, 15), QTime(14, 37, 30));
    request.end = QDateTime(QDate(2017, 12, 15), QTime(15, 37, 30));
    EXPECT_FALSE(download.run(request));
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The single request is compared byte for byte with the frame written out by hand, CRC
    // included.
    EXPECT_EQ(requests[0], withCrc({0x01, 0x41, 0x0D, 0x0D, 0x1E, 0x25, 0x0E, 0x0F, 0x0C, 0x11,
                                    0x14, 0x00, 0x1E, 0x25, 0x0F, 0x0F, 0x0C, 0x11, 0x14}));
    EXPECT_EQ(download.message(), "Запрашиваемое время отсутствует");
}

TEST_F(ScriptedDownload, ReplyWithNoWordsEndsTheRead) {
    const frames::Bytes closing{1, 0x41, 3, 0};
    // The opening reply, one further reply and a closing reply with no words after the header
    // bytes.
    peer.answerScript({withCrc(opener()), withCrc(further(4000)), withCrc(closing)});
    EXPECT_TRUE(download.run(request));
    const auto requests = peer.requests();
    // Sub-type 16 opens the read, and each later request has sub-type 3.
    EXPECT_EQ(requests, (std::vector<std::vector<uint8_t>>{
                            withCrc({1, 0x41, 16}), withCrc({1, 0x41, 3}), withCrc({1, 0x41, 3})}));
    EXPECT_EQ(download.message(), "Чтение архива завершено");
    EXPECT_EQ(view.main.last(), "Чтение архива завершено");
    // The closing reply counts as a packet: 3 in all.
    EXPECT_EQ(download.packets(), 3);
    // The file holds the three replies as received, back to back, without their CRC.
    EXPECT_EQ(fileBytes(), bytes(opener()) + bytes(further(4000)) + bytes(closing));
    // Only the opener and the one further reply carry codes, three each, so 6 samples.
    EXPECT_EQ(buffer.TotalSamples(), 6);
}

TEST_F(ScriptedDownload, FileHoldsEveryFrameAlreadyHandledWhileTheReadRuns) {
    // Six replies with codes, then a closing reply with no words.
    const std::vector<frames::Bytes> sent = {opener(),       further(4000), further(5000),
                                             further(6000),  further(7000), further(8000),
                                             {1, 0x41, 3, 0}};
    std::vector<std::vector<uint8_t>> script;
    for (const frames::Bytes& f : sent)
        script.push_back(withCrc(f));
    peer.answerScript(script);
    QByteArray atFifth;
    view.onMain = [&](const QString& s) {
        if (s.startsWith("npac=5 "))
            atFifth = fileBytes(); // the fifth reply is written right after this line
    };
    download.run(request);
    peer.requests();
    // When the fifth count is shown, the file holds the four replies handled before it, because
    // the fifth is written only after that line.
    EXPECT_EQ(atFifth, bytes(sent[0]) + bytes(sent[1]) + bytes(sent[2]) + bytes(sent[3]));
    QByteArray all;
    for (const frames::Bytes& f : sent)
        all += bytes(f);
    // At the end the file holds every reply in the order sent, the closing one included.
    EXPECT_EQ(fileBytes(), all);
}

} // namespace
