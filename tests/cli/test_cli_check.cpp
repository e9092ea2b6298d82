// tars45-cli archive setpoints, archive chart --setpoints and archive check on small archive
// files built frame by frame, with configuration files beside them.
#include "CliTestHelpers.h"
#include "Frames.h"
#include "Setpoints.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using namespace frames;

// Builds count samples rising by 200 from first; ramp(30) gives 20000, 20200 … 25800. The sum is
// an int and the cast wraps it modulo 65536 if first + 200 * (count − 1) passes 65535.
std::vector<uint16_t> ramp(int count, uint16_t first = 20000) {
    std::vector<uint16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(static_cast<uint16_t>(first + 200 * i));
    return values;
}

// Sensor 11 (°C) from 2020-01-01 00:00:00 every 10 s; conventional "кПа" next.
Header celsius(int minute = 0) {
    Header h;
    h.period = 10;
    h.start.minute = minute;
    return h;
}
// Starts from celsius so the period and start date match; only the unit code and maximum differ.
// Callers pass minute 5, so the block starts at 00:05:00, ten seconds after the last sample of a
// 30-sample °C block at 00:04:50.
Header kpa(int minute) {
    Header h = celsius(minute);
    h.unitCode = 0x80 | 2;
    h.maximum = 50;
    return h;
}

// Copies the frame bytes into a QByteArray of the same length for QFile writes and comparisons.
QByteArray bytesOf(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// ПУ1 on relay 1 (50.0 ± 1.5 °C) and the regulator (60.0, dead band 0.5), or in the
// conventional mode ПУ2 (25.0 ± 2.5 кПа); sensor 22 (Ом) matches no block of the archive.
enum class Config { Measured, Conventional, Ohm };

// Starts from the built-in factory image and overwrites only the fields the setpoint tests read.
// Setpoint values are in tenths: 500 and 15 give 50.0 ± 1.5, and 600 and 5 give 60.0 and 0.5.
QByteArray configBytes(Config kind) {
    ParamImage image = builtInFactoryImage();
    image.setI32(Field::VersionBuild, 1 << 24 | 81 << 16 | 2);
    image.setU8(Field::SelMd, kind == Config::Ohm ? 22 : 11);
    // Clears all 5 × 6 relay assignments, whatever the factory image holds, so only relay(1, 1)
    // or, in conventional mode, relay(2, 2) carries a setpoint line.
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 6; ++c)
            image.setU8(Field::relay(r, c), 0);
    image.setI16(Field::sCh1, 500);
    image.setI16(Field::gCh1, 15);
    image.setU8(Field::relay(1, 1), 1);
    // With sPou at 1 the regulator prints its Рег line; the conventional branch sets it to 0, and
    // that case expects the ПУ2 line alone.
    image.setU8(Field::sPou, 1);
    image.setI16(Field::sPus, 600);
    image.setI16(Field::sPsn, 5);
    if (kind == Config::Conventional) {
        image.setU8(Field::sRng, 2);
        image.setU8(Field::UniN, 2);
        image.setU8(Field::sPou, 0);
        image.setU8(Field::relay(1, 1), 0);
        image.setU8(Field::relay(2, 2), 2);
        // 250 and 25 are the 25.0 and 2.5 кПа that the conventional setpoints case expects.
        image.setI16(Field::ConvSetpoints + 2, 250);
        image.setI16(Field::ConvSetpoints + 12, 25);
    }
    // Copies exactly ImageSize bytes, the length a configuration file must have; short.cfg keeps
    // only 1000 of them.
    return QByteArray(reinterpret_cast<const char*>(image.data()), ImageSize);
}

