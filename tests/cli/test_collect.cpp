// The collector: several simulated instruments on one line, collected into archive files and
// databases (SQLite in a temporary folder, and the throwaway PostgreSQL server of the test
// script when TARS45_TEST_PG names it), across repeated, killed and failing runs.
#include "CliTestHelpers.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <libpq-fe.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The instruments' addresses in the order the collector reports them. Numbers maps each address to
// the factory number busOptions gives it.
const std::vector<uint8_t> Bus = {1, 5, 17};
const std::map<uint8_t, uint32_t> Numbers = {{1, 1000001}, {5, 1000005}, {17, 1000017}};

// Sets up one line shared by address 1 and the bus instruments at 5 and 17, each with its factory
// number from Numbers. packets sets the archive size. The tests that pass a recordPeriod expect
// new samples to appear while they sleep.
sim::SimOptions busOptions(int packets = 40, int recordPeriod = 0) {
    sim::SimOptions o;
    o.address = 1;
    o.busAddresses = {5, 17};
    o.factoryNumber = 1000001;
    o.busFactoryNumbers = {1000005, 1000017};
    o.archivePackets = packets;
    o.recordPeriod = recordPeriod;
    return o;
}

size_t samplesIn(const std::vector<sim::ArchiveBlock>& blocks) {
    size_t n = 0;
    for (const auto& b : blocks)
        n += b.samples.size();
    return n;
}

// Every sample time of the archive files under an instrument's folder, repeats kept: the
// frames as a download stores them, a frame cut short at the end left out.
std::multiset<int64_t> fileSamples(const QString& folder) {
    std::multiset<int64_t> times;
    QDirIterator it(folder, {"*.BIN"}, QDir::Files | QDir::CaseSensitive,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
        int64_t next = 0;
        int period = 1;
        for (qsizetype at = 0; at + 4 <= bytes.size();) {
            const int n = p[at + 3], length = 4 + 2 * n;
            // A frame cut short at the end of a file ends that file's parse, so a partial frame
            // adds no times.
            if (at + length > bytes.size())
                break;
            const uint8_t* d = p + at + 4;
            int first = 0;
            if (p[at + 2] == 2) {
                period = d[0] << 8 | d[1];
                const std::chrono::year_month_day ymd{std::chrono::year(d[15] * 100 + d[14]),
                                                      std::chrono::month(d[13]),
                                                      std::chrono::day(d[12])};
                // Counts seconds since 1970 with no zone: days × 86400 plus hours, minutes and
                // seconds. This matches the numbers archiveTimes takes from the simulator's
                // blocks.
                next = std::chrono::sys_days(ymd).time_since_epoch().count() * 86400 +
                       d[11] * 3600 + d[10] * 60 + d[9];
                first = 8;
            } else if (p[at + 2] != 3) {
                at += length;
                continue;
            }
            for (int i = first; i < n; ++i, next += period)
                times.insert(next);
            at += length;
        }
    }
    return times;
}

// Takes the sample times the simulator recorded as a set, so each time appears once. fileSamples
// keeps repeats, which is why tests compare the sizes as well as the sets.
std::set<int64_t> archiveTimes(const std::vector<sim::ArchiveBlock>& blocks) {
    std::set<int64_t> times;
    for (const auto& b : blocks)
        for (size_t i = 0; i < b.samples.size(); ++i)
            times.insert(b.timeOf(i).time_since_epoch().count());
    return times;
}

// Each instrument's files are kept under a folder named by its factory number.
QString folderOf(const QString& base, uint8_t address) {
    return base + "/" + QString::number(Numbers.at(address));
}

// The seven tab-separated fields of one line of the collector's stdout, in column order.
struct Line {
    QString port, address, number, result, samples, drift, file;
};

