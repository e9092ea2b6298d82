// How the archive download, the flash dump and the program transfer end: each path to its
// outcome against the simulated instrument, and each outcome to the text the windows and the
// command line show.
#include "DeviceModel.h"
#include "FlashDump.h"
#include "ProgramTransfer.h"
#include "Rgcom.h"
#include "Rgggf.h"
#include "Rgmbus.h"
#include "Rgport.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The table is the full wording check: any change to a window or command-line text has to change a
// row here, and streaming the row's text into each failure names the row that broke.
TEST(OutcomeTexts, EachOutcomeHasItsText) {
    const struct {
        DownloadOutcome outcome;
        const char* text;
    } downloads[] = {
        {DownloadOutcome::Complete, "Чтение архива завершено"},
        {DownloadOutcome::Refused, "Ошибка выбора интервала!!"},
        {DownloadOutcome::TimeAbsent, "Запрашиваемое время отсутствует"},
        {DownloadOutcome::ReadError, "Ошибка чтения архива"},
        {DownloadOutcome::TooLong, "Архив слишком длинный"},
        {DownloadOutcome::Stopped, "Загрузка прервана"},
    };
    for (const auto& c : downloads)
        EXPECT_EQ(DownloadOutcomeText(c.outcome), QString::fromUtf8(c.text)) << c.text;

    // Done maps to an empty text, so a finished transfer shows nothing, and both file ends share
    // one text, so the text alone cannot tell reading a file from writing one.
    const struct {
        ProgramEnd end;
        const char* text;
    } programs[] = {
        {ProgramEnd::Done, ""},
        {ProgramEnd::StoreEmpty, "Буфер программ пуст!"},
        {ProgramEnd::ReadFailed, "Ошибка чтения программы"},
        {ProgramEnd::TooLong, "Программа слишком длинная"},
        {ProgramEnd::Silent, "Регистратор молчит"},
        {ProgramEnd::WriteRefused, "Ошибка записи программы"},
        {ProgramEnd::FileUnreadable, "Error open file"},
        {ProgramEnd::FileUnwritable, "Error open file"},
    };
    for (const auto& c : programs)
        EXPECT_EQ(ProgramEndText(c.end), QString::fromUtf8(c.text)) << c.text;
    // Only that LineBusy shows some text is pinned, not its wording.
    EXPECT_FALSE(ProgramEndText(ProgramEnd::LineBusy).isEmpty());

    // A stopped dump or a dead line counts the pages it read; any other end the pages it was
    // asked for.
    const struct {
        FlashDumpOutcome outcome;
        const char* line;
    } dumps[] = {
        {FlashDumpOutcome::Complete, "Complete read Dataflash 12 pages"},
        {FlashDumpOutcome::Stopped, "Stop     read Dataflash 5 pages"},
        {FlashDumpOutcome::FileError, "Complete read Dataflash 12 pages"},
        {FlashDumpOutcome::MissingReplies,
         "Incomplete read Dataflash 12 pages: 3 page requests got no reply"},
        {FlashDumpOutcome::LineSilent,
         "Break    read Dataflash 5 pages: no reply to 3 pages in a row"},
    };
    // The arguments are pages read (5), pages asked for (12) and replies missing (3): Stopped and
    // LineSilent print 5, the other ends 12, only MissingReplies and LineSilent mention the 3, and
    // FileError prints the same line as Complete.
    for (const auto& c : dumps)
        EXPECT_EQ(FlashDumpEndLine(c.outcome, 5, 12, 3), QString::fromLatin1(c.line)) << c.line;
}

// One object serves as the view for downloads, dumps and transfers; it keeps the main status lines
// in main, while the cases read outcomes instead.
struct QuietView : DownloadView, ProgramTransferView {
    QStringList main;
    void mainStatus(const QString& s) override { main << s; }
};

