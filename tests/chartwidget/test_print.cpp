// The printed page: the page model, the PDF a print produces read back with poppler's tools
// (text and pixels), and the picture and table exports.
#include "ChartExports.h"
#include "ChartFixtures.h"
#include "PrintChart.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each case's expectations are rebuilt from the case's own pixel size with the same formulas, so
// only the page size in millimetres and the chart height are stated per case; the hand-worked
// landscape example below pins the formulas to fixed numbers.
TEST(PrintPage, Geometry) {
    const PrintLayout defaults; // 20, 5, 130 as the settings file's absence leaves them
    // The layout's third field is the chart height in millimetres: 0 is raised to 1, and 400 is
    // capped at 0.95 of the page width in millimetres (trunc(0.95 × 287) = 272 landscape, 0.95 ×
    // 200 = 190 portrait).
    const struct {
        int width, height;
        PrintLayout layout;
        int widthMm, heightMm, chartHeightMm;
    } cases[] = {
        {3300, 2300, defaults, 287, 200, 130},              // landscape
        {2300, 3300, defaults, 200, 287, 130},              // portrait
        {3000, 3000, defaults, 200, 287, 130},              // square counts as portrait
        {3300, 2300, {20, 5, 0, 20, 160}, 287, 200, 1},     // height raised to 1
        {3300, 2300, {20, 5, 400, 20, 160}, 287, 200, 272}, // 0.95 x 287 across, not 200
        {2300, 3300, {20, 5, 400, 20, 160}, 200, 287, 190},
    };
    for (const auto& c : cases) {
        // Labels a failing case with its pixel size and asked chart height, since several cases
        // share a size.
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " h" << c.layout.marginBottom);
        const PrintGeometry g = PrintPageGeometry(c.width, c.height, c.layout);
        EXPECT_EQ(g.pageWidthMm, c.widthMm);
        EXPECT_EQ(g.pageHeightMm, c.heightMm);
        EXPECT_DOUBLE_EQ(g.kx, double(c.width) / c.widthMm);
        EXPECT_DOUBLE_EQ(g.ky, double(c.height) / c.heightMm);
        EXPECT_EQ(g.chartHeightMm, c.chartHeightMm);
        EXPECT_EQ(g.left, int(std::trunc(c.layout.marginLeft * g.kx)));
        EXPECT_EQ(g.top, int(std::trunc(c.layout.marginTop * g.ky)));
        // The right edge depends only on the pixel width, never on the layout's margins.
        EXPECT_EQ(g.right, int(std::trunc(0.95 * c.width)));
        EXPECT_EQ(g.bottom, g.top + int(std::trunc(c.chartHeightMm * g.ky)));
    }
    // The landscape example worked by hand: kx = 11.498..., ky = 11.5.
    const PrintGeometry g = PrintPageGeometry(3300, 2300, defaults);
    // 20 × 11.498 = 229.97 truncates to 229, 5 × 11.5 = 57.5 to 57, 0.95 × 3300 = 3135, and 130 ×
    // 11.5 = 1495 gives the chart's bottom.
    EXPECT_EQ(g.left, 229);
    EXPECT_EQ(g.top, 57);
    EXPECT_EQ(g.right, 3135);
    EXPECT_EQ(g.bottom, 57 + 1495);
    EXPECT_EQ(g.firstDateX, 458);   // trunc(229 + 20 kx)
    EXPECT_EQ(g.lastTimeX, 1896);   // trunc(229 + 145 kx)
    EXPECT_EQ(g.instrumentX, 918);  // trunc(229 + 60 kx)
    EXPECT_EQ(g.instrumentY, 1609); // trunc(1552 + 5 ky)
}

// A zero number gives a single space, not an empty line; other numbers are zero-padded to seven
// digits, and longer ones are kept whole.
TEST(PrintPage, InstrumentLine) {
    EXPECT_EQ(InstrumentLine(0), " ");
    EXPECT_EQ(InstrumentLine(1234), QString::fromUtf8("Тарс-45 Заводской номер №0001234"));
    EXPECT_EQ(InstrumentLine(12345678), QString::fromUtf8("Тарс-45 Заводской номер №12345678"));
}