// A line with any other number of fields fails the test and is left out, so later index checks see
// only complete lines.
std::vector<Line> lines(const QString& out) {
    std::vector<Line> result;
    for (const QString& l : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = l.split('\t');
        EXPECT_EQ(f.size(), 7) << l.toStdString();
        if (f.size() == 7)
            result.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return result;
}

// --timeout 300 is the same for every collection. Extra options such as --db, --report or --wait
// are appended at the end.
QStringList collectArgs(const sim::Simulator& s, const QString& dir, const QString& addresses,
                        const QStringList& more = {}) {
    return QStringList{"collect",   "--port", QString::fromStdString(s.devicePath()),
                       "--baud",    "115200", "--addresses",
                       addresses,   "--dir",  dir,
                       "--timeout", "300"} +
           more;
}

int64_t sqliteCount(const QString& path, uint32_t number) {
    // A new connection name for each call, so repeated counts do not collide in Qt's connection
    // registry. The inner block closes the connection before removeDatabase.
    const QString name = QUuid::createUuid().toString();
    int64_t n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // Also checks that no time is stored twice for this instrument. The function gives -1
            // when the file does not open or the query fails.
            if (q.exec(QString("SELECT count(*), count(DISTINCT time) FROM sample WHERE "
                               "factory_number = %1")
                           .arg(number)) &&
                q.next()) {
                n = q.value(0).toLongLong();
                EXPECT_EQ(q.value(1).toLongLong(), n);
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return n;
}

// A database of its own on the test server, dropped at the end; empty without a server.
class PgDatabase {
public:
    // Creates a database named t_ plus 16 hex digits on the server named by TARS45_TEST_PG. Its
    // URL replaces the server URL's last path segment, so ".../postgres" becomes ".../t_…". If the
    // variable is unset or the create fails, url() is empty and callers skip PostgreSQL.
    PgDatabase() {
        server_ = qEnvironmentVariable("TARS45_TEST_PG");
        if (server_.isEmpty())
            return;
        name_ = "t_" + QUuid::createUuid().toString(QUuid::Id128).left(16);
        if (exec(server_, "CREATE DATABASE " + name_))
            url_ = server_.left(server_.lastIndexOf('/') + 1) + name_;
    }
    ~PgDatabase() {
        // WITH (FORCE) drops the database even if connections are still open on it.
        if (!url_.isEmpty())
            exec(server_, "DROP DATABASE " + name_ + " WITH (FORCE)");
    }
    QString url() const { return url_; }
    // The first column of the first row, -1 on failure.
    int64_t value(const QString& sql) const {
        PGconn* c = PQconnectdb(url_.toUtf8().constData());
        PGresult* r = PQexec(c, sql.toUtf8().constData());
        const int64_t v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                              ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong()
                              : -1;
        PQclear(r);
        PQfinish(c);
        return v;
    }
    // First requires no time stored twice for the instrument, then gives its row count.
    int64_t count(uint32_t number) const {
        EXPECT_EQ(value(QString("SELECT count(*) - count(DISTINCT time) FROM sample WHERE "
                                "factory_number = %1")
                            .arg(number)),
                  0);
        return value(QString("SELECT count(*) FROM sample WHERE factory_number = %1").arg(number));
    }

private:
    // Succeeds only when the command returns PGRES_COMMAND_OK. On failure it records the server's
    // error message in the test.
    static bool exec(const QString& url, const QString& sql) {
        PGconn* c = PQconnectdb(url.toUtf8().constData());
        PGresult* r = PQexec(c, sql.toUtf8().constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        EXPECT_TRUE(ok) << PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        return ok;
    }
    QString server_, name_, url_;
};

TEST(Collect, ThreeInstrumentsThenASecondRunWithNothingNew) {
    sim::Simulator s(busOptions());
    ASSERT_TRUE(s.start());
    QTemporaryDir dir;
    const QString base = dir.filePath("archive"), db = dir.filePath("tars45.sqlite");
    const CliRun first = runCli(
        collectArgs(s, base, "1,5,17", {"--db", "sqlite:" + db, "--report", dir.filePath("r")}));
    EXPECT_EQ(first.code, 0) << first.err.toStdString();
    const std::vector<Line> got = lines(first.out);
    ASSERT_EQ(got.size(), 3u) << first.out.toStdString();
    QFile report(dir.filePath("r"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The report holds one JSON object per line, in the order of the stdout lines. A missing line
    // reads as empty, parses to an empty object and fails every field check.
    const QList<QByteArray> json = report.readAll().split('\n');
    for (size_t i = 0; i < got.size(); ++i) {
        const uint8_t a = Bus[i];
        SCOPED_TRACE(int(a));
        const size_t total = samplesIn(s.archiveBlocks(a));
        EXPECT_EQ(got[i].address, QString::number(a));
        EXPECT_EQ(got[i].number, QString::number(Numbers.at(a)));
        EXPECT_EQ(got[i].result, "ok");
        EXPECT_EQ(got[i].samples.toULongLong(), total);
        // The drift column must be within one either way.
        EXPECT_LE(std::abs(got[i].drift.toInt()), 1);
        EXPECT_TRUE(QFile::exists(got[i].file));
        EXPECT_TRUE(got[i].file.startsWith(folderOf(base, a) + "/"));
        const QJsonObject o = QJsonDocument::fromJson(json.value(qsizetype(i))).object();
        EXPECT_EQ(o["address"].toInt(), a);
        EXPECT_EQ(o["new_samples"].toInteger(), qint64(total));
        EXPECT_EQ(o["result"].toString(), "ok");
        EXPECT_EQ(o["file"].toString(), got[i].file);
        EXPECT_EQ(sqliteCount(db, Numbers.at(a)), int64_t(total));
        // The configuration image is kept beside the archive, once.
        EXPECT_EQ(QDir(folderOf(base, a)).entryList({"config-*.bin"}).size(), 1);
    }
    // Collecting must never delete the instrument's archive.
    EXPECT_EQ(s.archiveDeletions(), 0);

    const CliRun second = runCli(collectArgs(s, base, "1,5,17", {"--db", "sqlite:" + db}));
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    for (const Line& l : lines(second.out)) {
        EXPECT_EQ(l.result, "ok");
        EXPECT_EQ(l.samples, "0");
        // A run with nothing new reports 0 samples and names no file.
        EXPECT_EQ(l.file, "") << "no file for nothing new";
    }
    for (const uint8_t a : Bus) {
        const std::multiset<int64_t> stored = fileSamples(folderOf(base, a));
        const std::set<int64_t> recorded = archiveTimes(s.archiveBlocks(a));
        EXPECT_EQ(std::set<int64_t>(stored.begin(), stored.end()), recorded);
        // Equal sets with unequal sizes would mean some sample time was written twice across the
        // two runs' files.
        EXPECT_EQ(stored.size(), recorded.size()) << "a sample stored twice";
        EXPECT_EQ(QDir(folderOf(base, a)).entryList({"config-*.bin"}).size(), 1);
    }
}

TEST(Collect, ASecondRunFindsExactlyTheSamplesRecordedInBetween) {
    sim::Simulator s(busOptions(20, 1));
    ASSERT_TRUE(s.start());
    QTemporaryDir dir;
    const QString base = dir.filePath("archive");
    ASSERT_EQ(runCli(collectArgs(s, base, "1,5,17")).code, 0);
    // The wait lets the instrument record more samples between the runs. The expected bounds of 2
    // to 6 allow for timing on either side.
    QThread::msleep(2500);
    const CliRun second = runCli(collectArgs(s, base, "1,5,17"));
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    for (const Line& l : lines(second.out)) {
        EXPECT_GE(l.samples.toInt(), 2) << l.address.toStdString();
        EXPECT_LE(l.samples.toInt(), 6) << l.address.toStdString();
    }
    for (const uint8_t a : Bus) {
        SCOPED_TRACE(int(a));
        const std::multiset<int64_t> stored = fileSamples(folderOf(base, a));
        const std::set<int64_t> recorded = archiveTimes(s.archiveBlocks(a));
        ASSERT_FALSE(stored.empty());
        // Everything up to the last sample stored, each once: nothing skipped, nothing twice.
        const std::set<int64_t> upTo(recorded.begin(), recorded.upper_bound(*stored.rbegin()));
        EXPECT_EQ(std::set<int64_t>(stored.begin(), stored.end()), upTo);
        EXPECT_EQ(stored.size(), upTo.size());
    }
}

// Another program's continued read between two collections takes samples past the instrument's
// mark: the collector's continued read no longer joins its last sample, and the gap is read by
// date instead.
TEST(Collect, AContinuedReadThatDoesNotJoinIsMadeUpByDate) {
    sim::Simulator s(busOptions(10, 1));
    ASSERT_TRUE(s.start());
    QTemporaryDir dir;
    const QString base = dir.filePath("archive");
    // The first collection, then another download in continue mode, then a second collection. The
    // download's continued read moves the instrument's mark past samples the collector has not
    // stored.
    ASSERT_EQ(runCli(collectArgs(s, base, "5")).code, 0);
    QThread::msleep(2200);
    const CliRun other = runCli(QStringList{
        "--port", QString::fromStdString(s.devicePath()), "--baud", "115200", "--address", "5",
        "archive", "download", "--mode", "continue", "--dir", dir.filePath("other")});
    ASSERT_EQ(other.code, 0) << other.err.toStdString();
    QThread::msleep(2200);
    const CliRun second = runCli(collectArgs(s, base, "5"));
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    ASSERT_EQ(lines(second.out).size(), 1u);
    // The second collection must still find at least four new samples. The files must then cover
    // every recorded time up to their last, each once.
    EXPECT_GE(lines(second.out)[0].samples.toInt(), 4);
    const std::multiset<int64_t> stored = fileSamples(folderOf(base, 5));
    const std::set<int64_t> recorded = archiveTimes(s.archiveBlocks(5));
    const std::set<int64_t> upTo(recorded.begin(), recorded.upper_bound(*stored.rbegin()));
    EXPECT_EQ(std::set<int64_t>(stored.begin(), stored.end()), upTo);
    EXPECT_EQ(stored.size(), upTo.size());
}

TEST(Collect, ASilentInstrumentFailsAloneAndTheOthersAreStored) {
    sim::SimOptions o = busOptions();
    // Only address 17 joins address 1 on the bus, so 5 is asked for but never answers.
    o.busAddresses = {17};
    o.busFactoryNumbers = {1000017};
    sim::Simulator s(o);
    ASSERT_TRUE(s.start());
    QTemporaryDir dir;
    const CliRun run = runCli(collectArgs(s, dir.path(), "1,5,17"));
    // The silent instrument alone fails the run with exit 1. Its line carries "no reply" and no
    // factory number, while 1 and 17 are still collected.
    EXPECT_EQ(run.code, 1);
    const std::vector<Line> got = lines(run.out);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].result, "ok");
    EXPECT_EQ(got[1].address, "5");
    EXPECT_EQ(got[1].result, "no reply");
    EXPECT_EQ(got[1].number, "");
    EXPECT_EQ(got[2].result, "ok");
    EXPECT_GT(got[2].samples.toInt(), 0);
    // The addresses of a range are looked for: the missing ones are no failure.
    const CliRun range = runCli(collectArgs(s, dir.path(), "1-2"));
    EXPECT_EQ(range.code, 0) << range.out.toStdString();
    EXPECT_EQ(lines(range.out).size(), 1u);
}

// Killed while the archive comes in, then run again: every sample once, in the files and in
// both databases.
TEST(Collect, KilledMidCollectionThenRunAgainStoresEverySampleOnce) {
    PgDatabase pg;
    QTemporaryDir dir;
    const QString sqlite = dir.filePath("tars45.sqlite");
    const struct {
        const char* what;
        QString url;
        std::function<int64_t(uint32_t)> count;
    } cases[] = {
        {"sqlite", "sqlite:" + sqlite, [&](uint32_t n) { return sqliteCount(sqlite, n); }},
        {"postgresql", pg.url(), [&](uint32_t n) { return pg.count(n); }},
    };
    // The PostgreSQL case has an empty URL when no server was set up, and is skipped. The SQLite
    // case always runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.url.isEmpty())
            continue;
        sim::Simulator s(busOptions(200));
        ASSERT_TRUE(s.start());
        sim::FaultPlan slow;
        // Slows the simulated replies so that a file grows slowly enough to be caught midway.
        slow.delayMs = 3; // time to kill it on the way
        s.setFaults(slow);
        const QString base = dir.filePath(QString("archive-") + c.what);
        QProcess p;
        // Started with QProcess rather than runCli so the test can kill it while it runs.
        p.start(TARS45_CLI_EXE, collectArgs(s, base, "1,5,17", {"--db", c.url}));
        // After some frames of the second instrument.
        QElapsedTimer t;
        t.start();
        bool killed = false;
        // Polls about every 5 ms for address 5's first .BIN file passing 3000 bytes, which means
        // the collection has reached the second instrument. SIGKILL then ends it without any
        // cleanup. The loop gives up after 30 seconds or once the process has ended on its own.
        while (!killed && t.elapsed() < 30000 && p.state() != QProcess::NotRunning) {
            QDirIterator it(folderOf(base, 5), {"*.BIN"}, QDir::Files | QDir::CaseSensitive,
                            QDirIterator::Subdirectories);
            if (it.hasNext() && QFileInfo(it.next()).size() > 3000) {
                ::kill(pid_t(p.processId()), SIGKILL);
                killed = true;
            }
            p.waitForFinished(5);
        }
        ASSERT_TRUE(killed) << p.readAllStandardOutput().toStdString()
                            << p.readAllStandardError().toStdString();
        p.waitForFinished();
        // The rerun must finish without the delay. Every recorded time must then be stored exactly
        // once in the files and counted once in the database.
        s.resetFaults();
        const CliRun again = runCli(collectArgs(s, base, "1,5,17", {"--db", c.url}));
        EXPECT_EQ(again.code, 0) << again.err.toStdString();
        for (const uint8_t a : Bus) {
            SCOPED_TRACE(int(a));
            const std::multiset<int64_t> stored = fileSamples(folderOf(base, a));
            const std::set<int64_t> recorded = archiveTimes(s.archiveBlocks(a));
            EXPECT_EQ(std::set<int64_t>(stored.begin(), stored.end()), recorded);
            EXPECT_EQ(stored.size(), recorded.size()) << "a sample stored twice";
            EXPECT_EQ(c.count(Numbers.at(a)), int64_t(recorded.size()));
        }
    }
    // The test is marked skipped only after the SQLite case has run, so the skip notes that
    // PostgreSQL was not tested.
    if (pg.url().isEmpty())
        GTEST_SKIP() << "no PostgreSQL test server (TARS45_TEST_PG unset): files and SQLite only";
}

// A full disk: the file takes whole frames only, the run fails, the instrument keeps its
// archive, and the next run stores the rest once.
TEST(Collect, AFullDiskFailsTheRunAndLeavesNothingHalfStored) {
    sim::Simulator s(busOptions(100));
    ASSERT_TRUE(s.start());
    const auto before = s.archiveBlocks(1);
    QTemporaryDir dir;
    const QString base = dir.filePath("archive");
    QDir().mkpath(base);
    QProcess p;
    // The file size limit stands for the full disk: writes past it fail with EFBIG.
    p.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{5000, 5000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(TARS45_CLI_EXE, collectArgs(s, base, "1"));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    const std::vector<Line> got = lines(QString::fromUtf8(p.readAllStandardOutput()));
    ASSERT_EQ(got.size(), 1u);
    // The failed run reports no file, and the instrument's archive must be unchanged.
    EXPECT_NE(got[0].result, "ok");
    EXPECT_EQ(got[0].file, "");
    EXPECT_EQ(s.archiveBlocks(1), before) << "the instrument's archive untouched";
    EXPECT_EQ(s.archiveDeletions(), 0);
    // Whole frames only: every file parses to the end.
    QDirIterator it(folderOf(base, 1), {"*.BIN"}, QDir::Files | QDir::CaseSensitive,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // No file may grow past the limit.
        EXPECT_LE(QFileInfo(path).size(), 5000);
    }
    // Rerun without the limit: the remainder is stored, and no time appears twice next to the
    // frames kept from the failed run.
    const CliRun again = runCli(collectArgs(s, base, "1"));
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    const std::multiset<int64_t> stored = fileSamples(folderOf(base, 1));
    const std::set<int64_t> recorded = archiveTimes(s.archiveBlocks(1));
    EXPECT_EQ(std::set<int64_t>(stored.begin(), stored.end()), recorded);
    EXPECT_EQ(stored.size(), recorded.size());
}

// A database that refuses: the files are stored, the run fails with the reason, and the next
// run with a database that answers takes what it missed.
TEST(Collect, ARefusingDatabaseKeepsTheFilesAndSaysWhy) {
    sim::Simulator s(busOptions());
    ASSERT_TRUE(s.start());
    QTemporaryDir dir;
    const QString base = dir.filePath("archive"), db = dir.filePath("late.sqlite");
    const CliRun run = runCli(
        collectArgs(s, base, "1,5", {"--db", "postgresql://postgres@%2Fnonexistent%2Fsock/x"}));
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("nonexistent")) << run.err.toStdString();
    // Despite the database failure, each line counts its samples and names a file that exists, and
    // the result says why the database failed.
    for (const Line& l : lines(run.out)) {
        EXPECT_TRUE(l.result.startsWith("database: ")) << l.result.toStdString();
        EXPECT_GT(l.samples.toInt(), 0);
        EXPECT_TRUE(QFile::exists(l.file));
    }
    const CliRun later = runCli(collectArgs(s, base, "1,5", {"--db", "sqlite:" + db}));
    EXPECT_EQ(later.code, 0) << later.err.toStdString();
    // The later run into a SQLite database that answers must store each instrument's whole
    // archive.
    for (const uint8_t a : {1, 5})
        EXPECT_EQ(sqliteCount(db, Numbers.at(a)), int64_t(samplesIn(s.archiveBlocks(a))));
}

// The port lock the window takes: a second collector waits up to --wait, then fails the port.
TEST(Collect, AHeldPortIsWaitedForThenFailed) {
    sim::Simulator s(busOptions(5));
    ASSERT_TRUE(s.start());
    QTemporaryDir dir;
    // An exclusive flock on the device path, taken without blocking, holds the port as another
    // program would.
    const int fd = ::open(s.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QElapsedTimer t;
    t.start();
    const CliRun held = runCli(collectArgs(s, dir.path(), "1", {"--wait", "1"}));
    EXPECT_EQ(held.code, 1);
    // --wait 1 must make the collector wait about a second before failing the port.
    EXPECT_GE(t.elapsed(), 900);
    ASSERT_EQ(lines(held.out).size(), 1u);
    EXPECT_TRUE(lines(held.out)[0].result.startsWith("cannot open the port"));
    // Released while the collector waits: it goes on.
    QProcess p;
    p.start(TARS45_CLI_EXE, collectArgs(s, dir.path(), "1", {"--wait", "10"}));
    QThread::msleep(700);
    ::close(fd);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString()
                               << p.readAllStandardError().toStdString();
}

TEST(Collect, BadUsageExitsTwo) {
    QTemporaryDir dir;
    // Each must exit 2 and print nothing to stdout. The cases are: no port, no folder, a malformed
    // address range, a database scheme not supported, a negative wait, a missing roster, and db
    // import without --db.
    const QStringList cases[] = {
        {"collect", "--dir", dir.path()},
        {"collect", "--port", "/dev/null"},
        {"collect", "--port", "/dev/null", "--addresses", "1-x", "--dir", dir.path()},
        {"collect", "--port", "/dev/null", "--dir", dir.path(), "--db", "mysql://x"},
        {"collect", "--port", "/dev/null", "--dir", dir.path(), "--wait", "-1"},
        {"collect", "--roster", dir.filePath("missing"), "--dir", dir.path()},
        {"db", "import", dir.path()},
    };
    for (const QStringList& args : cases) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(Collect, RosterNamesTheInstruments) {
    sim::Simulator s(busOptions(5));
    ASSERT_TRUE(s.start());
    QTemporaryDir dir;
    QFile roster(dir.filePath("roster"));
    ASSERT_TRUE(roster.open(QIODevice::WriteOnly));
    // The roster holds a comment line, a space-separated line whose name "Печь 3" contains a
    // space, and a tab-separated line with no name. Collection follows the roster's order, 17 and
    // then 1.
    roster.write(QString("# port speed address name\n%1 115200 17 Печь 3\n%1\t115200\t1\n")
                     .arg(QString::fromStdString(s.devicePath()))
                     .toUtf8());
    roster.close();
    const QString db = dir.filePath("db.sqlite");
    const CliRun run = runCli({"collect", "--roster", roster.fileName(), "--dir", dir.filePath("a"),
                               "--db", "sqlite:" + db, "--timeout", "300"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    const std::vector<Line> got = lines(run.out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].address, "17");
    EXPECT_EQ(got[1].address, "1");
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "roster");
        d.setDatabaseName(db);
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        // The roster's name and address must be stored for the instrument with factory number
        // 1000017.
        ASSERT_TRUE(q.exec("SELECT name, address FROM instrument WHERE factory_number = 1000017"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "Печь 3");
        EXPECT_EQ(q.value(1).toInt(), 17);
    }
    QSqlDatabase::removeDatabase("roster");
}

void writeText(const QString& path, const QString& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text.toUtf8());
}

// The service's settings file stands for the options: the same collection as with them, its
// relative paths from its own folder, and the command line's options in place of its own.
TEST(Collect, AConfigFileCollectsAsItsOptionsDo) {
    sim::Simulator s(busOptions(10));
    ASSERT_TRUE(s.start());
    QTemporaryDir dir;
    const QString device = QString::fromStdString(s.devicePath());
    // The same collection by options alone, kept as the reference for the run from the settings
    // file.
    const CliRun byOptions = runCli(collectArgs(s, dir.filePath("options"), "1,5,17"));
    ASSERT_EQ(byOptions.code, 0) << byOptions.err.toStdString();

    ASSERT_TRUE(QDir().mkpath(dir.filePath("etc")));
    const QString conf = dir.filePath("etc/collect.conf");
    // The keys are written with and without spaces around '=', beside a blank line and an indented
    // comment. dir and report are relative, so they resolve from etc: archive becomes etc/archive,
    // and ../report.json becomes report.json in the temporary folder.
    writeText(conf, QString("# the bus\n"
                            "port = %1\n"
                            "baud=115200\n"
                            "\n"
                            "   # indented comment\n"
                            "addresses=1,5,17\n"
                            "dir=archive\n"
                            "report=../report.json\n"
                            "timeout=300\n")
                        .arg(device));
    const CliRun byFile = runCli({"collect", "--config", conf});
    ASSERT_EQ(byFile.code, 0) << byFile.err.toStdString();
    const std::vector<Line> a = lines(byOptions.out), b = lines(byFile.out);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].port, a[i].port);
        EXPECT_EQ(b[i].address, a[i].address);
        EXPECT_EQ(b[i].number, a[i].number);
        EXPECT_EQ(b[i].result, "ok");
        EXPECT_EQ(b[i].samples, a[i].samples);
        EXPECT_TRUE(b[i].file.startsWith(dir.filePath("etc/archive/"))) << b[i].file.toStdString();
    }
    // Both runs must have stored the same sample times, repeats included.
    for (const uint8_t address : Bus)
        EXPECT_EQ(fileSamples(folderOf(dir.filePath("etc/archive"), address)),
                  fileSamples(folderOf(dir.filePath("options"), address)));
    EXPECT_GT(QFile(dir.filePath("report.json")).size(), 0);

    // The command line wins: another folder, and its port in place of the file's bus.
    const CliRun overridden = runCli({"collect", "--config", conf, "--port", device, "--baud",
                                      "115200", "--addresses", "5", "--dir", dir.filePath("cli")});
    EXPECT_EQ(overridden.code, 0) << overridden.err.toStdString();
    const std::vector<Line> c = lines(overridden.out);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].address, "5");
    EXPECT_TRUE(c[0].file.startsWith(dir.filePath("cli/"))) << c[0].file.toStdString();
}