// One simulated instrument on a pseudo-terminal, a buffer and a folder for each case.
// The cases' arrangements reach into it, so its parts are public.
class Ends : public ::testing::Test {
public:
    // Each call builds a fresh simulator, so the faults one case's arrangement sets never carry
    // into the next case.
    void start(int packets = 30) {
        sim::SimOptions options;
        options.archivePackets = packets;
        simulator = std::make_unique<sim::Simulator>(options);
        ASSERT_TRUE(simulator->start());
        port.setTimeouts({40ms, 200ms, 500ms});
        ASSERT_TRUE(port.openAndInit(QString::fromStdString(simulator->devicePath()), 115200));
        // The complete download's message ends with this number, as the expected text "Архив
        // загружен 1234567" shows.
        buffer->SetInstrumentNumber(1234567);
    }

    // The folder is removed with the fixture and is the baseDir of every download and dump case.
    QTemporaryDir dir;
    std::unique_ptr<sim::Simulator> simulator;
    ComPort port;
    // mb is built on port, so port has to be declared above it: members are constructed in
    // declaration order.
    Modbus mb{port};
    std::unique_ptr<SampleBuffer> buffer = std::make_unique<SampleBuffer>();
    uint8_t address = 1;
    // The download and the dump read this flag; a case clears it to stop before the start, and
    // each loop sets it back to true.
    std::atomic<bool> running{true};
    QuietView view;
};