// Each test gets a fresh temporary folder holding a two-block archive and four configurations.
// a.cfg is the one found beside a.BIN; the others are named with --config.
class CliCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A °C block, then a кПа block on time.
        write("a.BIN", bytesOf(concat(join(blockFrames(celsius(), ramp(30))),
                                      join(blockFrames(kpa(5), ramp(20))))));
        write("a.cfg", configBytes(Config::Measured));
        write("conventional.cfg", configBytes(Config::Conventional));
        write("ohm.cfg", configBytes(Config::Ohm));
        // The first 1000 bytes of a valid configuration, which the setpoints command must refuse
        // as the wrong size.
        write("short.cfg", configBytes(Config::Measured).left(1000));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // An ASSERT here returns only from this helper, not from the test, but it still marks the test
    // failed.
    void write(const char* name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Gives an empty array when the file cannot be opened, so a chart that was never written
    // compares as empty.
    QByteArray content(const char* name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // QTemporaryDir removes the folder and its files when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(CliCheck, SetpointsPrintsTheLinesTheChartDraws) {
    write("b.BIN", content("a.BIN")); // no configuration beside it
    const struct {
        const char* name;
        QStringList args;
        int code;
        QString out;
        QString errorHas;
    } cases[] = {
        {"the configuration beside",
         {path("a.BIN")},
         0,
         "ПУ1\t50.0\t°C\t1.5\nРег\t60.0\t°C\t0.5\n",
         ""},
        {"a configuration named",
         {path("b.BIN"), "--config", path("conventional.cfg")},
         0,
         "ПУ2\t25.0\tкПа\t2.5\n",
         ""},
        {"no block of the setpoints' unit",
         {path("a.BIN"), "--config", path("ohm.cfg")},
         0,
         "",
         ""},
        {"none beside", {path("b.BIN")}, 2, "", "no configuration beside"},
        {"a configuration of the wrong size",
         {path("a.BIN"), "--config", path("short.cfg")},
         2,
         "",
         "holds 1000 bytes"},
        {"a folder as the configuration",
         {path("a.BIN"), "--config", dir.path()},
         2,
         "",
         "не обычный файл"},
        {"no archive", {path("none.BIN")}, 2, "", "cannot open"},
        {"no file named", {"--config", path("a.cfg")}, 2, "", "Usage"},
    };
    // Exit code 0 means the listing succeeded, even when it is empty, as with ohm.cfg. Code 2
    // means the archive, the configuration or the arguments could not be used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = runCli(QStringList{"archive", "setpoints"} + c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        // An empty errorHas leaves stderr unchecked.
        if (!c.errorHas.isEmpty()) {
            EXPECT_TRUE(r.err.contains(c.errorHas)) << r.err.toStdString();
        }
    }
}

// Compares the PNG bytes. Equal files show that the setpoints added nothing, and that the same
// arguments draw the same bytes.
TEST_F(CliCheck, ChartDrawsSetpointsOnlyWhenAskedAndOnlyOnTheirUnit) {
    const auto chart = [&](const char* out, const QStringList& extra) {
        const CliRun r =
            runCli(QStringList{"archive", "chart", path("a.BIN"), "--out", path(out)} + extra);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return content(out);
    };
    const QByteArray plain = chart("plain.png", {});
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_NE(chart("setpoints.png", {"--setpoints"}), plain);
    EXPECT_NE(chart("conventional.png", {"--setpoints", "--config", path("conventional.cfg")}),
              plain);
    // ohm.cfg's setpoints are in Ом and no block is, so the chart must equal the plain one.
    EXPECT_EQ(chart("ohm.png", {"--setpoints", "--config", path("ohm.cfg")}), plain);

    write("b.BIN", content("a.BIN"));
    // Both runs are refused: --setpoints with no configuration beside b.BIN, and --config without
    // --setpoints.
    for (const QStringList& bad : {
             QStringList{"archive", "chart", path("b.BIN"), "--out", path("x.png"), "--setpoints"},
             QStringList{"archive", "chart", path("a.BIN"), "--out", path("x.png"), "--config",
                         path("a.cfg")},
         }) {
        EXPECT_EQ(runCli(bad).code, 2) << bad.join(' ').toStdString();
        // All refused runs target the same x.png, so this check after each one shows no run wrote
        // it.
        EXPECT_FALSE(QFile::exists(path("x.png")));
    }
}

TEST_F(CliCheck, CheckListsFindingsAndSaysSoInItsStatus) {
    // Thirty samples every 10 s from 00:00:00 end at 00:04:50.
    const Bytes a = join(blockFrames(celsius(), ramp(30))); // last sample 00:04:50
    Header late = celsius(10);
    late.start.second = 30;
    Header back = celsius(2);
    // The layout is a, two stray bytes, a again, the late block and then the back block. The
    // second a duplicates block 1 as block 2. The late block opens 5:40 after 00:04:50 and ends at
    // 00:10:50. The back block starts at 00:02:00, 8:50 before that end.
    const Bytes troubled =
        concat(concat(concat(concat(a, {0x55, 0x66}), a), join(blockFrames(late, ramp(3)))),
               join(blockFrames(back, ramp(3))));
    write("troubled.BIN", bytesOf(troubled));
    // A repeated filler byte holds no frame, so check must exit 2 rather than list findings.
    write("random.BIN", QByteArray(3000, char(0x5A)));
    // The stray bytes begin right after the first copy of a, so the damaged offset equals
    // a.size().
    const QString offset = QString::number(a.size());
    const struct {
        const char* name;
        QString file;
        int code;
        QString out;
    } cases[] = {
        {"nothing to say", path("a.BIN"), 0, ""},
        {"every kind", path("troubled.BIN"), 1,
         "duplicate\t2\t1\n"
         "gap\t2020-01-01 00:04:50\t2020-01-01 00:10:30\t00:05:40\n"
         "clock-back\t2020-01-01 00:02:00\t00:08:50\n"
         "damaged\t" +
             offset + "\tbytes outside archive frames; 2 bytes skipped\n"},
        {"no archive in it", path("random.BIN"), 2, ""},
        {"no file", path("none.BIN"), 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = runCli({"archive", "check", c.file});
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
    }
    // With no file or with two files, the command is refused with code 2.
    EXPECT_EQ(runCli({"archive", "check"}).code, 2);
    EXPECT_EQ(runCli({"archive", "check", path("a.BIN"), path("a.BIN")}).code, 2);
}

} // namespace