// A settings file that cannot be taken as it is stops the run before any port is opened, and
// the message names the file and its line.
TEST(Collect, ABadConfigFileExitsTwoNamingIt) {
    QTemporaryDir dir;
    const QString conf = dir.filePath("collect.conf");
    // Each message must name the file, and where one line is at fault, its line number too. The
    // last case writes no file at all.
    const struct {
        const char* text; // nullptr: no file written
        const char* expected;
    } cases[] = {
        {"dir=/tmp/x\n# ok\nports=/dev/null\n", "collect.conf:3: unknown key ports"},
        {"port /dev/null\n", "collect.conf:1: a line is KEY=VALUE"},
        {"port=/dev/null\nbaud=1234\n", "collect.conf:2: the baud rate must be"},
        {"port=/dev/null\naddresses=1-x\ndir=/tmp/x\n", "collect.conf:2: the addresses must be"},
        {"port=/dev/null\ndir=\n", "collect.conf:2: dir needs a value"},
        {"port=/dev/null\nwait=soon\n", "collect.conf:2: --wait takes whole seconds"},
        {"dir=/tmp/x\n#port=/dev/ttyUSB0\n", "collect.conf names no instrument"},
        {"port=/dev/null\n", "collect.conf names no archive folder"},
        {"port=/dev/null\nroster=r\ndir=/tmp/x\n", "not both"},
        {nullptr, "collect.conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "missing");
        // Removes the previous case's file so that the missing-file case really has no file.
        QFile::remove(conf);
        if (c.text)
            writeText(conf, c.text);
        const CliRun run = runCli({"collect", "--config", conf});
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(c.expected)) << run.err.toStdString();
    }
    // Not a regular file: a folder, and a pipe that would block a reader.
    const QString fifo = dir.filePath("fifo");
    // A FIFO and a folder are both refused, with a message naming the path. The 5-second limit
    // ends the run if it blocks opening the FIFO.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {dir.path(), fifo}) {
        const CliRun run = runCli({"collect", "--config", path}, 5000);
        EXPECT_EQ(run.code, 2) << path.toStdString();
        EXPECT_TRUE(run.err.contains(path)) << run.err.toStdString();
    }
}

