// The "Программа" tab against the simulated instrument: reading and writing the regulator
// programs (the exact function-66 packets), the failures of a transfer, program files and
// the program folder.
#include "ProgramFileBytes.h"
#include "SimFixture.h"

#include "DeviceModel.h"
#include "Instrument.h"
#include "ProgramMemory.h"
#include "ProgramTransfer.h"
#include "ProgramsPanel.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using Words = std::vector<uint32_t>;
using Frame = std::vector<uint8_t>;
using namespace sim::program;

// One encoding serves as the data of a write packet and as a file's content, so packets, files and
// stores are all compared against the same bytes.
QByteArray bytesOf(const Words& words) {
    return programFileBytes(words);
}

// `count` programs of `steps` setpoint steps each, and the closing empty header.
Words programsOf(int count, int steps) {
    // Each program takes steps + 2 words (header, title, steps), plus one closing word at the end:
    // programsOf(4, 8) is 41 words, 164 bytes.
    Words words;
    for (int p = 1; p <= count; ++p) {
        words.push_back(header(steps));
        // The title's second value grows with the program number, so no two programs are alike.
        words.push_back(title(p, 90u * static_cast<uint32_t>(p)));
        for (int s = 0; s < steps; ++s)
            words.push_back(step(Setpoint, 100 * s));
    }
    words.push_back(header(0));
    return words;
}

// Takes the frame by value, so a literal frame can be passed in and returned with its CRC.
Frame withCrc(Frame f) {
    sim::appendCrc(f);
    return f;
}

// Address 1, function 0x42, the sub-type, the data length in bytes (16 words give 64), the encoded
// words and the CRC.
Frame writeFrame(uint8_t subType, const Words& words) {
    Frame f{1, 0x42, subType, static_cast<uint8_t>(4 * words.size())};
    const QByteArray data = bytesOf(words);
    f.insert(f.end(), data.begin(), data.end());
    return withCrc(f);
}

class ProgramsTab : public SimFixture {
public:
    // Connects before each test, then clears the request history and the faults, so a test sees
    // only the requests and failures it causes.
    void SetUp() override {
        SimFixture::SetUp();
        // The program folder points into the temporary directory; the Prog folder itself is not
        // created here.
        objects.folders.program = dir.path() + QStringLiteral("/Prog/");
        click("ConnectCom");
        ASSERT_TRUE(objects.device.isConnected());
        sim.clearHistory();
        sim.resetFaults();
    }

    // The function-66 requests the simulator received.
    std::vector<Frame> programRequests() {
        // Keeps only frames whose function byte is 0x42; the size check skips frames too short to
        // have one.
        std::vector<Frame> found;
        for (const Frame& f : sim.requestsReceived())
            if (f.size() > 1 && f[1] == 0x42)
                found.push_back(f);
        return found;
    }
    Words simWords() {
        Words words;
        // The simulator's store is reached through withDevice, so the words are copied out inside
        // the callback.
        sim.withDevice([&](sim::DeviceModel& d) { words = d.programs().words(); });
        return words;
    }
    void setSimWords(const Words& words) {
        sim.withDevice([&](sim::DeviceModel& d) { d.programs().setWords(words); });
    }
    // The window's store, read word by word.
    Words storeWords() {
        Words words;
        for (int i = 0; i < objects.buffer.ProgramWordCount(); ++i)
            words.push_back(objects.buffer.ProgramWord(i));
        return words;
    }
    void setStore(const Words& words) {
        // Emptied first, so the store holds just `words` once loaded.
        objects.buffer.ClearPrograms();
        ProgramTransfer::loadBytes(objects.buffer, bytesOf(words));
    }
    QString panel3() { return child<QLabel>("StatusPanel3")->text(); }
    QString count() { return child<QLineEdit>("NProg")->text(); }
    QString listing() { return child<QPlainTextEdit>("Prog_Edit")->toPlainText(); }
    QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
    // An unreadable or absent file reads as "<missing>", which lets a case expect that no file was
    // written.
    QByteArray fileContent(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // A failed assertion here ends only this helper; the failure is recorded and the calling test
    // goes on.
    void writeFile(const QString& file, const QByteArray& content) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }

    // Constructed with the fixture, before SetUp() reads its path, and removed with its contents
    // after each test.
    QTemporaryDir dir;
};

// A read sends sub-type 1, then sub-type 2 until an empty packet comes back; here two requests
// bring the simulator's three programs into the store.
TEST_F(ProgramsTab, ReadListsTheInstrumentsPrograms) {
    click("ButtonReadPrg");
    EXPECT_EQ(programRequests(),
              (std::vector<Frame>{withCrc({1, 0x42, 1}), withCrc({1, 0x42, 2})}));
    EXPECT_EQ(storeWords(), simWords());
    EXPECT_EQ(count(), "3");
    const QStringList lines = listing().split('\n');
    ASSERT_EQ(lines.size(), 3 + 6 + 6 + 5);
    EXPECT_EQ(lines[0], "Prog 01 02:00:00 005");
    EXPECT_EQ(lines[1], "  0 sp     150.0");
    EXPECT_EQ(lines[2], "  1 rt  00:20:00");
    EXPECT_EQ(lines[16], "  1 vl      -5.0");
    EXPECT_EQ(panel3(), "npac=0");
    const QStringList log = logLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.mid(log.size() - 2), (QStringList{QString::fromUtf8("Чтение программы завершено"),
                                                    QString::fromUtf8("Принято 3 программ")}));
}

TEST_F(ProgramsTab, ReadTakesEveryPacketUntilAnEmptyOne) {
    const Words words = programsOf(4, 8); // 164 bytes: 128 + 36
    setSimWords(words);
    setStore(programsOf(1, 1)); // replaced by the read
    click("ButtonReadPrg");
    // Packets carry at most 128 bytes: 128, then 36, then an empty one that ends the read, so
    // sub-type 2 goes out twice.
    EXPECT_EQ(programRequests(), (std::vector<Frame>{withCrc({1, 0x42, 1}), withCrc({1, 0x42, 2}),
                                                     withCrc({1, 0x42, 2})}));
    EXPECT_EQ(storeWords(), words);
    EXPECT_EQ(count(), "4");
}

