// The archive download against the simulated instrument over a real pseudo-terminal: the file
// it leaves, the buffer it fills, and how it ends.
#include "ArchiveModel.h"
#include "Frames.h"
#include "PtyPeer.h"
#include "Rgcom.h"
#include "Rgggf.h"
#include "Rgmbus.h"
#include "Rgport.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct RecordingView : DownloadView {
    QStringList lines, main, chart, boxes;
    int beeps = 0;
    std::function<void(const QString&)> onMain;
    void log(const QString& s) override { lines << s; }
    void mainStatus(const QString& s) override {
        main << s;
        if (onMain)
            onMain(s);
    }
    void chartStatus(const QString& s) override { chart << s; }
    void messageBox(const QString& s) override { boxes << s; }
    void beep(int, int) override { ++beeps; }
};

class Download : public ::testing::Test {
protected:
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
    QByteArray fileBytes() const {
        QFile file(download.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray sentImage() const {
        const auto replies = simulator->archiveRepliesSent();
        const sim::Bytes image = sim::archiveFileImage(replies);
        return QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
    }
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
    std::atomic<bool> loading{false};
    RecordingView view;
    ArchiveDownload download{mb, buffer, address, loading, view};
    DownloadRequest request;
};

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
    EXPECT_EQ(view.lines.last(), "Интервал 00:00:00 Считано 0040 блоков ");
    EXPECT_TRUE(buffer.HasData());
    EXPECT_EQ(openingSubTypes(), std::vector<uint8_t>{16});
}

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
        request.baseDir = dir.filePath(QString::number(c.subType)); // a file of its own
        download.run(request);
        EXPECT_EQ(openingSubTypes(), std::vector<uint8_t>{c.subType});
        EXPECT_EQ(fileBytes(), sentImage()) << int(c.subType);
        EXPECT_EQ(simulator->archiveEmpty(), c.clear) << int(c.subType);
    }
}

TEST_F(Download, ContinuedReadBringsOnlyWhatIsNew) {
    start(30);
    ASSERT_TRUE(download.run(request));
    request.mode = ReadMode::Continue;
    ASSERT_TRUE(download.run(request));
    // Nothing new: the opening reply is already the end packet, and the loop's one request
    // gets it again.
    EXPECT_EQ(download.packets(), 2);
    EXPECT_EQ(buffer.TotalSamples(), 0);
    EXPECT_EQ(buffer.InstrumentNumber(), 1234567u);
}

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
    EXPECT_TRUE(view.lines.contains(QString::asprintf(
        "Чтение архива от %02d-%02d-%04d  %02d-%02d-%02d", from.date().day(), from.date().month(),
        from.date().year(), from.time().hour(), from.time().minute(), from.time().second())));
    EXPECT_EQ(fileBytes(), sentImage());
}

TEST_F(Download, EmptyIntervalLeavesTheBufferAndAnEmptyFile) {
    start(20);
    buffer.Clear();
    const uint8_t frame[] = {1, 0x41, 2, 8, 0, 3, 5, 22, 0, 0, 12, 128, 0, 0, 0, 12, 1, 1, 26, 20};
    buffer.AppendFrame(frame, sizeof frame);
    const int before = buffer.TotalSamples();
    request.mode = ReadMode::Interval;
    request.begin = QDateTime(QDate(2001, 1, 1), QTime(10, 0, 0));
    request.end = QDateTime(QDate(2001, 1, 2), QTime(10, 0, 0));
    buffer.SetInstrumentNumber(1234567);
    EXPECT_FALSE(download.run(request));
    // Not reported as a loaded archive, although the instrument number is known.
    EXPECT_EQ(download.message(), "Запрашиваемое время отсутствует");
    EXPECT_EQ(view.main.last(), "Запрашиваемое время отсутствует");
    EXPECT_TRUE(view.lines.contains("Запрашиваемое время отсутствует"));
    EXPECT_EQ(buffer.TotalSamples(), before);
    EXPECT_TRUE(QFile::exists(download.filePath()));
    EXPECT_TRUE(fileBytes().isEmpty());
}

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
    view.onMain = [this](const QString& s) {
        if (s == "npac=5")
            loading = false; // the button, pressed from the window's thread
    };
    download.run(request);
    EXPECT_EQ(download.packets(), 5);
    EXPECT_EQ(view.main.last(), "Загрузка прервана");
    EXPECT_EQ(view.chart.last(), "Загрузка прервана");
    EXPECT_TRUE(view.lines.contains("Загрузка прервана"));
    EXPECT_EQ(fileBytes(), sentImage());
}

TEST_F(Download, TooLongAnArchiveStopsAtTheLimit) {
    start(60);
    download.packetLimit = 25; // stands for 20,000
    download.run(request);
    EXPECT_TRUE(view.lines.contains("Архив слишком длинный"));
    EXPECT_EQ(download.packets(), 26);
    EXPECT_EQ(fileBytes(), sentImage());
}

TEST_F(Download, UnwritableFolderStillLoadsTheBuffer) {
    start(10);
    request.baseDir = "/proc/no-such-folder";
    download.run(request);
    EXPECT_EQ(view.boxes, QStringList{"Error open archive file"});
    EXPECT_TRUE(download.fileError().contains(download.filePath()));
    EXPECT_TRUE(buffer.HasData());
}