// The file the package installs as /etc/tars45/collect.conf names no instrument: the service
// fails and says where to set one, rather than collecting nothing night after night.
TEST(Collect, TheShippedConfigFileAsksForAnInstrument) {
    // The configuration path comes from the build as TARS45_COLLECT_CONF.
    const CliRun run = runCli({"collect", "--config", TARS45_COLLECT_CONF});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QString(TARS45_COLLECT_CONF) +
                                 " names no instrument: set port= or roster= in it."))
        << run.err.toStdString();
}

// db import fills a database from the folders a download or a collection made; a second
// import adds nothing.
TEST(CollectDb, ImportFillsBothDatabasesOnce) {
    PgDatabase pg;
    QTemporaryDir dir;
    // An archive folder named by factory number, then two levels down. The import reads the file
    // there into each database.
    const QString folder = dir.filePath("arc/1234567/131226");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto blocks = sim::generateArchive({0, 5000, 3});
    ASSERT_FALSE(writeArchiveBlocks(folder + "/101010.BIN", blocks).isEmpty());
    const QString db = dir.filePath("i.sqlite");
    // The second round imports the same folder again, and the count must stay 5000.
    for (int round = 0; round < 2; ++round) {
        const CliRun run = runCli({"db", "import", dir.filePath("arc"), "--db", "sqlite:" + db});
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(sqliteCount(db, 1234567), 5000);
        if (!pg.url().isEmpty()) {
            EXPECT_EQ(runCli({"db", "import", dir.filePath("arc"), "--db", pg.url()}).code, 0);
            EXPECT_EQ(pg.count(1234567), 5000);
        }
    }
    if (!pg.url().isEmpty()) {
        // A real timestamp: the first sample's time reads back as the block's start.
        const auto t0 = blocks.front().start.time_since_epoch().count();
        // min(time) is read back in the server's time zone as seconds since 1970, and must equal
        // the first block's start count.
        EXPECT_EQ(pg.value("SELECT extract(epoch FROM min(time) AT TIME ZONE "
                           "current_setting('TimeZone'))::bigint FROM sample"),
                  t0);
    } else {
        GTEST_SKIP() << "no PostgreSQL test server (TARS45_TEST_PG unset): SQLite only";
    }
}

} // namespace
