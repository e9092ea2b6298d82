// The command-line tool against the simulated instrument: output, files and exit codes.
#include "CliTestHelpers.h"
#include "DeviceModel.h"
#include "Setpoints.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class Cli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.start()); }
    CliRun run(const QStringList& args, bool withPort = true) {
        return runCli(withPort ? simLine(sim) + args : args, 20000);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // A copy of configuration file `from` with an unlisted byte of each of the six blocks a
    // configuration write sends changed, so that every block goes.
    void editEveryBlock(const char* from, const char* to) {
        QFile in(path(from));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray image = in.readAll();
        for (int offset : {11, 60, 174, 176, 220, 708})
            image[offset] = char(image[offset] ^ 1);
        QFile out(path(to));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(image), image.size());
    }

    sim::Simulator sim;
    QTemporaryDir dir;
};

TEST_F(Cli, Identify) {
    const CliRun r = run({"identify"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "version: v.01.91.0145\ngeneration: 5\nfour-channel: no\n");
}

TEST_F(Cli, ConfigurationRoundTrip) {
    ASSERT_EQ(run({"config", "read", "--out", path("a.bin")}).code, 0);
    QFile file(path("a.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray image = file.readAll();
    ASSERT_EQ(image.size(), 1024);
    file.close();

    image[200] = char(0x5A); // a setpoint byte, inside the written ranges
    QFile edited(path("b.bin"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(image);
    edited.close();
    const int commits = sim.commitCount();
    const CliRun w = run({"config", "write", path("b.bin")});
    EXPECT_EQ(w.code, 0) << w.err.toStdString();
    EXPECT_EQ(sim.commitCount(), commits + 1);
    EXPECT_EQ(sim.committedImage()[200], 0x5A);
}

// The instrument refusing the commit leaves it answering; the write is still no success.
TEST_F(Cli, RefusedConfigurationWriteEndsWithAnErrorStatus) {
    ASSERT_EQ(run({"config", "read", "--out", path("a.bin")}).code, 0);
    sim::FaultPlan refuse;
    refuse.exceptionRegister = 58; // the commit
    refuse.exceptionCode = 4;
    sim.setFaults(refuse);
    const int commits = sim.commitCount();
    const CliRun w = run({"config", "write", path("a.bin")});
    EXPECT_EQ(w.code, 1);
    EXPECT_FALSE(w.err.isEmpty());
    EXPECT_EQ(sim.commitCount(), commits);
}

// A running archive is stopped for the write and started again once the commit is taken,
// as the window does it; nothing else is written.
TEST_F(Cli, ConfigurationWriteStopsARunningArchiveAndStartsItAgain) {
    ASSERT_EQ(run({"config", "read", "--out", path("a.bin")}).code, 0);
    editEveryBlock("a.bin", "e.bin");
    sim.setRegister(60, 1);
    sim.clearHistory();
    const CliRun w = run({"config", "write", path("e.bin")});
    EXPECT_EQ(w.code, 0) << w.err.toStdString();
    QStringList writes;
    for (const auto& f : sim.requestsReceived()) {
        if (f[1] == 6)
            writes << QStringLiteral("%1=%2").arg(f[2] << 8 | f[3]).arg(f[4] << 8 | f[5]);
        else if (f[1] == 16)
            writes << QStringLiteral("block");
    }
    EXPECT_EQ(writes, (QStringList{"60=0", "block", "block", "block", "block", "block", "block",
                                   "58=1", "60=1"}));
    EXPECT_EQ(sim.registerValue(60), 1);
}

// SIGINT or SIGTERM during a configuration write: the block under way is finished, no commit
// follows a part of the blocks, the archive that was running runs again, and the status and a
// line on standard error say what happened. A signal during the read before it sends nothing.
TEST_F(Cli, SignalDuringAConfigurationWriteEndsItConsistently) {
    ASSERT_EQ(run({"config", "read", "--out", path("a.bin")}).code, 0);
    editEveryBlock("a.bin", "e.bin");
    const struct {
        int signal;
        int code;
        int blocksSeen; // the signal comes once this many blocks arrived; 0: during the read
    } cases[] = {{SIGINT, 130, 1}, {SIGTERM, 143, 1}, {SIGTERM, 143, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.signal << " after " << c.blocksSeen << " blocks");
        sim.setFaults({});
        sim.setRegister(60, 1);
        sim.clearHistory();
        const int commits = sim.commitCount();
        sim::FaultPlan late;
        late.delayMs = 100;
        sim.setFaults(late);
        const auto blocks = [this] {
            int n = 0;
            for (const auto& f : sim.requestsReceived())
                n += f[1] == 16;
            return n;
        };
        QProcess p;
        p.setWorkingDirectory(dir.path()); // where the journal of the stopped write goes
        p.start(QStringLiteral(TARS45_CLI_EXE),
                simLine(sim, 2000) + QStringList{"config", "write", path("e.bin")});
        ASSERT_TRUE(p.waitForStarted(5000));
        // The identification, then the reads of the image.
        for (int i = 0;
             i < 2000 && (c.blocksSeen ? blocks() < c.blocksSeen : sim.requestCount() < 3); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(pid_t(p.processId()), c.signal);
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.code) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("stopped by signal %1").arg(c.signal)))
            << err.toStdString();
        EXPECT_TRUE(err.contains("configuration not written")) << err.toStdString();
        EXPECT_EQ(sim.commitCount(), commits);
        EXPECT_EQ(sim.registerValue(60), 1) << "the archive was left stopped";
        QStringList writes;
        for (const auto& f : sim.requestsReceived()) {
            if (f[1] == 6)
                writes << QStringLiteral("%1=%2").arg(f[2] << 8 | f[3]).arg(f[4] << 8 | f[5]);
        }
        if (c.blocksSeen) {
            EXPECT_EQ(writes, (QStringList{"60=0", "60=1"}));
            EXPECT_LT(blocks(), 6);
            EXPECT_TRUE(err.contains("archive running again")) << err.toStdString();
        } else {
            EXPECT_EQ(writes, QStringList{});
            EXPECT_EQ(blocks(), 0);
        }
    }
}

TEST_F(Cli, ConfigDumpPrintsSixtyFourRecordsOfSixteenBytes) {
    QByteArray image(1024, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i & 0xFF);
    image[200] = char(0x5A);
    QFile file(path("known.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(image), 1024);
    file.close();

    const CliRun d = run({"config", "dump", path("known.bin")}, false);
    EXPECT_EQ(d.code, 0) << d.err.toStdString();
    ASSERT_EQ(d.out.size(), 64 * 52 + 1);
    EXPECT_TRUE(d.out.endsWith('\n'));
    const struct {
        int record;
        const char* text;
    } records[] = {
        {0, "   0 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
        {1, "  10 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f"},
        {12, "  c0 c0 c1 c2 c3 c4 c5 c6 c7 5a c9 ca cb cc cd ce cf"},
        {16, " 100 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
        {63, " 3f0 f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff"},
    };
    for (const auto& r : records)
        EXPECT_EQ(d.out.mid(52 * r.record, 52), QString::fromLatin1(r.text)) << r.record;
}

// A thermocouple "HA" (°C) over 0..100.0 with two decimals; the instrument's time stands five
// seconds into the minute-long sine, where the value is 100 × (0.5 + 0.45 × sin 30°) = 72.5.
TEST_F(Cli, ValueIsRegisterFiftySevenInTheConfiguredPrecisionAndUnit) {
    sim::ImageBytes image = sim.image();
    image[0] = 11; // sensor type
    image[6] = 0;  // range mode: the sensor's own unit
    image[12] = 2; // decimals
    image[32] = 0; // range low 0
    image[33] = 0;
    image[36] = 0xE8; // range high 1000 tenths
    image[37] = 0x03;
    sim.setImage(image);
    const auto fiveSeconds = std::chrono::system_clock::time_point(std::chrono::seconds(5));
    int32_t register57 = 0;
    sim.withDevice([&](sim::DeviceModel& d) {
        d.setTimeSource([fiveSeconds] { return fiveSeconds; });
        register57 = d.measuredValue();
    });
    EXPECT_EQ(register57, 72500);
    // 72500 = 0x00011B34, high word first.
    EXPECT_EQ(run({"register", "read", "57"}).out, "1\n");
    EXPECT_EQ(run({"register", "read", "58"}).out, "6964\n");
    const CliRun r = run({"value"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString::fromUtf8(" 72.50  °C\n"));
}

TEST_F(Cli, ExitCodes) {
    const struct {
        QStringList args;
        bool withPort;
        int code;
    } cases[] = {
        {{"frobnicate"}, true, 2},
        {{}, true, 2},
        {{"--baud", "12345", "identify"}, false, 2},
        {{"config", "dump", "/nonexistent.bin"}, false, 2},
        {{"clock", "set", "yesterday"}, true, 2},
        {{"--port", "/nonexistent/tty", "identify"}, false, 1},
        {{"--address", "9", "identify"}, true, 1}, // nobody answers there
        {{"register", "read", "300"}, true, 1},    // an exception reply
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args, c.withPort);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        if (c.code != 0) {
            EXPECT_FALSE(r.err.isEmpty()) << c.args.join(' ').toStdString();
        }
    }
}

// What a command prints is its result: standard output that cannot be written is a failure.
TEST_F(Cli, AStandardOutputThatCannotBeWrittenIsAFailure) {
    const CliRun d = run({"archive", "download", "--mode", "full", "--dir", dir.path()});
    ASSERT_EQ(d.code, 0) << d.err.toStdString();
    const QString bin = d.out.section('\n', 0, 0).mid(6);
    const CliRun p = run({"programs", "read", "--out", path("P.bin")});
    ASSERT_EQ(p.code, 0) << p.err.toStdString();
    const CliRun f = run({"flash", "dump", "--pages", "2", "--hex", "--dir", path("flash")});
    ASSERT_EQ(f.code, 0) << f.err.toStdString();
    const QString dump = f.out.section('\n', 0, 0).mid(6);

    const struct {
        QStringList args;
        bool withPort;
    } cases[] = {
        {{"archive", "info", bin}, false},
        {{"programs", "list", path("P.bin")}, false},
        {{"flash", "load", dump}, false},
        {{"identify"}, true},
        {{"clock", "read"}, true},
        {{"register", "read", "60"}, true},
        {{"flash", "dump", "--pages", "1", "--dir", path("flash2")}, true},
        {{"archive", "download", "--mode", "full", "--dir", path("a2")}, true},
        {{"programs", "read", "--out", path("P2.bin")}, true},
        {{"--help"}, false},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const CliRun r = runCli(c.withPort ? simLine(sim) + c.args : c.args, 20000, "/dev/full");
        EXPECT_EQ(r.code, 2) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("standard output")) << what << "\n" << r.err.toStdString();
    }
}

// A pipe given as an input has no end and would block the reader: every file input is refused
// before it is read.
TEST_F(Cli, APipeGivenAsAnInputIsRefused) {
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString bin = writeSimArchive(path("a.BIN"), 500);
    ASSERT_FALSE(bin.isEmpty());

    const struct {
        QStringList args;
        bool withPort;
    } cases[] = {
        {{"config", "dump", fifo}, false},
        {{"config", "write", fifo}, true},
        {{"archive", "print", bin, "--pdf", path("p.pdf"), "--layout", fifo}, false},
        {{"archive", "info", fifo}, false},
        {{"archive", "export", fifo, "--out", path("e.txt")}, false},
        {{"archive", "chart", fifo, "--out", path("c.png")}, false},
        {{"programs", "list", fifo}, false},
        {{"programs", "write", fifo}, true},
        {{"flash", "load", fifo}, false},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const CliRun r = runCli(c.withPort ? simLine(sim) + c.args : c.args, 5000);
        EXPECT_EQ(r.code, 2) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(fifo)) << what << "\n" << r.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path("p.pdf")));
}

TEST_F(Cli, ClockArchiveAndRegisters) {
    EXPECT_EQ(run({"clock", "set", "2017-12-15 14:37:30"}).code, 0);
    const CliRun clock = run({"clock", "read"});
    EXPECT_TRUE(clock.out.startsWith("2017-12-15 14:37:")) << clock.out.toStdString();
    EXPECT_EQ(run({"archive", "start"}).code, 0);
    EXPECT_EQ(sim.registerValue(60), 1);
    EXPECT_EQ(run({"register", "read", "60"}).out, "1\n");
    EXPECT_EQ(run({"archive", "stop"}).code, 0);
    EXPECT_EQ(sim.registerValue(60), 0);
    EXPECT_EQ(run({"register", "write", "100", "1234.9"}).code, 0);
    EXPECT_EQ(sim.registerValue(100), 1234);
}

// A download reads the configuration before the archive and leaves it beside the file, where
// the setpoint commands find it (without one they refuse); one that cannot be read is a warning on
// standard error, and the archive is downloaded and the status is the download's all the same.
TEST_F(Cli, ArchiveDownloadSavesTheConfigurationBesideTheFile) {
    const sim::ImageBytes image = sim.image();
    const QByteArray simImage(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
    {
        QFile given(path("given.cfg"));
        ASSERT_TRUE(given.open(QIODevice::WriteOnly));
        ASSERT_EQ(given.write(simImage), simImage.size());
    }
    const struct {
        const char* name;
        bool readRefused;
    } cases[] = {{"read", false}, {"refused", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::FaultPlan plan;
        if (c.readRefused) {
            plan.exceptionNth = 3; // after identification and the factory number
            plan.exceptionCode = 4;
        }
        sim.setFaults(plan);
        const CliRun d = run({"archive", "download", "--mode", "full", "--dir", path(c.name)});
        ASSERT_EQ(d.code, 0) << d.err.toStdString();
        ASSERT_TRUE(d.out.startsWith("file: ")) << d.out.toStdString();
        const QString bin = d.out.section('\n', 0, 0).mid(6);
        EXPECT_GT(QFileInfo(bin).size(), 0);
        const QString cfg = ConfigPathBeside(bin);
        EXPECT_EQ(d.err.contains("the configuration was not saved beside the archive"),
                  c.readRefused)
            << d.err.toStdString();
        if (c.readRefused) {
            EXPECT_FALSE(QFileInfo::exists(cfg));
            EXPECT_EQ(run({"archive", "setpoints", bin}, false).code, 2);
            continue;
        }
        QFile saved(cfg);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), simImage);
        const CliRun beside = run({"archive", "setpoints", bin}, false);
        const CliRun given =
            run({"archive", "setpoints", bin, "--config", path("given.cfg")}, false);
        EXPECT_EQ(beside.code, 0) << beside.err.toStdString();
        EXPECT_EQ(beside.out, given.out);
    }
}

TEST_F(Cli, ArchiveDownloadInfoAndExport) {
    const CliRun d = run({"archive", "download", "--mode", "full", "--dir", dir.path()});
    ASSERT_EQ(d.code, 0) << d.err.toStdString();
    const QStringList lines = d.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    ASSERT_TRUE(lines[0].startsWith("file: " + dir.path() + "/1234567/"));
    EXPECT_EQ(lines[1], QString("packets: %1").arg(sim.archivePacketCount()));
    const QString bin = lines[0].mid(6);

    const CliRun info = run({"archive", "info", bin}, false);
    EXPECT_EQ(info.code, 0);
    EXPECT_TRUE(info.out.endsWith("instrument: 1234567\nerrors: 0\n")) << info.out.toStdString();

    ASSERT_EQ(run({"archive", "export", bin, "--out", path("a.txt")}, false).code, 0);
    ASSERT_EQ(run({"archive", "export", bin, "--out", path("a.txt")}, false).code, 0);
    QFile text(path("a.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray bytes = text.readAll();
    EXPECT_EQ(bytes.count(QByteArray("\xC4\xE0\xF2\xE0 \xF1\xEE\xF5\xF0")), 2); // "Дата сохр" twice

    // Marker readouts: M1 on the first sample reads the first block's start.
    const CliRun m = run({"archive", "markers", bin, "--m1", "0", "--m2", "1"}, false);
    ASSERT_EQ(m.code, 0) << m.err.toStdString();
    const QStringList rows = m.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 5) << m.out.toStdString();
    const QStringList first = info.out.section('\n', 0, 0).split(' ');
    const QStringList ymd = first[0].split('-');
    const QStringList m1 = rows[0].split('\t');
    ASSERT_EQ(m1.size(), 5);
    EXPECT_EQ(m1[0], "M1");
    EXPECT_EQ(m1[1], ymd[2] + '-' + ymd[1] + '-' + ymd[0]);
    EXPECT_EQ(m1[2], first[1]);
    EXPECT_EQ(m1[3].size(), 6); // "%6.2f"
    EXPECT_TRUE(rows[1].startsWith("M2\t"));
    EXPECT_EQ(rows[2].split('\t').size(), 2);
    EXPECT_TRUE(rows[2].startsWith("dt\t  0:00:"));
    EXPECT_TRUE(rows[3].startsWith("dv\t"));
    EXPECT_EQ(rows[3].split('\t').size(), 3);
    EXPECT_TRUE(rows[4].startsWith("rate\t"));
    EXPECT_TRUE(rows[4].endsWith(QString::fromUtf8("/час")));

    for (const QStringList& bad :
         {QStringList{"archive", "markers", bin, "--m1", "0"},
          QStringList{"archive", "markers", bin, "--m1", "0", "--m2", "99999999"},
          QStringList{"archive", "markers", bin, "--m1", "x", "--m2", "1"},
          QStringList{"archive", "markers", path("none.BIN"), "--m1", "0", "--m2", "1"}})
        EXPECT_EQ(run(bad, false).code, 2) << bad.join(' ').toStdString();
}

// `archive markers --stats`: after the five readout lines, the extremes with where they occur
// (the first of equal ones), the mean and the count, values without the readout's padding;
// blanks like "dv" when the samples between the markers differ in sensor or unit.
TEST(CliMarkerStats, PrintsTheStatisticsBetweenTheMarkers) {
    using namespace std::chrono;
    const auto at = [](int hour) { return sys_days(2026y / 12 / 6) + hours(hour); };
    // 50, 0, 100, 0, 100 at 1 s; 50, 75 at 2 s an hour later; then another sensor.
    std::vector<sim::ArchiveBlock> blocks(3);
    blocks[0] = {1, 11, 0, 0, 1000, at(10), {31000, 2000, 60000, 2000, 60000}};
    blocks[1] = {2, 11, 0, 0, 1000, at(11), {31000, 45500}};
    blocks[2] = {1, 3, 0, 0, 1000, at(12), {31000}};
    QTemporaryDir dir;
    const QString bin = writeArchiveBlocks(dir.filePath("a.BIN"), blocks);
    ASSERT_FALSE(bin.isEmpty());

    struct Case {
        const char* m1;
        const char* m2;
        QStringList lines; // %U: the readouts' unit
    };
    const Case cases[] = {
        {"6",
         "0",
         {"min\t0.00\t%U\t06-12-2026\t10:00:01", "max\t100.00\t%U\t06-12-2026\t10:00:02",
          "mean\t53.57\t%U", "samples\t7"}},
        {"3",
         "3",
         {"min\t0.00\t%U\t06-12-2026\t10:00:03", "max\t0.00\t%U\t06-12-2026\t10:00:03",
          "mean\t0.00\t%U", "samples\t1"}},
        {"5",
         "6",
         {"min\t50.00\t%U\t06-12-2026\t11:00:00", "max\t75.00\t%U\t06-12-2026\t11:00:02",
          "mean\t62.50\t%U", "samples\t2"}},
        {"0", "7", {"min\t \t \t \t ", "max\t \t \t \t ", "mean\t \t ", "samples\t8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m1) + " " + c.m2);
        const CliRun r = runCli({"archive", "markers", bin, "--m1", c.m1, "--m2", c.m2, "--stats"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QStringList rows = r.out.split('\n');
        ASSERT_EQ(rows.size(), 10) << r.out.toStdString(); // nine lines and the final new line
        EXPECT_TRUE(rows[0].startsWith("M1\t"));
        EXPECT_TRUE(rows[4].startsWith("rate\t"));
        const QString unit = rows[0].split('\t').value(4);
        EXPECT_FALSE(unit.trimmed().isEmpty());
        QStringList want = c.lines;
        want.replaceInStrings("%U", unit);
        EXPECT_EQ(rows.mid(5, 4), want) << r.out.toStdString();
    }
    // Without the option, the readouts alone.
    const CliRun plain = runCli({"archive", "markers", bin, "--m1", "0", "--m2", "6"});
    EXPECT_EQ(plain.out.count('\n'), 5) << plain.out.toStdString();
}

// The chart of a downloaded archive as a PNG of the asked size; targets that are not regular
// files and bad arguments are refused without writing anything.
TEST_F(Cli, ArchiveChart) {
    const CliRun d = run({"archive", "download", "--mode", "full", "--dir", dir.path()});
    ASSERT_EQ(d.code, 0) << d.err.toStdString();
    const QString bin = d.out.section('\n', 0, 0).mid(6);

    const auto pngSize = [](const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QSize();
        const QByteArray b = f.read(24);
        if (!b.startsWith("\x89PNG\r\n\x1a\n") || b.size() < 24)
            return QSize();
        const auto u32 = [&](int at) {
            return int(uchar(b[at]) << 24 | uchar(b[at + 1]) << 16 | uchar(b[at + 2]) << 8 |
                       uchar(b[at + 3]));
        };
        return QSize(u32(16), u32(20));
    };
    const CliRun whole = run({"archive", "chart", bin, "--out", path("a.png")}, false);
    ASSERT_EQ(whole.code, 0) << whole.err.toStdString();
    EXPECT_EQ(pngSize(path("a.png")), QSize(1200, 500));
    const CliRun part = run({"archive", "chart", bin, "--out", path("a.png"), "--size", "640x300",
                             "--view", "10:500", "--seconds"},
                            false);
    ASSERT_EQ(part.code, 0) << part.err.toStdString();
    EXPECT_EQ(pngSize(path("a.png")), QSize(640, 300)); // replaced

    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    for (const QStringList& bad : {
             QStringList{"archive", "chart", bin, "--out", path("folder")},
             QStringList{"archive", "chart", bin, "--out", "/dev/null"},
             QStringList{"archive", "chart", bin, "--out", path("b.png"), "--size", "12x7"},
             QStringList{"archive", "chart", bin, "--out", path("b.png"), "--view", "9:9"},
             QStringList{"archive", "chart", bin, "--out", path("b.png"), "--view", "0:99999999"},
             QStringList{"archive", "chart", bin},
             QStringList{"archive", "chart", path("none.BIN"), "--out", path("b.png")},
         }) {
        EXPECT_EQ(run(bad, false).code, 2) << bad.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(path("b.png")));
    }
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());
}

// Failures of files and of the archive read are never an exit status of 0, and the reason is
// on standard error.
TEST_F(Cli, FileAndArchiveFailuresEndWithAnErrorStatus) {
    const CliRun d = run({"archive", "download", "--mode", "full", "--dir", dir.path()});
    ASSERT_EQ(d.code, 0) << d.err.toStdString();
    const QString bin = d.out.section('\n', 0, 0).mid(6);

    const QString huge = path("huge.bin"); // sparse: costs no disk
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(100'000'000));
    }
    const QString bigArchive = path("big.BIN");
    {
        QFile f(bigArchive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(4 * 1024 * 1024 + 1000));
    }
    const QString notAFolder = path("plain-file");
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    const struct {
        QStringList args;
        bool withPort;
        int code;
        QString errorHas;
    } cases[] = {
        {{"config", "read", "--out", "/dev/full"}, true, 2, "/dev/full"},
        {{"config", "read", "--out", dir.path()}, true, 2, dir.path()},
        {{"archive", "export", bin, "--out", "/dev/full"}, false, 2, "/dev/full"},
        {{"archive", "info", "/dev/zero"}, false, 2, "/dev/zero"},
        {{"archive", "export", "/dev/zero", "--out", path("z.txt")}, false, 2, "/dev/zero"},
        {{"archive", "info", bigArchive}, false, 2, "1000 bytes were not read"},
        {{"config", "dump", huge}, false, 2, "100000000 bytes"},
        {{"config", "write", huge}, true, 2, "100000000 bytes"},
        {{"archive", "download", "--mode", "interval", "--from", "2020-01-02 00:00:00", "--to",
          "2020-01-01 00:00:00", "--dir", dir.path()},
         true,
         2,
         "Ошибка выбора интервала!!"},
        {{"archive", "download", "--mode", "full", "--dir", notAFolder},
         true,
         2,
         "Error open archive file"},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const CliRun r = run(c.args, c.withPort);
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.errorHas)) << what << "\n" << r.err.toStdString();
        // No path is given for a file that was never written.
        EXPECT_FALSE(r.out.contains("file: ")) << what;
    }
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(QFileInfo::exists(path("z.txt")));
}

// --clear-after-read clears the instrument's archive only when the file was saved; otherwise
// the archive stays (a second download still finds it), and the run says so and fails.
TEST_F(Cli, ClearAfterReadKeepsTheArchiveWhenTheFileIsNotSaved) {
    const QString notAFolder = path("plain-file");
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* mode;
        QString dir;
        int code;
        bool cleared;
    } cases[] = {
        {"full", notAFolder, 2, false},
        {"continue", notAFolder + "/deeper", 2, false},
        {"full", path("saved"), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir.toStdString());
        ASSERT_FALSE(sim.archiveEmpty()); // what a failed run kept is there for the next
        const CliRun r =
            run({"archive", "download", "--mode", c.mode, "--clear-after-read", "--dir", c.dir});
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_EQ(r.err.contains("the archive on the instrument was not cleared"), !c.cleared)
            << r.err.toStdString();
        EXPECT_EQ(sim.archiveEmpty(), c.cleared);
    }
}

// Archive files as the read-back finds them. Every command that reads one refuses a file
// without a block (and leaves its target alone), says how many bytes it skipped in a damaged
// one without changing its exit status, and counts the same blocks as the others.
class CliArchiveInput : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    static QByteArray content(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void write(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The command-line words of each archive command for `in`, writing into `out`.
    static QList<QPair<QString, QStringList>> commands(const QString& in, const QString& out) {
        return {{"info", {"archive", "info", in}},
                {"export", {"archive", "export", in, "--out", out}},
                {"chart", {"archive", "chart", in, "--out", out}},
                {"csv", {"archive", "csv", in, "--out", out}},
                {"print", {"archive", "print", in, "--pdf", out}},
                {"markers", {"archive", "markers", in, "--m1", "0", "--m2", "1"}}};
    }
    // Blocks `archive info` lists.
    static int infoBlocks(const QString& out) {
        return int(out.count(QStringLiteral(" samples\n")));
    }

    QTemporaryDir dir;
};

TEST_F(CliArchiveInput, NoBlockIsRefusedSkippedBytesAreSaidAndBlocksAgree) {
    const QString valid = writeSimArchive(path("valid.BIN"), 3000);
    ASSERT_FALSE(valid.isEmpty());
    const QByteArray good = content(valid);
    // The first frame's sub-type damaged: its block's frames have no opener and are skipped up
    // to the next block's opener.
    QByteArray damaged = good;
    damaged[2] = char(9);
    int nextOpener = 0;
    for (int at = 0, frame = 0; at + 4 <= good.size(); at += 4 + 2 * uchar(good[at + 3]), ++frame)
        if (frame > 0 && good[at + 2] == 2) {
            nextOpener = at;
            break;
        }
    ASSERT_GT(nextOpener, 0);
    write(path("damaged.BIN"), damaged);
    QByteArray random(5000, 0);
    uint32_t x = 12345;
    for (char& b : random) {
        x = x * 1103515245u + 12345u;
        b = char(x >> 24);
    }
    write(path("random.BIN"), random);

    const struct {
        const char* name;
        QString file;
        int code;
        QString errorHas; // empty: standard error stays empty
    } files[] = {
        {"random bytes", path("random.BIN"), 2, "holds no archive block"},
        {"damaged first header", path("damaged.BIN"), 0,
         QString("%1 bytes outside archive frames were skipped").arg(nextOpener)},
        {"valid", valid, 0, ""},
    };
    for (const auto& f : files) {
        int listed = -1;
        for (const auto& [name, args] : commands(f.file, path("out"))) {
            SCOPED_TRACE(std::string(f.name) + ", archive " + name.toStdString());
            write(path("out"), "kept");
            const CliRun r = runCli(args);
            EXPECT_EQ(r.code, f.code) << r.err.toStdString();
            if (f.errorHas.isEmpty())
                EXPECT_FALSE(r.err.contains("skipped")) << r.err.toStdString();
            else
                EXPECT_TRUE(r.err.contains(f.errorHas)) << r.err.toStdString();
            if (f.code != 0) {
                EXPECT_EQ(content(path("out")), "kept"); // nothing appended, nothing replaced
                EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            }
            if (name == "info")
                listed = infoBlocks(r.out);
            if (name == "csv" && f.code == 0) {
                QStringList blocks;
                for (const QString& row : QString::fromUtf8(content(path("out"))).split('\n'))
                    blocks << row.section(',', -1);
                blocks.removeDuplicates();
                blocks.removeAll(QString());
                EXPECT_EQ(blocks.size() - 1, listed); // the heading's "Блок" aside
            }
        }
    }
}

// A file longer than the 4 MiB the archive buffer holds: every command does its work on what
// fits, says on standard error how many bytes it left out, and ends with 1.
TEST_F(CliArchiveInput, TailPastTheBufferIsSaidAndEveryCommandWorksOnWhatFits) {
    ASSERT_FALSE(writeLongSimArchive(path("big.BIN"), 4 * 1024 * 1024 + 1000).isEmpty());

    for (const auto& [name, args] : commands(path("big.BIN"), path("out"))) {
        SCOPED_TRACE("archive " + name.toStdString());
        QFile::remove(path("out"));
        const CliRun r = runCli(args, 120000);
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("1000 bytes were not read")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("skipped")) << r.err.toStdString();
        if (name == "info")
            EXPECT_GT(infoBlocks(r.out), 0) << r.out.toStdString();
        else if (name == "markers")
            EXPECT_TRUE(r.out.startsWith("M1\t") && r.out.contains("\nrate\t"))
                << r.out.toStdString();
        else
            EXPECT_GT(QFileInfo(path("out")).size(), 1000);
    }
}

TEST(CliScan, ListsExactlyTheInstrumentsOnTheLine) {
    sim::SimOptions o;
    o.address = 1;
    o.busAddresses = {5, 17};
    o.factoryNumber = 101;
    o.busFactoryNumbers = {555, 1717};
    sim::Simulator bus(o);
    ASSERT_TRUE(bus.start());
    const QString port = QString::fromStdString(bus.devicePath());
    const CliRun r = runCli({"scan", "--port", port, "--baud", "115200", "--addresses", "1-20"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QString line = "port=" + port +
                         " baud=115200 address=%1 version=v.01.91.0145 "
                         "generation=5 factory-number=%2\n";
    EXPECT_EQ(r.out, line.arg(1).arg("0000101") + line.arg(5).arg("0000555") +
                         line.arg(17).arg("0001717"));
}

// A line runs at one speed: after the first answer the port's other addresses are tried at that
// speed only, unless --all-speeds asks for every one. --verbose names each try.
TEST(CliScan, TheFirstAnswerFixesTheSpeedUnlessAllSpeedsAreAsked) {
    sim::SimOptions o;
    o.address = 5;
    o.busAddresses = {17, 200};
    o.factoryNumber = 5;
    o.busFactoryNumbers = {1717, 2000200};
    o.lineBaud = 9600;
    sim::Simulator bus(o);
    ASSERT_TRUE(bus.start());
    const QString port = QString::fromStdString(bus.devicePath());
    const QString line = "port=" + port +
                         " baud=9600 address=%1 version=v.01.91.0145 "
                         "generation=5 factory-number=%2\n";
    const QString want =
        line.arg(5).arg("0000005") + line.arg(17).arg("0001717") + line.arg(200).arg("2000200");
    const struct {
        bool allSpeeds;
        int tries;          // address 4 at all seven speeds, 5 up to its answer at the third
        int triesAfterFind; // addresses 17 and 200
    } cases[] = {{false, 7 + 3 + 1 + 1, 2}, {true, 4 * 7, 2 * 7}};
    for (const auto& c : cases) {
        QStringList args{"scan", "--port", port, "--addresses", "4-5,17,200", "--verbose"};
        if (c.allSpeeds)
            args << "--all-speeds";
        const CliRun r = runCli(args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, want) << c.allSpeeds;
        const QStringList tries = r.err.split('\n').filter(QRegularExpression("^try \\d+/"));
        EXPECT_EQ(tries.size(), c.tries) << r.err.toStdString();
        const QStringList after = tries.filter(QRegularExpression(" address=(17|200) "));
        EXPECT_EQ(after.size(), c.triesAfterFind) << r.err.toStdString();
        if (!c.allSpeeds) {
            EXPECT_EQ(after.filter(" baud=9600 ").size(), 2) << r.err.toStdString();
        }
        // The last try's plan is what was done: "try N/N", and nothing is left to wait for.
        ASSERT_FALSE(tries.isEmpty());
        EXPECT_TRUE(tries.last().startsWith(QStringLiteral("try %1/%1 ").arg(c.tries)))
            << tries.last().toStdString();
    }
    EXPECT_TRUE(runCli({"scan", "--help"}).out.contains("--all-speeds"));
}

TEST(CliScan, ExitsOneWhenNothingAnswersAndTwoOnBadUsage) {
    sim::Simulator silent;
    ASSERT_TRUE(silent.start());
    sim::FaultPlan plan;
    plan.silentFrom = 1;
    silent.setFaults(plan);
    const QString port = QString::fromStdString(silent.devicePath());
    const CliRun none = runCli({"scan", "--port", port, "--addresses", "1"});
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.contains("no instrument answered")) << none.err.toStdString();
    EXPECT_EQ(silent.requestCount(), 7); // every speed was tried

    const CliRun gone = runCli({"scan", "--port", "/nonexistent/ttyUSB3", "--addresses", "1"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_TRUE(gone.err.contains(QString::fromUtf8("адаптер отключен"))) << gone.err.toStdString();

    for (const QStringList& bad :
         {QStringList{"scan", "--addresses", "300"}, QStringList{"scan", "--baud", "1200"},
          QStringList{"scan", "--bogus"}, QStringList{"scan", "extra"}})
        EXPECT_EQ(runCli(bad).code, 2) << bad.join(' ').toStdString();
}

// SIGINT and SIGTERM stop a download cleanly: the file keeps what arrived, the port is released
// with its exclusive flag cleared (the simulator still holds the terminal, so a flag left set
// would refuse every later open as busy), and the status tells which signal it was.
TEST_F(Cli, SignalStopsADownloadCleanly) {
    const struct {
        int signal;
        int code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        QTemporaryDir out;
        sim::FaultPlan late;
        late.delayMs = 100;
        sim.setFaults(late);
        QProcess p;
        p.start(QStringLiteral(TARS45_CLI_EXE),
                simLine(sim, 8000) + QStringList{"archive", "download", "--dir", out.path()});
        ASSERT_TRUE(p.waitForStarted(5000));
        // Identification, factory number, the eight configuration reads, the opening request
        // and two packets.
        for (int i = 0; i < 1000 && sim.requestCount() < 13; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(sim.requestCount(), 13)
            << p.readAllStandardError().toStdString() << p.readAllStandardOutput().toStdString();
        ::kill(pid_t(p.processId()), c.signal);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.code) << p.readAllStandardError().toStdString();

        QDirIterator files(out.path(), {"*.BIN"}, QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(files.hasNext());
        EXPECT_GT(QFileInfo(files.next()).size(), 0);
        const int fd = ::open(sim.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        // The instrument's late answer to the abandoned request goes out before the next
        // client opens the line (which purges it).
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

} // namespace

namespace {

// The clock read prints how far the instrument's clock is from this computer's.
TEST(CliClock, ReadPrintsTheDrift) {
    for (const int offset : {0, 3600, -90}) {
        sim::SimOptions options;
        options.clockOffsetS = offset;
        sim::Simulator sim(options);
        ASSERT_TRUE(sim.start());
        const CliRun r = runCli(simLine(sim) + QStringList{"clock", "read"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
        ASSERT_TRUE(lines[1].startsWith("drift_s=")) << r.out.toStdString();
        EXPECT_NEAR(lines[1].mid(8).toInt(), offset, 1) << r.out.toStdString();
    }
}

QStringList journalLines(const QString& base) {
    QFile f(base + "/1234567/journal.csv");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Every kind of write the command line makes leaves its lines in the instrument's journal.
TEST_F(Cli, EveryWriteIsJournalled) {
    ASSERT_EQ(run({"config", "read", "--out", path("a.bin")}).code, 0);
    QFile file(path("a.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray image = file.readAll();
    file.close();
    image[200] = char(0x5A);
    QFile edited(path("b.bin"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(image);
    edited.close();
    QTemporaryDir prog;
    ASSERT_EQ(run({"programs", "read", "--out", prog.filePath("p.bin")}).code, 0);

    const QString base = dir.filePath("base");
    const struct {
        QStringList args;
        QString line; // what the newest line holds after the time and the number
    } cases[] = {
        {{"config", "write", path("b.bin")}, "Запись конфигурации,Уставки / Уставка ПУ 3,"},
        {{"clock", "set", "2017-12-15 14:37:30"}, "Установка часов,Часы,"},
        {{"clock", "sync"}, "Синхронизация часов,Часы,2017-12-15 14:37:"},
        {{"archive", "start"}, "Пуск архива,Архив,остановлен,запущен,ok"},
        {{"archive", "stop"}, "Остановка архива,Архив,запущен,остановлен,ok"},
        {{"programs", "write", prog.filePath("p.bin")}, "Запись программ,Программа "},
    };
    int lines = 1; // the header
    for (const auto& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const CliRun r = run(c.args + QStringList{"--dir", base});
        ASSERT_EQ(r.code, 0) << what << "\n" << r.err.toStdString();
        const QStringList journal = journalLines(base);
        ASSERT_GT(journal.size(), lines) << what;
        lines = int(journal.size());
        EXPECT_TRUE(journal.last().contains(",1234567," + c.line)) << what << "\n"
                                                                   << journal.last().toStdString();
        EXPECT_TRUE(journal.last().endsWith(",ok")) << what;
    }
    EXPECT_EQ(journalLines(base).first(),
              "Дата и время,Заводской номер,Операция,Поле,Старое значение,Новое значение,"
              "Результат");
    EXPECT_TRUE(
        journalLines(base).filter("Установка часов").first().contains(",2017-12-15 14:37:30,ok"));

    // Printed by folder or by number under --dir.
    QFile csv(base + "/1234567/journal.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString whole = QString::fromUtf8(csv.readAll());
    const CliRun byFolder = run({"journal", base + "/1234567"}, false);
    EXPECT_EQ(byFolder.code, 0);
    EXPECT_EQ(byFolder.out, whole);
    const CliRun byNumber = run({"journal", "1234567", "--dir", base}, false);
    EXPECT_EQ(byNumber.code, 0);
    EXPECT_EQ(byNumber.out, whole);
    EXPECT_EQ(run({"journal", "7654321", "--dir", base}, false).code, 2);
}

// A journal that cannot be written is said, and the write is still done.
TEST_F(Cli, AnUnwritableJournalDoesNotStopTheWrite) {
    QFile blocker(dir.filePath("1234567"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
    blocker.close();
    const CliRun r = run({"archive", "start", "--dir", dir.path()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Журнал не записан")) << r.err.toStdString();
    EXPECT_EQ(sim.registerValue(60), 1);
}

// A refused write is journalled with its error.
TEST_F(Cli, ARefusedWriteIsJournalledAsAnError) {
    sim::FaultPlan refuse;
    refuse.exceptionRegister = 40;
    refuse.exceptionCode = 4;
    sim.setFaults(refuse);
    const CliRun r = run({"clock", "set", "2017-12-15 14:37:30", "--dir", dir.path()});
    EXPECT_EQ(r.code, 1);
    const QStringList journal = journalLines(dir.path());
    ASSERT_EQ(journal.size(), 2);
    EXPECT_TRUE(journal[1].endsWith(",Установка часов,Часы,,2017-12-15 14:37:30,ошибка код 4"))
        << journal[1].toStdString();
}

} // namespace
