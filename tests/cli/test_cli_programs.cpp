// tars45-cli programs read, write and list against the simulated instrument: files, output
// and exit codes.
#include "CliTestHelpers.h"
#include "DeviceModel.h"
#include "Instrument.h"
#include "ProgramFileBytes.h"
#include "ProgramMemory.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

namespace {

using Words = std::vector<uint32_t>;
using namespace sim::program;

// Gives the bytes a program file of these words contains. It is used both to write input files and
// as the expected content of a file that read saved.
QByteArray bytesOf(const Words& words) {
    return programFileBytes(words);
}

class CliPrograms : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.start()); }

    using Run = CliRun;
    // Prepends the simulator's port arguments and allows the CLI 20 seconds.
    Run run(const QStringList& args) { return runCli(simLine(sim) + args, 20000); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void writeFile(const QString& file, const QByteArray& content) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }
    // Gives "<missing>" for an unreadable file, so a comparison with expected bytes fails visibly
    // instead of matching an empty result.
    QByteArray fileContent(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Copies the simulated instrument's program words under withDevice, for comparing memory
    // before and after a run.
    Words simWords() {
        Words words;
        sim.withDevice([&](sim::DeviceModel& d) { words = d.programs().words(); });
        return words;
    }
    // Replaces the handler for function 0x42 (66) with one that returns no reply. Program reads
    // and writes then get no answer on the line.
    void silenceFunction66() {
        sim.withInstrument([](sim::Instrument& in) {
            in.setFunction(0x42, [](const sim::Request&) { return std::nullopt; });
        });
    }

    // Installs a handler for function 0x42 that passes each request to the device model's
    // programs().request and returns its reply. This undoes silenceFunction66 because the
    // replacement stays in place across runs.
    void restoreFunction66() {
        sim::DeviceModel* device = nullptr;
        sim.withDevice([&](sim::DeviceModel& d) { device = &d; });
        sim.withInstrument([device](sim::Instrument& in) {
            in.setFunction(0x42, [device](const sim::Request& rq) {
                return std::optional(device->programs().request(rq));
            });
        });
    }

    sim::Simulator sim;
    QTemporaryDir dir;
};

// Holds two programs, each a header word, a title and its steps, followed by header(0). list shows
// the first as Prog 07 with a dwell of 00:00:30 and the second as Prog 08 with a single end step.
const Words Two{header(2), title(7, 30), step(Setpoint, 12), step(Dwell, 30),
                header(1), title(8, 0),  step(End, 0),       header(0)};

TEST_F(CliPrograms, ReadWriteAndList) {
    // A fresh simulator holds three programs, and the saved file must equal the program file form
    // of its memory.
    const Run read = run({"programs", "read", "--out", path("P.bin")});
    EXPECT_EQ(read.code, 0) << read.err.toStdString();
    EXPECT_EQ(read.out, "programs: 3\n");
    EXPECT_EQ(fileContent(path("P.bin")), bytesOf(simWords()));

    writeFile(path("two.bin"), bytesOf(Two));
    const Run write = run({"programs", "write", path("two.bin")});
    EXPECT_EQ(write.code, 0) << write.err.toStdString();
    EXPECT_EQ(write.out, "programs: 2\n");
    // After the write, the instrument's memory must be word for word the file's content.
    EXPECT_EQ(simWords(), Two);

    const Run list = run({"programs", "list", path("two.bin")});
    EXPECT_EQ(list.code, 0);
    // Shows how the steps print: step(Setpoint, 12) lists as 1.2, step(Dwell, 30) as 00:00:30 and
    // step(End, 0) as nd 0.
    EXPECT_EQ(list.out, "Prog 07 00:00:30 001\n"
                        "  0 sp       1.2\n"
                        "  1 dl  00:00:30\n"
                        "Prog 08 00:00:00 000\n"
                        "  0 nd         0\n");
}