// A file that stops taking frames (a full disk) is said once, and the download goes on.
TEST_F(Download, FramesThatCannotBeWrittenAreReported) {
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
    EXPECT_EQ(download.message(), "Архив загружен 1234567");
    ASSERT_FALSE(download.fileError().isEmpty());
    EXPECT_TRUE(download.fileError().contains(download.filePath()));
    EXPECT_EQ(view.boxes, QStringList{download.fileError()});
    EXPECT_TRUE(view.lines.contains(download.fileError()));
    EXPECT_LE(fileBytes().size(), 1000);
    EXPECT_EQ(simulator->archiveRepliesSent().size(), 40u);
}

TEST_F(Download, RunsOnItsOwnNamedThread) {
    start(20);
    loading = true;
    RgPort worker(download, request);
    EXPECT_EQ(worker.objectName(), "ThPort");
    worker.start();
    ASSERT_TRUE(worker.wait(10000));
    EXPECT_TRUE(worker.result());
    EXPECT_FALSE(loading);
    EXPECT_EQ(fileBytes(), sentImage());
}

// The instrument's side written out by hand, so that a misreading shared by the download and
// our simulator cannot pass unseen.
class ScriptedDownload : public ::testing::Test {
protected:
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
    static QByteArray bytes(const frames::Bytes& b) {
        return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    }
    // An opening packet: 10 s period, sensor 11, range 0..100.0, from 31-12-2023 23:59:50.
    static frames::Bytes opener() {
        frames::Header h;
        h.period = 10;
        h.start = {50, 59, 23, 31, 12, 2023};
        return frames::frame(
            2, frames::concat(frames::headerBytes(h), frames::codes({2000, 2580, 3160})));
    }
    static frames::Bytes further(uint16_t first) {
        return frames::frame(3, frames::codes({first, uint16_t(first + 1), uint16_t(first + 2)}));
    }

    QTemporaryDir dir;
    PtyPeer peer;
    ComPort port;
    Modbus mb{port};
    SampleBuffer buffer;
    uint8_t address = 1;
    std::atomic<bool> loading{false};
    RecordingView view;
    ArchiveDownload download{mb, buffer, address, loading, view};
    DownloadRequest request;
};

TEST_F(ScriptedDownload, ReadByDateSendsBothStampsAsGiven) {
    peer.answerScript({withCrc({1, 0x41, 13, 0})});
    request.mode = ReadMode::Interval;
    request.begin = QDateTime(QDate(2017, 12, 15), QTime(14, 37, 30));
    request.end = QDateTime(QDate(2017, 12, 15), QTime(15, 37, 30));
    EXPECT_FALSE(download.run(request));
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], withCrc({0x01, 0x41, 0x0D, 0x0D, 0x1E, 0x25, 0x0E, 0x0F, 0x0C, 0x11,
                                    0x14, 0x00, 0x1E, 0x25, 0x0F, 0x0F, 0x0C, 0x11, 0x14}));
    EXPECT_EQ(download.message(), "Запрашиваемое время отсутствует");
}

TEST_F(ScriptedDownload, ReplyWithNoWordsEndsTheRead) {
    const frames::Bytes closing{1, 0x41, 3, 0};
    peer.answerScript({withCrc(opener()), withCrc(further(4000)), withCrc(closing)});
    EXPECT_TRUE(download.run(request));
    const auto requests = peer.requests();
    EXPECT_EQ(requests, (std::vector<std::vector<uint8_t>>{
                            withCrc({1, 0x41, 16}), withCrc({1, 0x41, 3}), withCrc({1, 0x41, 3})}));
    EXPECT_EQ(download.message(), "Чтение архива завершено");
    EXPECT_EQ(view.main.last(), "Чтение архива завершено");
    EXPECT_EQ(download.packets(), 3);
    EXPECT_EQ(fileBytes(), bytes(opener()) + bytes(further(4000)) + bytes(closing));
    EXPECT_EQ(buffer.TotalSamples(), 6);
}

TEST_F(ScriptedDownload, FileHoldsEveryFrameAlreadyHandledWhileTheReadRuns) {
    const std::vector<frames::Bytes> sent = {opener(),       further(4000), further(5000),
                                             further(6000),  further(7000), further(8000),
                                             {1, 0x41, 3, 0}};
    std::vector<std::vector<uint8_t>> script;
    for (const frames::Bytes& f : sent)
        script.push_back(withCrc(f));
    peer.answerScript(script);
    QByteArray atFifth;
    view.onMain = [&](const QString& s) {
        if (s == "npac=5")
            atFifth = fileBytes(); // the fifth reply is written right after this line
    };
    download.run(request);
    peer.requests();
    EXPECT_EQ(atFifth, bytes(sent[0]) + bytes(sent[1]) + bytes(sent[2]) + bytes(sent[3]));
    QByteArray all;
    for (const frames::Bytes& f : sent)
        all += bytes(f);
    EXPECT_EQ(fileBytes(), all);
}

} // namespace