// Each way a download ends gives its outcome; the status text follows from it.
TEST_F(Ends, DownloadOutcomes) {
    struct Case {
        const char* name;
        std::function<void(Ends&, ArchiveDownload&, DownloadRequest&)> arrange;
        DownloadOutcome outcome;
        // What run returns: whether the requested time was found.
        bool found;
        const char* message;
    };
    const Case cases[] = {
        {"complete", [](Ends&, ArchiveDownload&, DownloadRequest&) {}, DownloadOutcome::Complete,
         true, "Архив загружен 1234567"},
        {"interval ending where it begins",
         [](Ends&, ArchiveDownload&, DownloadRequest& r) {
             r.mode = ReadMode::Interval;
             // An interval whose end equals its begin is refused, yet run still reports found.
             r.begin = r.end = QDateTime(QDate(2026, 5, 4), QTime(10, 0, 0));
         },
         DownloadOutcome::Refused, true, "Ошибка выбора интервала!!"},
        {"interval without an archive",
         [](Ends&, ArchiveDownload&, DownloadRequest& r) {
             r.mode = ReadMode::Interval;
             r.begin = QDateTime(QDate(2001, 1, 1), QTime(10, 0, 0));
             // The simulated archive holds nothing from 2001, so the interval is absent and run
             // reports not found.
             r.end = QDateTime(QDate(2001, 1, 2), QTime(10, 0, 0));
         },
         DownloadOutcome::TimeAbsent, false, "Запрашиваемое время отсутствует"},
        {"silent opening request",
         [](Ends& f, ArchiveDownload&, DownloadRequest&) {
             sim::FaultPlan plan;
             // With the very first request unanswered the download cannot tell silence from a
             // missing time, so the end is TimeAbsent, the same as an interval without an archive.
             plan.silentFrom = 1;
             f.simulator->setFaults(plan);
         },
         DownloadOutcome::TimeAbsent, false, "Запрашиваемое время отсутствует"},
        {"pulled cable",
         [](Ends& f, ArchiveDownload&, DownloadRequest&) {
             sim::FaultPlan plan;
             // The requests before the sixth are answered, so the time is found and the later
             // silence ends as ReadError.
             plan.silentFrom = 6;
             f.simulator->setFaults(plan);
         },
         DownloadOutcome::ReadError, true, "Ошибка чтения архива"},
        {"over the packet limit",
         [](Ends&, ArchiveDownload& d, DownloadRequest&) { d.packetLimit = 10; },
         DownloadOutcome::TooLong, true, "Архив слишком длинный"},
        {"stopped before the start",
         [](Ends& f, ArchiveDownload&, DownloadRequest&) { f.running = false; },
         DownloadOutcome::Stopped, true, "Загрузка прервана"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // A case before this one may have cleared the flag.
        running = true;
        ArchiveDownload download(mb, *buffer, address, running, view);
        // A fixed clock keeps anything the download takes from "now" the same on every run.
        download.clock = [] { return QDateTime(QDate(2026, 12, 6), QTime(21, 5, 9)); };
        DownloadRequest request;
        request.baseDir = dir.path();
        c.arrange(*this, download, request);
        EXPECT_EQ(download.run(request), c.found);
        EXPECT_EQ(download.outcome(), c.outcome);
        // refused() is true for Refused alone, not for the other failures.
        EXPECT_EQ(download.refused(), c.outcome == DownloadOutcome::Refused);
        EXPECT_EQ(download.message(), QString::fromUtf8(c.message));
        // Progress reaches 100 percent only when the download completes; every other end leaves it
        // short.
        EXPECT_EQ(download.progress().percent == 100, c.outcome == DownloadOutcome::Complete);
    }
}

// A stop outranks a dead line, which outranks a file error, which outranks replies that did not
// come.
TEST_F(Ends, FlashDumpOutcomes) {
    struct Case {
        const char* name;
        std::function<void(Ends&, FlashDumpRequest&)> arrange;
        FlashDumpOutcome outcome;
        // What run returns: the number of pages it reports read.
        int pages;
    };
    const Case cases[] = {
        {"complete", [](Ends&, FlashDumpRequest&) {}, FlashDumpOutcome::Complete, 2},
        {"a chunk without a reply",
         [](Ends& f, FlashDumpRequest&) {
             sim::FaultPlan plan;
             // Only the second request goes unanswered; the dump still returns both pages, but as
             // MissingReplies.
             plan.dropNth = 2;
             f.simulator->setFaults(plan);
         },
         FlashDumpOutcome::MissingReplies, 2},
        {"unwritable folder",
         [](Ends&, FlashDumpRequest& r) { r.baseDir = QStringLiteral("/proc/no-such-folder"); },
         FlashDumpOutcome::FileError, 0},
        {"a dead line",
         [](Ends& f, FlashDumpRequest& r) {
             sim::FaultPlan plan;
             plan.silentFrom = 1;
             f.simulator->setFaults(plan);
             // Ten pages are asked so the dump gives up on the silent line before it reaches the
             // last one; it then returns 3.
             r.pages = 10;
         },
         FlashDumpOutcome::LineSilent, 3},
        {"stopped before the start", [](Ends& f, FlashDumpRequest&) { f.running = false; },
         FlashDumpOutcome::Stopped, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        running = true;
        FlashDump dump(mb, *buffer, address, running, view);
        dump.clock = [] { return QDateTime(QDate(2026, 12, 6), QTime(21, 5, 9)); };
        FlashDumpRequest request;
        // Two pages by default; an arrangement may override this.
        request.pages = 2;
        request.baseDir = dir.path();
        c.arrange(*this, request);
        EXPECT_EQ(dump.run(request), c.pages);
        EXPECT_EQ(dump.outcome(), c.outcome);
        EXPECT_EQ(dump.stopped(), c.outcome == FlashDumpOutcome::Stopped);
    }
}

QByteArray twoPrograms() {
    // Two programs of one step each, as the store keeps them: header, title, step words.
    const uint32_t words[] = {2u << 16, 1u << 24 | 60, 1u << 24 | 5, 0, 0,
                              2u << 16, 2u << 24 | 30, 2u << 24 | 7, 0, 0};
    // Each word goes least significant byte first, so 2u << 16 becomes the bytes 00 00 02 00.
    QByteArray bytes;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            bytes.append(char(w >> (8 * b)));
    return bytes;
}

// Each way a program transfer or file operation ends gives its end; a failure's last log line
// or message box is that end's text.
TEST_F(Ends, ProgramTransferEnds) {
    struct Case {
        const char* name;
        std::function<ProgramOutcome(Ends&, ProgramTransfer&)> run;
        ProgramEnd end;
    };
    // Makes the simulator silent from request number `request` on; 1 silences everything.
    const auto silentFrom = [](Ends& f, int request) {
        sim::FaultPlan plan;
        plan.silentFrom = request;
        f.simulator->setFaults(plan);
    };
    // Fills the buffer's store from bytes in the file layout, without touching the instrument.
    const auto load = [](Ends& f) { ProgramTransfer::loadBytes(*f.buffer, twoPrograms()); };
    // The comma operator runs the arrangement first and returns the outcome of the transfer after
    // it.
    const Case cases[] = {
        {"write", [&](Ends& f, ProgramTransfer& t) { return load(f), t.write(); },
         ProgramEnd::Done},
        {"read", [](Ends&, ProgramTransfer& t) { return t.read(); }, ProgramEnd::Done},
        {"read of a silent instrument",
         [&](Ends& f, ProgramTransfer& t) { return silentFrom(f, 1), t.read(); },
         ProgramEnd::ReadFailed},
        {"write of an empty store", [](Ends&, ProgramTransfer& t) { return t.write(); },
         ProgramEnd::StoreEmpty},
        {"write to a silent instrument",
         [&](Ends& f, ProgramTransfer& t) { return load(f), silentFrom(f, 1), t.write(); },
         ProgramEnd::Silent},
        {"write refused",
         [&](Ends& f, ProgramTransfer& t) {
             load(f);
             sim::FaultPlan plan;
             // The first request gets an exception reply with code 4, which the write reports as
             // WriteRefused.
             plan.exceptionNth = 1;
             plan.exceptionCode = 4;
             f.simulator->setFaults(plan);
             return t.write();
         },
         ProgramEnd::WriteRefused},
        {"missing file",
         [](Ends& f, ProgramTransfer&) {
             return ProgramTransfer::openFile(*f.buffer, f.dir.filePath("none.bin"));
         },
         ProgramEnd::FileUnreadable},
        {"file over a folder",
         [&](Ends& f, ProgramTransfer&) {
             load(f);
             // The store is loaded first so the folder path, not an empty store, decides the end;
             // the empty-store case below gives StoreEmpty instead.
             return ProgramTransfer::saveFile(*f.buffer, f.dir.path());
         },
         ProgramEnd::FileUnwritable},
        {"save of an empty store",
         [](Ends& f, ProgramTransfer&) {
             return ProgramTransfer::saveFile(*f.buffer, f.dir.filePath("p.bin"));
         },
         ProgramEnd::StoreEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // The buffer outlives the cases, so programs loaded by one case would otherwise still be
        // there in the next.
        buffer->ClearPrograms();
        ProgramTransfer transfer(mb, *buffer, address, view);
        const ProgramOutcome outcome = c.run(*this, transfer);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.ok(), c.end == ProgramEnd::Done);
        if (c.end != ProgramEnd::Done) {
            const QString shown =
                outcome.messageBox.isEmpty() ? outcome.log.value(0) : outcome.messageBox;
            EXPECT_EQ(shown, ProgramEndText(c.end));
        }
    }
}

// An instrument whose store is empty has nothing to replace the user's programs with: the
// read ends well and the programs loaded from a file stay.
TEST_F(Ends, AReadOfAnEmptyInstrumentKeepsTheLoadedPrograms) {
    start();
    // The simulated instrument's program store is emptied before the read.
    simulator->withDevice([](sim::DeviceModel& d) { d.programs().setWords({}); });
    ProgramTransfer::loadBytes(*buffer, twoPrograms());
    // A snapshot of the loaded programs in file layout, to compare with after the read.
    const QByteArray before = ProgramTransfer::fileBytes(*buffer);
    const int programs = buffer->CountPrograms();
    ASSERT_GT(programs, 0);
    ProgramTransfer transfer(mb, *buffer, address, view);
    const ProgramOutcome outcome = transfer.read();
    EXPECT_EQ(outcome.end, ProgramEnd::Done);
    // The outcome reports the programs already in the buffer, not zero.
    EXPECT_EQ(outcome.programs, programs);
    // The log is this one line, with the count of programs kept.
    EXPECT_EQ(outcome.log, QStringList{QStringLiteral("Принято %1 программ").arg(programs)});
    EXPECT_EQ(ProgramTransfer::fileBytes(*buffer), before);
}

} // namespace
