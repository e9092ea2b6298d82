// tars45-cli archive print and archive csv on an archive downloaded from the simulator: the
// PDF read back with pdftotext, the CSV read back with Python's csv module and compared value
// by value with the text export of the same archive.
#include "CliTestHelpers.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <charconv>

namespace {

using ProcessResult = CliRun;

// Runs an external tool such as pdftotext or python3 with a 60-second limit. A timeout is recorded
// as a test failure, but the call still returns whatever exit code and output the process left,
// decoded as UTF-8, in the same shape the CLI helper returns.
ProcessResult run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

class CliPrint : public ::testing::Test {
protected:
    // Downloads the simulator's whole archive once per test into the temporary folder. The archive
    // file's path is read from the first line of the download's output, and every test of this
    // fixture works on that file.
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(dir.isValid());
        const ProcessResult d = cli(simLine(sim) + QStringList{"archive", "download", "--mode",
                                                               "full", "--dir", dir.path()});
        ASSERT_EQ(d.code, 0) << d.err.toStdString();
        // Drops six characters from the front of the download's first output line and keeps the
        // rest as the path. The next check catches a change to that prefix, because the remainder
        // would then not name an existing file.
        bin = d.out.section('\n', 0, 0).mid(6);
        ASSERT_TRUE(QFile::exists(bin)) << d.out.toStdString();
    }
    // Adds no port arguments, unlike SetUp's download: print, csv, export and info are given only
    // the downloaded file.
    static ProcessResult cli(const QStringList& args) { return runCli(args, 60000); }
    // Names a file in the temporary folder, which is removed together with the fixture.
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    sim::Simulator sim;
    QTemporaryDir dir;
    QString bin;
};

TEST_F(CliPrint, PdfOfTheView) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed (scripts/setup.sh installs them)";
    // The layout file is handed to print with --layout; this test only requires that print accept
    // it and produce the PDF.
    QFile layout(path("layout.txt"));
    ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
    layout.write("30 20 100\n20 160\n");
    layout.close();
    const ProcessResult p = cli({"archive", "print", bin, "--pdf", path("a.pdf"), "--view", "0:50",
                                 "--layout", path("layout.txt")});
    ASSERT_EQ(p.code, 0) << p.err.toStdString();
    // -layout keeps pdftotext's column placement, and "-" sends the text to stdout, so nothing
    // else is written to the folder.
    const ProcessResult text = run("pdftotext", {"-layout", path("a.pdf"), "-"});
    EXPECT_TRUE(text.out.contains(QString::fromUtf8("Тарс-45 Заводской номер №1234567")))
        << text.out.toStdString();
    // The first visible sample is the archive's first: the first block's start.
    const ProcessResult info = cli({"archive", "info", bin});
    // The first word of archive info's output is a Y-M-D date, and the second word of its first
    // line is the time. The PDF prints the date day first, so 2019-03-07 14:00:00 must appear as
    // 07-03-2019 14:00:00. Anything but three date parts stops the test here.
    const QStringList ymd = info.out.section(' ', 0, 0).split('-');
    ASSERT_EQ(ymd.size(), 3) << info.out.toStdString();
    const QString start = ymd[2] + '-' + ymd[1] + '-' + ymd[0] + ' ' +
                          info.out.section('\n', 0, 0).section(' ', 1, 1);
    // simplified() collapses pdftotext's padding between columns, so the date and the time match
    // with a single space between them.
    EXPECT_TRUE(text.out.simplified().contains(start)) << start.toStdString();

    // Each call must exit with status 2. The cases are: no --pdf target, a device as target, a
    // missing layout file, a view whose start lies past its end, a folder as CSV output, and a
    // missing archive.
    for (const QStringList& bad :
         {QStringList{"archive", "print", bin},
          QStringList{"archive", "print", bin, "--pdf", "/dev/null"},
          QStringList{"archive", "print", bin, "--pdf", path("b.pdf"), "--layout",
                      path("none.txt")},
          QStringList{"archive", "print", bin, "--pdf", path("b.pdf"), "--view", "9:3"},
          QStringList{"archive", "csv", bin, "--out", dir.path()},
          QStringList{"archive", "csv", path("none.BIN"), "--out", path("b.csv")}})
        EXPECT_EQ(cli(bad).code, 2) << bad.join(' ').toStdString();
    // b.pdf is the target of two refused calls, and neither may leave a partial file behind.
    EXPECT_FALSE(QFile::exists(path("b.pdf")));
}

