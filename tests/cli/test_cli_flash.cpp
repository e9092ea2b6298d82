// tars45-cli flash dump and flash load against the simulated instrument.
#include "CliTestHelpers.h"
#include "FlashPages.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <thread>

namespace {

using FlashRun = CliRun;

class CliFlash : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.start()); }
    FlashRun run(const QStringList& args, bool withPort = true) {
        return runCli(withPort ? simLine(sim) + args : args, 60000);
    }

    sim::Simulator sim;
    QTemporaryDir dir;
};

// A hex dump of every used page and one empty page loads back as the blocks an archive
// download of the same instrument lists.
TEST_F(CliFlash, DumpThenLoadListsTheDownloadedBlocks) {
    const int used = int(sim::flashPagesUsed(sim.archiveBlocks()));
    const FlashRun d =
        run({"flash", "dump", "--pages", QString::number(used + 1), "--hex", "--dir", dir.path()});
    ASSERT_EQ(d.code, 0) << d.err.toStdString();
    const QStringList lines = d.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << d.out.toStdString();
    ASSERT_TRUE(lines[0].startsWith("file: " + dir.path() + "/")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(".txt"));
    EXPECT_EQ(lines[1], QString("pages: %1").arg(used + 1));

    const FlashRun load = run({"flash", "load", lines[0].mid(6)}, false);
    ASSERT_EQ(load.code, 0) << load.err.toStdString();
    EXPECT_TRUE(load.out.endsWith(QString("pages: %1\nblocks: %2\nended at an empty page: yes\n")
                                      .arg(used)
                                      .arg(load.out.count("samples\n"))))
        << load.out.toStdString();

    const FlashRun a = run({"archive", "download", "--mode", "full", "--dir", dir.filePath("a")});
    ASSERT_EQ(a.code, 0) << a.err.toStdString();
    const FlashRun info = run({"archive", "info", a.out.section('\n', 0, 0).mid(6)}, false);
    const QString blocks = info.out.section("instrument:", 0, 0);
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_TRUE(load.out.startsWith(blocks)) << load.out.toStdString() << blocks.toStdString();
}

TEST_F(CliFlash, BadUsageAndMissingFiles) {
    const struct {
        QStringList args;
        bool withPort;
        int code;
    } cases[] = {
        {{"flash", "dump", "--pages", "abc", "--dir", dir.path()}, true, 2},
        {{"flash", "dump", "--pages", "4097", "--dir", dir.path()}, true, 2},
        {{"flash", "dump", "--pages", "3"}, true, 2},
        {{"flash", "dump", "--dir", dir.path()}, true, 2},
        {{"flash", "erase"}, true, 2},
        {{"flash", "load", dir.filePath("none.txt")}, false, 2},
        {{"flash", "load", dir.path()}, false, 2},
        {{"flash", "dump", "--pages", "3", "--dir", "/proc/no-such-folder"}, true, 2},
    };
    for (const auto& c : cases) {
        const FlashRun r = run(c.args, c.withPort);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("file:")) << c.args.join(' ').toStdString();
    }
    sim::FaultPlan silent;
    silent.silentFrom = 4; // identification answered, then nothing
    sim.setFaults(silent);
    const FlashRun r = run({"flash", "dump", "--pages", "2", "--dir", dir.path()});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
}

// A dump of the whole memory on a line that went silent ends after three unanswered pages
// (twelve requests at the short time-out) with an instrument error, not after hours.
TEST_F(CliFlash, DeadLineEndsTheDumpWithAnError) {
    sim::FaultPlan silent;
    silent.silentFrom = 4; // the connection answered, then nothing
    sim.setFaults(silent);
    const FlashRun r = run({"flash", "dump", "--pages", "4096", "--dir", dir.path()});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("no reply to 3 pages in a row")) << r.err.toStdString();
    // At most the first page answered, then three silent ones.
    int pageRequests = 0;
    for (const auto& frame : sim.requestsReceived())
        pageRequests += frame[1] == 0x41 && frame[2] == 15;
    EXPECT_LE(pageRequests, 4 * 4);
    EXPECT_GE(pageRequests, 3 * 4);
}

// SIGINT stops a dump after its current wait; the file keeps the pages read.
TEST_F(CliFlash, SignalStopsADumpCleanly) {
    sim::FaultPlan late;
    late.delayMs = 50;
    sim.setFaults(late);
    QProcess p;
    p.start(QStringLiteral(TARS45_CLI_EXE),
            simLine(sim, 8000) +
                QStringList{"flash", "dump", "--pages", "4096", "--dir", dir.path()});
    ASSERT_TRUE(p.waitForStarted(5000));
    for (int i = 0; i < 2000 && sim.requestCount() < 12; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(sim.requestCount(), 12) << p.readAllStandardError().toStdString();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardError().toStdString();
    QDirIterator files(dir.path(), {"*.txt"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(files.hasNext());
    EXPECT_GT(QFileInfo(files.next()).size(), 0);
}

} // namespace
