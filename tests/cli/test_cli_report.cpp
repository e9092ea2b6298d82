// tars45-cli report against the simulated instrument: the PDF read back with pdftotext and
// pdfimages, and the statuses of its failures.
#include "CliTestHelpers.h"
#include "Frames.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using namespace frames;

class CliReport : public ::testing::Test {
protected:
    // Skips the whole fixture when either poppler tool is missing, before the simulator is
    // started.
    void SetUp() override {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty() ||
            QStandardPaths::findExecutable("pdfimages").isEmpty())
            GTEST_SKIP() << "poppler-utils are not installed (scripts/setup.sh installs them)";
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(dir.isValid());
    }
    // Prepends the simulator's port arguments unless withPort is false. It is false for a case
    // that names its own port and for --help, which needs no port.
    CliRun run(const QStringList& args, bool withPort = true) {
        return runCli(withPort ? simLine(sim) + args : args, 30000);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Runs a poppler tool and fails the test on a timeout or a nonzero exit. It returns the tool's
    // stdout.
    static QString tool(const char* program, const QStringList& args) {
        QProcess p;
        p.start(QString::fromLatin1(program), args);
        EXPECT_TRUE(p.waitForFinished(30000)) << program;
        EXPECT_EQ(p.exitCode(), 0) << program;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The report's text with runs of white space made single, so that wrapped lines compare.
    static QString text(const QString& pdf) { return tool("pdftotext", {pdf, "-"}).simplified(); }
    // The instrument's configuration with byte `offset` changed, written to it.
    void writeChangedConfiguration(int offset, char value) {
        // Reads the instrument's configuration image, sets one byte, and writes the result back.
        // The offset must lie inside the image that was read. The write uses --dir base, the
        // folder the report is later given, so its journal entry is there.
        ASSERT_EQ(run({"config", "read", "--out", path("a.bin")}).code, 0);
        QFile file(path("a.bin"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray image = file.readAll();
        image[offset] = value;
        QFile edited(path("b.bin"));
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
        edited.write(image);
        edited.close();
        const CliRun w = run({"config", "write", path("b.bin"), "--dir", path("base")});
        ASSERT_EQ(w.code, 0) << w.err.toStdString();
    }

    sim::Simulator sim;
    QTemporaryDir dir;
};

TEST_F(CliReport, InstrumentConfigurationDifferencesAndJournal) {
    // The report built afterwards must show this edit both among the differences from the factory
    // settings and in the journal.
    writeChangedConfiguration(200, char(0x5A));
    // The clock set also records a journal entry in base, and sets the instrument clock the report
    // prints.
    ASSERT_EQ(run({"clock", "set", "2017-12-15 14:37:30", "--dir", path("base")}).code, 0);

    // Passing the same --dir base lets the report find the journal written by the two commands
    // above.
    const CliRun r = run({"report", "--pdf", path("r.pdf"), "--dir", path("base")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString t = text(path("r.pdf"));
    // Expects the simulator's default identity as the report's header fields, plus the line with
    // the drift from the PC clock.
    for (const char* expected :
         {"Отчёт о приборе Тарс-45", "Заводской номер: 1234567", "Версия: v.01.91.0145",
          "Поколение: 5", "Адрес: 1", "Скорость: 115200 бит/с", "Часы прибора: 15.12.2017",
          "Уход от часов ПК:"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(expected))) << expected << "\n" << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("Журнал пуст")));

    // Every field of config diff appears under the differences with both values.
    const CliRun diff = run({"config", "diff", "factory", "device"});
    // config diff exits 1 when there are differences. Each stdout row is tab-separated: tab,
    // field, factory value, device value.
    ASSERT_EQ(diff.code, 1) << diff.err.toStdString();
    // The differences section runs from its heading to the first "Журнал" after it. Both positions
    // must be found in that order before the section is cut out.
    const qsizetype differences = t.indexOf(QStringLiteral("Отличия от заводских установок"));
    const qsizetype journal = t.indexOf(QStringLiteral("Журнал"), differences);
    ASSERT_GT(differences, 0);
    ASSERT_GT(journal, differences);
    const QString section = t.mid(differences, journal - differences);
    const QStringList rows = diff.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(rows.filter(QStringLiteral("Уставка ПУ 3")).isEmpty()) << diff.out.toStdString();
    for (const QString& row : rows) {
        const QStringList f = row.split('\t');
        ASSERT_EQ(f.size(), 4) << row.toStdString();
        // Each diff row must appear in the report as "tab / field: заводская X, в приборе Y". It
        // is simplified the same way as the PDF text, because a long row may wrap.
        const QString expected =
            QStringLiteral("%1 / %2: заводская %3, в приборе %4").arg(f[0], f[1], f[2], f[3]);
        EXPECT_TRUE(section.contains(expected.simplified())) << expected.toStdString() << "\n"
                                                             << section.toStdString();
    }
    // The configuration by tab: the changed setpoint with the value the instrument holds.
    const QStringList changed = rows.filter(QStringLiteral("Уставка ПУ 3")).first().split('\t');
    // The configuration section spans from its heading to the differences heading. It must carry
    // the changed field's tab heading and the value the instrument now holds.
    const QString configuration =
        t.mid(t.indexOf(QStringLiteral("Конфигурация")), differences - t.indexOf("Конфигурация"));
    EXPECT_TRUE(configuration.contains(QStringLiteral("Вкладка «%1»").arg(changed[0])));
    EXPECT_TRUE(configuration.contains(QStringLiteral("%1: %2").arg(changed[1], changed[3])))
        << configuration.toStdString();

    // The journal's last entries: the write and the clock set, values as written.
    const QString entries = t.mid(journal);
    EXPECT_TRUE(entries.contains(QStringLiteral("Запись конфигурации Уставки / Уставка ПУ 3:")))
        << entries.toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Установка часов Часы:")));
    EXPECT_TRUE(entries.contains(QStringLiteral("→ 2017-12-15 14:37:30 ok")));
    // No archive, no archive pages.
    EXPECT_FALSE(t.contains(QStringLiteral("Проверка архива")));
}

TEST_F(CliReport, ArchiveChartIsVectorAndItsFindingsAndStatisticsAreListed) {
    // Both blocks use a period of 10 and 30 samples rising by 200 from 20000, and the second block
    // starts at minute 10, second 30. The first block's last sample falls at 29 × 10 = 290 s, that
    // is 00:04:50. The gap then runs to 00:10:30 and lasts 00:05:40, as the expected finding
    // reads.
    Header first;
    first.period = 10;
    Header late = first;
    late.start.minute = 10;
    late.start.second = 30;
    std::vector<uint16_t> ramp;
    for (int i = 0; i < 30; ++i)
        ramp.push_back(static_cast<uint16_t>(20000 + 200 * i));
    // Concatenates the frames of both blocks into one byte stream, which is written as gap.BIN.
    const Bytes bytes = concat(join(blockFrames(first, ramp)), join(blockFrames(late, ramp)));
    QFile bin(path("gap.BIN"));
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    bin.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    bin.close();

    const CliRun r =
        run({"report", "--pdf", path("r.pdf"), "--archive", path("gap.BIN"), "--dir", path("b")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString t = text(path("r.pdf"));
    EXPECT_TRUE(t.contains(QStringLiteral("Журнал пуст")));
    // 60 samples in total: 60 / 8 = 7.5 gives marker 7, and 60 × 8 / 10 = 48 gives marker 48.
    // Samples 7 to 48 inclusive are the 42 counted between them.
    for (const QString& expected : {
             QStringLiteral("Архив Файл: ") + path("gap.BIN"),
             QStringLiteral("Проверка архива gap 2020-01-01 00:04:50 2020-01-01 00:10:30 00:05:40"),
             // Markers where the opened chart puts them: 1/8 and 8/10 of 60 samples.
             QStringLiteral("Между маркерами Маркеры: отсчёты 7 и 48"),
             QStringLiteral("Отсчётов: 42"),
         })
        EXPECT_TRUE(t.contains(expected)) << expected.toStdString() << "\n" << t.toStdString();
    // The chart's labels are text too, and nothing of it is a picture.
    EXPECT_TRUE(t.contains(QStringLiteral("01-01-2020"))) << t.toStdString();
    // pdfimages -list prints two header lines and then one line per image. Exactly two lines
    // therefore means the PDF holds no raster image, and the chart is drawn as vector.
    const QStringList images =
        tool("pdfimages", {"-list", path("r.pdf")}).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(images.size(), 2) << images.join('\n').toStdString(); // the header lines only
}

TEST_F(CliReport, FailuresWriteNothingAndSaySo) {
    QFile random(path("random.BIN"));
    ASSERT_TRUE(random.open(QIODevice::WriteOnly));
    // 3000 bytes of one repeated value, which print refuses as containing no archive.
    random.write(QByteArray(3000, char(0x5A)));
    random.close();
    const struct {
        const char* name;
        QStringList args;
        bool withPort;
        int code;
    } cases[] = {
        {"no target", {"report"}, true, 2},
        {"a folder as the target", {"report", "--pdf", dir.path()}, true, 2},
        {"a device as the target", {"report", "--pdf", "/dev/null"}, true, 2},
        {"no archive in the file",
         {"report", "--pdf", path("x.pdf"), "--archive", path("random.BIN")},
         true,
         2},
        {"no such archive",
         {"report", "--pdf", path("x.pdf"), "--archive", path("none.BIN")},
         true,
         2},
        {"an unknown option", {"report", "--pdf", path("x.pdf"), "--frob"}, true, 2},
        {"nobody answers", {"--address", "9", "report", "--pdf", path("x.pdf")}, true, 1},
        {"no such port",
         {"--port", "/nonexistent/tty", "report", "--pdf", path("x.pdf")},
         false,
         1},
    };
    // Every case must explain itself on stderr and leave no x.pdf. Usage and file problems exit 2;
    // an address that does not answer and a port that does not exist exit 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.args, c.withPort);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_FALSE(QFile::exists(path("x.pdf")));
    }
    // --help succeeds without any port.
    EXPECT_EQ(run({"report", "--help"}, false).code, 0);
}

} // namespace