// Each sample above a setpoint adds its 10 s period. With markers 0–29, samples 6 to 29 are 24
// samples, so 00:04:00. Markers 7–29 give 23 samples and 00:03:50. Marker 29 alone gives 00:00:10.
TEST_F(CliCheck, MarkerStatisticsGiveTheTimeAboveEachSetpointDrawnBetweenThem) {
    // °C samples 48.28, 48.62 ... 58.28 every 10 s: the sixth is ПУ1's 50.00 and not above it,
    // the seventh the first above;
    // the regulator's 60.0 is never passed. The кПа block after it carries no °C setpoint.
    write("c.BIN", bytesOf(concat(join(blockFrames(celsius(), ramp(30, 30000))),
                                  join(blockFrames(kpa(5), ramp(20))))));
    write("c.cfg", configBytes(Config::Measured));
    write("d.BIN", content("c.BIN"));
    const struct {
        const char* name;
        QStringList args;
        int code;
        QStringList above; // the lines after "samples"
    } cases[] = {
        {"the °C block",
         {"c.BIN", "--m1", "0", "--m2", "29"},
         0,
         {"above\tПУ1\t00:04:00", "above\tРег\t00:00:00"}},
        {"markers swapped",
         {"c.BIN", "--m1", "29", "--m2", "5"},
         0,
         {"above\tПУ1\t00:04:00", "above\tРег\t00:00:00"}},
        {"from the eighth",
         {"c.BIN", "--m1", "7", "--m2", "29"},
         0,
         {"above\tПУ1\t00:03:50", "above\tРег\t00:00:00"}},
        {"the last sample alone",
         {"c.BIN", "--m1", "29", "--m2", "29"},
         0,
         {"above\tПУ1\t00:00:10", "above\tРег\t00:00:00"}},
        {"a block of another unit", {"c.BIN", "--m1", "30", "--m2", "49"}, 0, {}},
        {"across units: nothing counted",
         {"c.BIN", "--m1", "0", "--m2", "49"},
         0,
         {"above\tПУ1\t ", "above\tРег\t "}},
        {"a configuration named",
         {"d.BIN", "--m1", "0", "--m2", "29", "--config", "c.cfg"},
         0,
         {"above\tПУ1\t00:04:00", "above\tРег\t00:00:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args{"archive", "markers"};
        for (const QString& a : c.args)
            args << (a.contains(QLatin1Char('.')) ? dir.filePath(a) : a);
        args << "--stats"
             << "--setpoints";
        const CliRun r = runCli(args);
        ASSERT_EQ(r.code, c.code) << r.err.toStdString();
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Only the lines after the first "samples" line are compared, so the setpoint lines must
        // come last. An empty list means no setpoint line at all, as for the кПа block.
        const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^samples\t.*")));
        ASSERT_GE(at, 0) << r.out.toStdString();
        EXPECT_EQ(lines.mid(at + 1), c.above) << r.out.toStdString();
    }
    // The setpoints need the statistics and a configuration.
    const struct {
        const char* name;
        QStringList args;
    } refused[] = {
        {"without --stats", {"markers", path("c.BIN"), "--m1", "0", "--m2", "1", "--setpoints"}},
        {"none beside",
         {"markers", path("d.BIN"), "--m1", "0", "--m2", "1", "--stats", "--setpoints"}},
        {"--config alone",
         {"markers", path("c.BIN"), "--m1", "0", "--m2", "1", "--stats", "--config",
          path("c.cfg")}},
    };
    // Each refusal must exit 2 before printing anything to stdout.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const CliRun r = runCli(QStringList{"archive"} + c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}