// A read that fails after its first packet says so on its error line, not the count of what
// arrived before; and nothing is written.
TEST_F(CliPrograms, AReadFailingMidwayEndsWithTheFailure) {
    // The exception is made on the first or the second reply to function 66. The second means one
    // packet has already arrived before the failure.
    for (const int nth : {1, 2}) {
        SCOPED_TRACE(nth);
        sim::FaultPlan faults;
        faults.functionException = 66;
        faults.functionExceptionCode = 4;
        faults.functionExceptionNth = nth;
        // Each pass installs a new fault plan.
        sim.setFaults(faults);
        const Run r = run({"programs", "read", "--out", path("P.bin")});
        EXPECT_EQ(r.code, 1);
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        // Only the last stderr line is checked: it must be the read-failure message, whatever came
        // before it.
        EXPECT_EQ(lines.last(), QStringLiteral("tars45-cli: Ошибка чтения программы"))
            << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("P.bin")));
    }
}

TEST_F(CliPrograms, FailuresEndWithTheirExitStatus) {
    writeFile(path("two.bin"), bytesOf(Two));
    writeFile(path("empty.bin"), bytesOf({header(0)}));
    // A folder named like an output file, so that read has to refuse to write into it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bin"));
    struct Case {
        const char* name;
        QStringList args;
        std::function<void()> before;
        int code;
    };
    // No reply from the instrument exits 1. Bad arguments or unusable files exit 2.
    const Case cases[] = {
        {"read from a silent store",
         {"programs", "read", "--out", path("out.bin")},
         [this] { silenceFunction66(); },
         1},
        {"write to a silent store",
         {"programs", "write", path("two.bin")},
         [this] { silenceFunction66(); },
         1},
        {"read into a folder", {"programs", "read", "--out", path("folder.bin")}, nullptr, 2},
        {"write a file with no programs", {"programs", "write", path("empty.bin")}, nullptr, 2},
        {"write a missing file", {"programs", "write", path("missing.bin")}, nullptr, 2},
        {"list a missing file", {"programs", "list", path("missing.bin")}, nullptr, 2},
        {"unknown programs command", {"programs", "erase"}, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Handler replacements stay in the instrument from one run to the next, so each case
        // starts from a store that answers.
        restoreFunction66();
        if (c.before)
            c.before();
        // Every case, whether it fails on the line or before it, must leave program memory exactly
        // as it was.
        const Words before = simWords();
        const Run r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_EQ(simWords(), before); // nothing half-written to the instrument
    }
    // The silent read must not create its output file, and the folder target must still be a
    // folder.
    EXPECT_FALSE(QFile::exists(path("out.bin")));
    EXPECT_TRUE(QFileInfo(path("folder.bin")).isDir());
}

// A file that ends inside a program is refused before the line is opened: the instrument
// would otherwise get a header promising steps that never follow.
TEST_F(CliPrograms, AFileEndingInsideAProgramIsRefusedAndNothingIsSent) {
    // Each word takes four bytes in the file, so the first 16 bytes hold header(2), its title and
    // two steps.
    const QByteArray whole = bytesOf(Two); // program 2 from byte 16 to byte 28
    const struct {
        const char* name;
        int bytes;
        const char* says;
    } cuts[] = {
        {"inside the header of program 2", 18, "program 2"},
        {"between the header and the title of program 2", 20, "program 2"},
        {"inside the steps of program 1", 10, "program 1"},
    };
    for (const auto& cut : cuts) {
        writeFile(path("cut.bin"), whole.left(cut.bytes));
        // list never writes to the instrument, yet it must refuse the same cut files with the same
        // message and status.
        for (const char* command : {"write", "list"}) {
            SCOPED_TRACE(std::string(cut.name) + ", programs " + command);
            // Clears the simulator's request record, so an empty record afterwards means this run
            // sent nothing on the line.
            sim.clearHistory();
            const Words before = simWords();
            const Run r = run({"programs", command, path("cut.bin")});
            EXPECT_EQ(r.code, 2) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(cut.says)) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_TRUE(sim.requestsReceived().empty());
            EXPECT_EQ(simWords(), before);
        }
    }
    // Cut exactly at the end of a program, the file is whole.
    writeFile(path("one.bin"), whole.left(16));
    const Run r = run({"programs", "write", path("one.bin")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "programs: 1\n");
    EXPECT_EQ(simWords(), Words(Two.begin(), Two.begin() + 4));
}

} // namespace