// An archive of two blocks: 10:00:00 every second, then 12:30:00 every 2 s.
class PrintedPdf : public ::testing::Test {
protected:
    // Block one covers samples 0..2999 from 10:00:00; block two covers 3000..4999 from 12:30:00. A
    // missing poppler tool skips every test of this fixture, including those that never call it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        chartfx::fill(buffer, {{chartfx::header(10, 0, 1), chartfx::wave(3000, 1)},
                               {chartfx::header(12, 30, 2), chartfx::spikes(2000, 2)}});
        data.reset(buffer);
        ASSERT_EQ(data.sampleCount(), 5000);
        if (QStandardPaths::findExecutable("pdftotext").isEmpty() ||
            QStandardPaths::findExecutable("pdftoppm").isEmpty())
            GTEST_SKIP() << "poppler-utils are not installed (scripts/setup.sh installs them)";
    }
    // Markers sit 10 samples inside each end of the view, and a visible selection spans samples
    // start+20..start+200 over 20..80 percent, so the printed page can be checked for their
    // absence.
    ChartScene scene(float start, float end) const {
        ChartScene s;
        s.viewStart = start;
        s.viewEnd = end;
        s.marker1 = int(start + 10);
        s.marker2 = int(end - 10);
        s.selectionVisible = true;
        s.selX1 = int(start + 20);
        s.selX2 = int(start + 200);
        s.selY1 = 20;
        s.selY2 = 80;
        return s;
    }
    // An empty error string means success; the path is returned either way, so a failed print
    // shows up later as a missing or stale file.
    QString print(const char* name, const ChartScene& s, const PrintLayout& layout = {}) {
        const QString out = dir.filePath(QString::fromLatin1(name));
        const PrintCaption caption = PrintCaptionFor(buffer, s.viewStart, s.viewEnd);
        EXPECT_EQ(PrintChartToPdf(out, data, s, layout, caption, DefaultPrintFont()), QString());
        return out;
    }
    // Waits up to 30 s, reports a non-zero exit with the tool's standard error, and returns its
    // standard output as UTF-8.
    static QString tool(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // With -singlefile, pdftoppm writes exactly base + ".png" for the first page; RGB32 gives
    // every pixel read the same format.
    QImage raster(const QString& pdf, int dpi) {
        const QString base = pdf + "-page";
        tool("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", pdf, base});
        return QImage(base + ".png").convertToFormat(QImage::Format_RGB32);
    }

    QTemporaryDir dir;
    SampleBuffer buffer;
    ChartData data;
};