TEST_F(CliPrint, CsvMatchesTheTextExport) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_EQ(cli({"archive", "export", bin, "--out", path("a.txt")}).code, 0);
    QFile text(path("a.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // Decodes the export as windows-1251 so that its Cyrillic header lines decode correctly.
    const QString exported = QStringDecoder("windows-1251").decode(text.readAll());
    // Sample lines: the time of their first value, then up to ten values.
    struct Line {
        QString time;
        QStringList values;
    };
    std::vector<Line> lines;
    int total = 0;
    // A sample line starts with HH:MM:SS and two spaces, followed by its values. Header and other
    // lines fail the match and are skipped.
    const QRegularExpression sampleLine("^(\\d\\d:\\d\\d:\\d\\d)  (.*)$");
    // Splits on both LF and CRLF, so the line ends the export uses do not leave a stray \r on the
    // last value.
    for (const QString& l : exported.split(QRegularExpression("\r?\n"))) {
        const auto m = sampleLine.match(l);
        if (!m.hasMatch())
            continue;
        // Splitting with SkipEmptyParts drops the empty strings that the padding between the
        // export's columns would otherwise produce.
        lines.push_back({m.captured(1), m.captured(2).split(' ', Qt::SkipEmptyParts)});
        // The values of all lines are numbered 0 to total-1 in file order, and the view bounds and
        // the CSV rows use that numbering.
        total += int(lines.back().values.size());
    }
    // Fails the test unless more than 100 sample values were parsed.
    ASSERT_GT(total, 100);

    const struct {
        QStringList view;
        int first, last;
    } cases[] = {{{}, 0, total - 1}, {{"--view", "95:230"}, 95, 230}};
    for (const auto& c : cases) {
        // Labels a failure with the case's first index, 0 or 95.
        SCOPED_TRACE(c.first);
        const ProcessResult w =
            cli(QStringList{"archive", "csv", bin, "--out", path("a.csv")} + c.view);
        ASSERT_EQ(w.code, 0) << w.err.toStdString();
        // The Python script checks the exact header row and that each row has five fields, then
        // prints the row tab-separated. A failed assert makes python exit nonzero, which the next
        // line catches.
        const ProcessResult rows =
            run(python, {"-c",
                         "import csv, sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                         "    r = csv.reader(f)\n"
                         "    assert next(r) == ['Дата и время', 'Значение', "
                         "'Единица', 'Датчик', 'Блок']\n"
                         "    for row in r:\n"
                         "        assert len(row) == 5, row\n"
                         "        print('\\t'.join(row))\n",
                         path("a.csv")});
        ASSERT_EQ(rows.code, 0) << rows.err.toStdString();
        const QStringList csv = rows.out.split('\n', Qt::SkipEmptyParts);
        // Row count is inclusive: the 95:230 view must give 230 - 95 + 1 = 136 rows.
        ASSERT_EQ(csv.size(), c.last - c.first + 1);
        int index = 0;
        int checked = 0;
        // Walks the export values in file order, keeping a running index. Only indices inside the
        // case's range are compared, each against CSV row index - first.
        for (const Line& l : lines) {
            for (int k = 0; k < l.values.size(); ++k, ++index) {
                if (index < c.first || index > c.last)
                    continue;
                const QStringList f = csv[index - c.first].split('\t');
                ASSERT_EQ(f.size(), 5);
                // The time column must be a date, the letter T and a time, with no fraction and no
                // zone suffix.
                EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                                .match(f[0])
                                .hasMatch())
                    << f[0].toStdString();
                // The export prints a time only before a line's first value, so only k == 0 can be
                // checked. mid(11) skips "YYYY-MM-DDT" to leave HH:MM:SS.
                if (k == 0) {
                    EXPECT_EQ(f[0].mid(11), l.time) << index;
                }
                // The export's one decimal from the CSV's exact value.
                bool ok = false;
                // The CSV value is parsed as a float and printed in fixed notation with one
                // decimal. It must equal the export's text, so a CSV value of -5.03 must appear in
                // the export as -5.0.
                const float v = f[1].toFloat(&ok);
                ASSERT_TRUE(ok) << f[1].toStdString();
                char digits[32];
                const auto end = std::to_chars(digits, digits + sizeof digits,
                                               static_cast<double>(v), std::chars_format::fixed, 1)
                                     .ptr;
                EXPECT_EQ(QString::fromLatin1(digits, int(end - digits)), l.values[k]) << index;
                // The fifth column must be a block number of 1 or more.
                EXPECT_GE(f[4].toInt(), 1);
                ++checked;
            }
        }
        // Every CSV row must have been paired with an export value, so the CSV holds no extra or
        // missing sample.
        EXPECT_EQ(checked, c.last - c.first + 1);
    }
}

} // namespace