// A write sends sub-type 3 for the first 16 words and sub-type 4 for each further 16, then a
// sub-type 4 packet holding one word, the program count. 20 words give 16 + 4 + count, 3 packets;
// exactly 16 give 16 + count, with no empty packet.
TEST_F(ProgramsTab, WriteSplitsTheStoreIntoPacketsOfSixteenWordsAndTheCount) {
    struct Case {
        const char* name;
        Words words;
        std::vector<Frame> packets;
    };
    // 20 words: programs of 5 and 10 steps and the closing header.
    Words twenty{header(5),        title(3, 600),   step(Ramp, 300), step(Setpoint, 2500),
                 step(Dwell, 300), step(Relay1, 1), step(End, 0)};
    twenty.insert(twenty.end(), {header(10), title(4, 100)});
    for (int s = 0; s < 10; ++s)
        twenty.push_back(step(Setpoint, s));
    twenty.push_back(header(0));
    // 16 words: programs of 6 and 5 steps and the closing header.
    Words sixteen = programsOf(1, 6);
    // Drops the closing header so the second program follows the first.
    sixteen.pop_back();
    sixteen.insert(sixteen.end(), {header(5), title(9, 5), step(Channel, 1), step(Value, -10),
                                   step(TimeGuard, 5), step(Goto, 1), step(Stop, 0), header(0)});
    const Case cases[] = {
        {"20 words",
         twenty,
         {writeFrame(3, Words(twenty.begin(), twenty.begin() + 16)),
          writeFrame(4, Words(twenty.begin() + 16, twenty.end())), writeFrame(4, {2})}},
        {"16 words", sixteen, {writeFrame(3, sixteen), writeFrame(4, {2})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps each case's size in step with its name.
        ASSERT_EQ(c.words.size(), std::string(c.name) == "20 words" ? 20u : 16u);
        setStore(c.words);
        // Cleared for each case, so only this write's packets are compared.
        sim.clearHistory();
        click("ButtonWritePrg");
        EXPECT_EQ(programRequests(), c.packets);
        // The simulator ends up with exactly the window's words; the count packet adds nothing to
        // them.
        EXPECT_EQ(simWords(), c.words);
        EXPECT_EQ(logLines().last(), QString::fromUtf8("Передано 2 программ"));
        // npac counts every packet sent, the count packet included: 3 and 2 here.
        EXPECT_EQ(panel3(), QStringLiteral("npac=%1").arg(c.packets.size()));
    }
}

// Each case presets both stores and plans one fault. It then checks the whole log, the number of
// requests, the shown count, and that the instrument recorded no new write.
TEST_F(ProgramsTab, TransferFailures) {
    struct Case {
        const char* name;
        const char* button;
        Words instrument; // the simulator's store
        Words store;      // the window's store before
        sim::FaultPlan plan;
        QStringList logTail;
        size_t requests;
        QString programs; // NProg afterwards; empty: not looked at
    };
    sim::FaultPlan secondDropped;
    // The plans name a request by its number in the transfer: 1 for the first, 2 for the second.
    secondDropped.dropNth = 2;
    sim::FaultPlan firstDropped;
    firstDropped.dropNth = 1;
    sim::FaultPlan firstRefused;
    firstRefused.exceptionNth = 1;
    firstRefused.exceptionCode = 4;
    sim::FaultPlan secondRefused = firstRefused;
    secondRefused.exceptionNth = 2;
    // Each program in big is 10 words, so the first 128-byte packet holds three whole programs and
    // 2 words of the fourth. A failure on the second packet leaves 3 programs, as the log and
    // count show.
    const Words big = programsOf(4, 8);   // 10 words each: three whole programs in 128 bytes
    // small sets NProg to 2, which stays when nothing arrives.
    const Words small = programsOf(2, 3); // 5 words each
    const auto u = [](const char* s) { return QString::fromUtf8(s); };
    // A write stops at its first unanswered or refused packet, and an empty store sends nothing.
    const Case cases[] = {
        {"read: silent after the first packet",
         "ButtonReadPrg",
         big,
         small,
         secondDropped,
         {u("Ошибка чтения программы"), u("Принято 3 программ")},
         2,
         "3"},
        {"read: silent at once",
         "ButtonReadPrg",
         big,
         small,
         firstDropped,
         // Nothing arrived: the store keeps its programs and nothing claims a reception.
         {u("Ошибка чтения программы")},
         1,
         "2"},
        {"read: exception at once",
         "ButtonReadPrg",
         big,
         small,
         firstRefused,
         {u("Ошибка чтения программы")},
         1,
         "2"},
        {"read: exception on a later packet",
         "ButtonReadPrg",
         big,
         small,
         secondRefused,
         {u("Ошибка чтения программы"), u("Принято 3 программ")},
         2,
         "3"},
        {"write: silent",
         "ButtonWritePrg",
         big,
         big,
         secondDropped,
         {u("Регистратор молчит")},
         2,
         ""},
        {"write: exception",
         "ButtonWritePrg",
         big,
         big,
         firstRefused,
         {u("Ошибка записи программы")},
         1,
         ""},
        {"write: empty store", "ButtonWritePrg", big, {}, {}, {u("Буфер программ пуст!")}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSimWords(c.instrument);
        setStore(c.store);
        // NProg starts at the count of the preset store, so a failed read can be seen to leave it
        // as it was.
        child<QLineEdit>("NProg")->setText(QString::number(objects.buffer.CountPrograms()));
        sim.clearHistory();
        sim.setFaults(c.plan);
        // Write counter before the click, read through a lambda called at once because withDevice
        // takes a callback.
        const int writesBefore = [&] {
            int n = 0;
            sim.withDevice([&](sim::DeviceModel& d) { n = d.programs().writes(); });
            return n;
        }();
        // The log is emptied so that logTail must match it whole.
        child<QPlainTextEdit>("InforF")->clear();
        click(c.button);
        // Faults are reset at once, so no plan carries into the next case.
        sim.resetFaults();
        EXPECT_EQ(logLines(), c.logTail);
        EXPECT_EQ(programRequests().size(), c.requests);
        if (!c.programs.isEmpty()) {
            EXPECT_EQ(count(), c.programs);
        }
        int writesAfter = 0;
        sim.withDevice([&](sim::DeviceModel& d) { writesAfter = d.programs().writes(); });
        EXPECT_EQ(writesAfter, writesBefore); // no failed write is taken by the instrument
    }
}

// The instrument answers every 0x42 request with one word and never with an empty packet. The read
// gives up after 513 requests in all, keeps 128 words and leaves the packet counter at zero.
TEST_F(ProgramsTab, EndlessReadStopsAfter512Packets) {
    sim.withInstrument([](sim::Instrument& in) {
        in.setFunction(0x42, [](const sim::Request& rq) -> std::optional<sim::Response> {
            // The reply echoes the request's sub-type, then byte count 4 and four zero bytes.
            return sim::Response::ok({rq.frame[2], 4, 0, 0, 0, 0}); // one word, for ever
        });
    });
    click("ButtonReadPrg");
    EXPECT_EQ(programRequests().size(), 513u);
    EXPECT_EQ(logLines().mid(logLines().size() - 2),
              (QStringList{QString::fromUtf8("Программа слишком длинная"),
                           QString::fromUtf8("Буфер программ пуст!")}));
    EXPECT_EQ(objects.buffer.ProgramWordCount(), 128); // the rest was dropped
    EXPECT_EQ(panel3(), "npac=0");
}

// Read, save, clear, open: the file holds the instrument's encoding, and opening it gives the same
// listing back.
TEST_F(ProgramsTab, FileRoundTripThroughSaveEraseAndOpen) {
    click("ButtonReadPrg");
    const QString listed = listing();
    const QString file = path("Prog000.bin");
    // The next dialog is answered with this path.
    dialogs.answerPath(file);
    click("ButtonClosePrg");
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests()[0].kind, ScriptedDialogs::Kind::SaveFile);
    // The save dialog starts at the program folder with the name Prog000.bin.
    EXPECT_EQ(dialogs.requests()[0].text, objects.folders.program + "Prog000.bin");
    EXPECT_EQ(dialogs.saveFolders(), QStringList{dir.path()}); // "Prog" does not exist yet
    // The saved file is, byte for byte, the encoding of the simulator's words.
    EXPECT_EQ(fileContent(file), bytesOf(simWords()));
    EXPECT_EQ(logLines().last(), QString::fromUtf8("Сохранено 3 программ"));

    click("Button1_Clear");
    EXPECT_EQ(count(), "0");
    EXPECT_TRUE(listing().isEmpty());
    EXPECT_EQ(objects.buffer.ProgramWordCount(), 0);
    EXPECT_EQ(logLines().last(), QString::fromUtf8("Буфер пуст!"));

    dialogs.answerPath(file);
    click("ButtonOpenPrg");
    EXPECT_EQ(dialogs.requests().last().kind, ScriptedDialogs::Kind::OpenFile);
    // The open dialog starts at the program folder itself.
    EXPECT_EQ(dialogs.requests().last().text, objects.folders.program);
    EXPECT_EQ(count(), "3");
    EXPECT_EQ(listing(), listed);
    EXPECT_EQ(logLines().last(), QString::fromUtf8("Открыто 3 программ"));
}

// Opening keeps at most 512 bytes, and keeps words that follow the closing header; saving the
// loaded store writes the kept bytes back.
TEST_F(ProgramsTab, FileContentsBeyondTheProgramsAndTheLimit) {
    struct Case {
        const char* name;
        QByteArray file;
        QByteArray saved; // what saving the loaded store writes
        QString programs;
        QString message;
    };
    const QByteArray full = bytesOf(programsOf(16, 6)); // 129 words: the header is cut off
    const QByteArray trailing = bytesOf(programsOf(2, 3)) + bytesOf({0xDEADBEEF, 7});
    const auto u = [](const char* s) { return QString::fromUtf8(s); };
    // 16 programs of 8 words plus the closing header make 516 bytes, and with 88 more the file has
    // 604; only the first 512 come back on save. A file holding nothing but an empty header and
    // one word opens as empty, and no file is then saved.
    const Case cases[] = {
        {"longer than 512 bytes", full + QByteArray(88, '\x11'), full.left(512), "16",
         u("Открыто 16 программ")},
        {"words after the closing header", trailing, trailing, "2", u("Открыто 2 программ")},
        {"no programs", bytesOf({header(0), 5}), QByteArray("<missing>"), "0", u("Файл пуст!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = path("in.bin");
        const QString out = path("out.bin");
        // Otherwise a file left by an earlier case would pass for this case's save.
        QFile::remove(out);
        writeFile(in, c.file);
        dialogs.answerPath(in);
        click("ButtonOpenPrg");
        EXPECT_EQ(count(), c.programs);
        EXPECT_EQ(logLines().last(), c.message);
        dialogs.answerPath(out);
        click("ButtonClosePrg");
        EXPECT_EQ(fileContent(out), c.saved);
        // Scripted answers and recorded requests are dropped between cases.
        dialogs.clear();
    }
    // Saving the empty store asks for no file at all.
    EXPECT_EQ(logLines().last(), QString::fromUtf8("Буфер программ пуст!"));
}

// With no answer scripted, the dialogs are cancelled, and neither the file, the store, the
// listing, the count, the log nor the message boxes change.
TEST_F(ProgramsTab, CancelledDialogsChangeNothing) {
    const QString file = path("Prog000.bin");
    writeFile(file, "kept");
    setStore(programsOf(2, 3));
    click("Button1_Clear"); // listing and count shown empty...
    // The store is filled again behind the empty listing, so a cancelled open that redisplayed the
    // store would show up as a change.
    setStore(programsOf(2, 3));
    // Log length before the dialogs, to show they add no lines.
    const int lines = logLines().size();

    click("ButtonClosePrg"); // the save dialog is cancelled
    EXPECT_EQ(dialogs.requests().last().kind, ScriptedDialogs::Kind::SaveFile);
    EXPECT_EQ(fileContent(file), "kept");
    click("ButtonOpenPrg"); // and so is the open dialog
    EXPECT_EQ(dialogs.requests().last().kind, ScriptedDialogs::Kind::OpenFile);
    EXPECT_EQ(storeWords(), programsOf(2, 3));
    EXPECT_EQ(count(), "0");
    EXPECT_TRUE(listing().isEmpty());
    EXPECT_EQ(logLines().size(), lines);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// Each target fails to open for reading or writing. The window must report one error, keep the
// store, listing and count loaded from before.bin, and create nothing.
TEST_F(ProgramsTab, FilesThatCannotBeOpenedOrCreated) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bin"));
    const QString fifo = path("fifo.bin");
    // Opening a named pipe for reading normally waits for a writer, so the open case also checks
    // that the window does not hang.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString before = path("before.bin");
    writeFile(before, bytesOf(programsOf(2, 3)));
    struct Case {
        const char* name;
        const char* button;
        QString target;
    };
    const Case cases[] = {
        {"open a missing file", "ButtonOpenPrg", path("missing.bin")},
        {"open a folder", "ButtonOpenPrg", path("folder.bin")},
        {"open a pipe", "ButtonOpenPrg", fifo}, // must not block the window
        {"save into a missing folder", "ButtonClosePrg", path("missing/Prog000.bin")},
        {"save onto a folder", "ButtonClosePrg", path("folder.bin")},
        {"save onto a pipe", "ButtonClosePrg", fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloaded for each case, so every comparison starts from the same two programs.
        dialogs.answerPath(before);
        click("ButtonOpenPrg");
        const QString listed = listing();
        dialogs.clear();
        dialogs.answerPath(c.target);
        click(c.button);
        EXPECT_EQ(dialogs.messages(), QStringList{"Error open file"});
        EXPECT_EQ(storeWords(), programsOf(2, 3));
        EXPECT_EQ(listing(), listed);
        EXPECT_EQ(count(), "2");
        dialogs.clear();
    }
    // Neither the absent folder nor the Prog folder was created by a failed save.
    EXPECT_FALSE(QFile::exists(path("missing")));
    EXPECT_FALSE(QFile::exists(path("Prog")));
    EXPECT_TRUE(QFileInfo(path("folder.bin")).isDir());
    // The pipe is still a pipe: saving onto it did not replace it with a regular file.
    struct stat st {};
    ASSERT_EQ(::stat(fifo.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A file cut inside a program is refused whole: the store, the listing and the count keep
// what they showed, so "Запись" cannot send half a program.
TEST_F(ProgramsTab, AFileEndingInsideAProgramIsRefused) {
    const QString before = path("before.bin");
    writeFile(before, bytesOf(programsOf(2, 3)));
    const QByteArray whole = bytesOf(programsOf(3, 6)); // 8 words a program
    for (const int bytes : {32 + 2, 32 + 8, 32 + 16}) { // inside program 2: header, title, steps
        SCOPED_TRACE(bytes);
        // The two-program file is opened first, so the refusal can be checked against a known
        // store.
        dialogs.answerPath(before);
        click("ButtonOpenPrg");
        const QString listed = listing();
        dialogs.clear();
        // Programs of 8 words are 32 bytes each, so program 2 starts at byte 32. Cuts at 34, 40
        // and 48 end halfway through its header, right after its title, and after two of its
        // steps.
        writeFile(path("cut.bin"), whole.left(bytes));
        dialogs.answerPath(path("cut.bin"));
        click("ButtonOpenPrg");
        const QString refusal = QString::fromUtf8("Файл обрезан: последняя программа неполная");
        // The refusal is shown in a message and also written to the log.
        EXPECT_EQ(dialogs.messages(), QStringList{refusal});
        EXPECT_EQ(logLines().last(), refusal);
        EXPECT_EQ(storeWords(), programsOf(2, 3));
        EXPECT_EQ(listing(), listed);
        EXPECT_EQ(count(), "2");
        dialogs.clear();
    }
}

// Prog/ is added to the picked folder once. Answering the folder in use, with or without its
// trailing separator, keeps it as it is, and the root gives /Prog/ with no doubled separator.
TEST_F(ProgramsTab, FolderDialogAddsProgOnlyOnce) {
    const QString start = objects.folders.program; // <dir>/Prog/
    QString inUse = start;
    // The folder in use without its trailing separator.
    inUse.chop(1);
    struct Case {
        const char* name;
        QString answer; // empty: cancelled
        QString folder;
    };
    const Case cases[] = {
        {"cancelled", QString(), start},
        {"the folder in use confirmed", inUse, start},
        {"the folder in use with a separator", start, start},
        {"another folder", dir.path() + "/work", dir.path() + "/work/Prog/"},
        {"the root folder", "/", "/Prog/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so every dialog starts at the same folder.
        objects.folders.program = start;
        dialogs.clear();
        // With no answer scripted, the dialog is cancelled and the folder stays.
        if (!c.answer.isEmpty())
            dialogs.answerPath(c.answer);
        click("BitBtn15");
        ASSERT_EQ(dialogs.requests().size(), 1);
        EXPECT_EQ(dialogs.requests()[0].title, QString::fromUtf8("Выбор рабочего каталога"));
        EXPECT_EQ(dialogs.requests()[0].text, start);
        EXPECT_EQ(objects.folders.program, c.folder);
        EXPECT_EQ(child<QLineEdit>("Dir_Prog")->text(), c.folder);
    }
}

// While another run holds the line, both transfer buttons return at once: no request is sent,
// panel 3 shows the busy message and the store is unchanged.
TEST_F(ProgramsTab, TransfersWaitForNothingWhileTheLineIsTaken) {
    setStore(programsOf(2, 3));
    ASSERT_TRUE(objects.port.line.claimRun());
    click("ButtonReadPrg");
    click("ButtonWritePrg");
    // Released only after both clicks; had either click waited for the line, it would never
    // return.
    objects.port.line.releaseRun();
    EXPECT_TRUE(programRequests().empty());
    EXPECT_EQ(panel3(), QString::fromUtf8("Связь занята: идёт чтение архива"));
    EXPECT_EQ(storeWords(), programsOf(2, 3));
}

} // namespace

namespace {

// Making the hidden Программа tab visible must not make the window bigger in either direction.
// adjustSize() runs both times, so both sizes are measured the same way.
TEST_F(ProgramsTab, ShowingTheTabDoesNotGrowTheWindow) {
    auto* tabs = child<QTabWidget>("PageControl_Tars45");
    form().adjustSize();
    const QSize before = form().size();
    tabs->setTabVisible(tabs->indexOf(child("Tars45_Prog")), true);
    form().adjustSize();
    EXPECT_LE(form().width(), before.width());
    EXPECT_LE(form().height(), before.height());
}

} // namespace