// Case two: samples 100 and 400 at 1 s are 10:01:40 and 10:06:40. Case three: start 2999.5 reads
// sample 2999 (10:49:59), and end 3010 is 10 samples into block two, 12:30:00 + 20 s. An end of
// 5000 is 2000 periods of 2 s past 12:30:00, which is 13:36:40.
TEST_F(PrintedPdf, CaptionAndInstrumentLines) {
    const struct {
        float start, end;
        uint32_t number;
        const char *firstDate, *firstTime, *lastDate, *lastTime;
    } cases[] = {
        {0, 5000, 1234567, "05-03-2024", "10:00:00", "05-03-2024", "13:36:40"},
        {100, 400, 7, "05-03-2024", "10:01:40", "05-03-2024", "10:06:40"},
        {2999.5f, 3010, 0, "05-03-2024", "10:49:59", "05-03-2024", "12:30:20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // The number is set on the buffer before printing, so each case's page carries its own; 0
        // asks for no instrument line.
        buffer.SetArchiveInstrumentNumber(c.number);
        const QString text =
            tool("pdftotext", {"-layout", print("c.pdf", scene(c.start, c.end)), "-"});
        const QString caption =
            QString("%1 %2 %3 %4").arg(c.firstDate, c.firstTime, c.lastDate, c.lastTime);
        // simplified() folds the -layout column spacing into single spaces; a count of exactly 1
        // also catches a caption printed twice.
        EXPECT_EQ(text.simplified().count(caption), 1) << text.toStdString();
        // Padded to seven digits, so 7 reads as 0000007.
        if (c.number)
            EXPECT_TRUE(text.contains(
                QString::fromUtf8("Тарс-45 Заводской номер №%1").arg(c.number, 7, 10, QChar('0'))));
        else
            EXPECT_FALSE(text.contains(QString::fromUtf8("Тарс-45"))) << text.toStdString();
        // The whole chart and both text lines must fit on one page.
        EXPECT_EQ(
            tool("pdfinfo", {dir.filePath("c.pdf")}).count(QRegularExpression("Pages:\\s+1\\n")),
            1);
    }
}

// The chart lies inside the rectangle the settings give, and the markers and the selection
// (red and green) are never printed.
TEST_F(PrintedPdf, ChartWithinTheMargins) {
    const struct {
        PrintLayout layout;
    } cases[] = {{PrintLayout{}}, {PrintLayout{30, 20, 100, 20, 160}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.marginLeft);
        const QImage page = raster(print("m.pdf", scene(0, 5000), c.layout), 60);
        ASSERT_FALSE(page.isNull());
        ASSERT_GT(page.width(), page.height());
        // Pixels per millimetre, taking the landscape printable area of 287 × 200 mm that
        // PrintPageGeometry uses.
        const double kx = page.width() / 287.0, ky = page.height() / 200.0;
        const int left = int(c.layout.marginLeft * kx), top = int(c.layout.marginTop * ky);
        const int right = int(0.95 * page.width());
        // The layout's third field is the chart height, so the chart's bottom is its top plus that
        // many millimetres.
        const int bottom = top + int(c.layout.marginBottom * ky);
        QRect ink, blue;
        int redOrGreen = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor p = page.pixelColor(x, y);
                // Near-white pixels count as paper, which leaves room for anti-aliased edges.
                if (p.red() > 235 && p.green() > 235 && p.blue() > 235)
                    continue;
                ink |= QRect(x, y, 1, 1);
                if (p.blue() > 150 && p.red() < 120 && p.green() < 120)
                    blue |= QRect(x, y, 1, 1);
                // Strongly red or strongly green pixels would be the markers or the selection.
                if ((p.red() > 150 && p.green() < 100 && p.blue() < 100) ||
                    (p.green() > 90 && p.red() < 60 && p.blue() < 60))
                    ++redOrGreen;
            }
        // Nothing left of, above or right of the chart; below it only the two text lines.
        EXPECT_GE(ink.left(), left - 1);
        // One pixel of slack on each edge absorbs the difference between the rasterizer's rounding
        // and the truncated geometry.
        EXPECT_GE(ink.top(), top - 1);
        EXPECT_LE(ink.right(), right + 1);
        // About 15 mm below the chart are allowed for the caption and instrument lines.
        EXPECT_LE(ink.bottom(), bottom + int(15 * ky));
        // The data line fills the plot across and stays inside the chart.
        EXPECT_GE(blue.left(), left);
        EXPECT_LE(blue.right(), right);
        // The data line must span more than 60 % of the plot's width and more than a third of its
        // height, so a squashed or clipped plot fails.
        EXPECT_GT(blue.width(), (right - left) * 6 / 10);
        EXPECT_GE(blue.top(), top);
        EXPECT_LE(blue.bottom(), bottom);
        EXPECT_GT(blue.height(), (bottom - top) / 3);
        EXPECT_EQ(redOrGreen, 0);
    }
}

// A folder, a character device and a .bmp target are all refused with a non-empty error, and the
// refused .bmp leaves no file behind.
TEST_F(PrintedPdf, RefusesATargetThatIsNotARegularFile) {
    const ChartScene s = scene(0, 5000);
    const PrintCaption caption = PrintCaptionFor(buffer, 0, 5000);
    EXPECT_FALSE(PrintChartToPdf(dir.path(), data, s, {}, caption, DefaultPrintFont()).isEmpty());
    EXPECT_FALSE(PrintChartToPdf("/dev/null", data, s, {}, caption, DefaultPrintFont()).isEmpty());
    EXPECT_FALSE(SaveChartPicture("/dev/null", data, s, {400, 300}).isEmpty());
    EXPECT_FALSE(SaveChartPicture(dir.filePath("x.bmp"), data, s, {400, 300}).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("x.bmp")));
    EXPECT_FALSE(ExportCsv("/dev/null", buffer).error.isEmpty());
}

TEST_F(PrintedPdf, PicturesByExtension) {
    const ChartScene s = scene(0, 5000);
    ASSERT_EQ(SaveChartPicture(dir.filePath("c.png"), data, s, {800, 400}), QString());
    const QImage png(dir.filePath("c.png"));
    EXPECT_EQ(png.size(), QSize(800, 400));
    // The format follows the extension regardless of case, so ".SVG" still writes SVG.
    ASSERT_EQ(SaveChartPicture(dir.filePath("c.SVG"), data, s, {800, 400}), QString());
    QFile svg(dir.filePath("c.SVG"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray xml = svg.readAll();
    EXPECT_TRUE(xml.contains("<svg")) << xml.left(200).toStdString();
    EXPECT_TRUE(xml.contains("#0000ff")); // the data line
    // 2 << 20 is 2 MiB, a bound on the SVG's size for 5000 samples.
    EXPECT_LT(xml.size(), 2 << 20);
}

// first and last are inclusive sample indices, and INT_MAX is clamped to the last sample, 4999 at
// 13:36:38. Case two spans the block boundary: 2999 is 10:49:59, then 3000 and 3001 are 12:30:00
// and 12:30:02.
TEST_F(PrintedPdf, CsvRowsOfTheRange) {
    const struct {
        int first, last, rows;
        const char *firstRow, *lastRow;
    } cases[] = {
        {0, INT_MAX, 5000, "2024-03-05T10:00:00,", "2024-03-05T13:36:38,"},
        {2999, 3001, 3, "2024-03-05T10:49:59,", "2024-03-05T12:30:02,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const QString out = dir.filePath("s.csv");
        const CsvResult r = ExportCsv(out, buffer, c.first, c.last);
        ASSERT_EQ(r.error, QString());
        EXPECT_EQ(r.rows, c.rows);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        ASSERT_EQ(lines.size(), c.rows + 2); // header, rows, the empty tail after the last \n
        EXPECT_TRUE(lines[0].startsWith("Дата и время,"));
        EXPECT_TRUE(lines[1].startsWith(c.firstRow)) << lines[1].toStdString();
        EXPECT_TRUE(lines[c.rows].startsWith(c.lastRow)) << lines[c.rows].toStdString();
        // The last column is the block number, and the last row here is always in block two.
        EXPECT_TRUE(lines[c.rows].endsWith(",2"));
    }
}

// A view that runs past the data (after "Макс" on a short archive, or scrolled to the end of a
// wide one) is captioned with the data's last date and time, never with blanks.
TEST(PrintPage, CaptionOfAViewPastTheDataEndsAtTheLastSample) {
    // The flat value keeps the test about timing alone.
    SampleBuffer buffer;
    // 10:00:00 every second for 3000 s, then 12:30:00 every 2 s: the data ends at 13:36:40.
    chartfx::fill(buffer, {{chartfx::header(10, 0, 1), std::vector<uint16_t>(3000, 31000)},
                           {chartfx::header(12, 30, 2), std::vector<uint16_t>(2000, 31000)}});
    const struct {
        float start, end;
        const char *firstTime, *lastTime;
    } cases[] = {
        {0, 5000, "10:00:00", "13:36:40"},
        {4000, 6000, "13:03:20", "13:36:40"},
        {-5, 1e6f, "10:00:00", "13:36:40"},
    };
    // Case two: sample 4000 is 1000 periods of 2 s past 12:30:00, which is 13:03:20. Case three: a
    // start before 0 is clamped to the first sample, and an end far past the data still captions
    // 13:36:40.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        const PrintCaption caption = PrintCaptionFor(buffer, c.start, c.end);
        EXPECT_EQ(caption.firstTime, c.firstTime);
        EXPECT_EQ(caption.firstDate, "05-03-2024");
        EXPECT_EQ(caption.lastTime, c.lastTime);
        EXPECT_EQ(caption.lastDate, "05-03-2024");
    }
}

// Rows past midnight carry the next day's date, also across a year's end and with a period
// that steps over midnight between two whole minutes.
TEST(CsvExport, RowsAfterMidnightCarryTheNewDate) {
    // Case one crosses midnight and the year at 1 s steps. Case two steps 7 s from 23:59:55,
    // landing on 00:00:02 of the next day.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        int hour, minute, second, period;
        std::vector<const char*> rows; // the date and time of each row
    } cases[] = {
        {23,
         59,
         58,
         1,
         {"2023-12-31T23:59:58", "2023-12-31T23:59:59", "2024-01-01T00:00:00",
          "2024-01-01T00:00:01"}},
        {23, 59, 55, 7, {"2023-12-31T23:59:55", "2024-01-01T00:00:02", "2024-01-01T00:00:09"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        // The fixture's hour, minute and period are kept; the second and the date are then moved
        // to the last day of 2023.
        frames::Header h = chartfx::header(c.hour, c.minute, c.period);
        h.start.second = c.second;
        h.start.day = 31;
        h.start.month = 12;
        h.start.year = 2023;
        SampleBuffer buffer;
        chartfx::fill(buffer, {{h, std::vector<uint16_t>(c.rows.size(), 31000)}});
        const QString out = dir.filePath("midnight.csv");
        const CsvResult r = ExportCsv(out, buffer);
        ASSERT_EQ(r.error, QString());
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // The header, one line per sample, and the empty piece after the final new line.
        ASSERT_EQ(lines.size(), int(c.rows.size()) + 2);
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_TRUE(lines[int(i) + 1].startsWith(QByteArray(c.rows[i]) + ','))
                << lines[int(i) + 1].toStdString();
    }
}

} // namespace
