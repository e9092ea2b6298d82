/*
 * Lays out and draws one printed chart page, onto a printer's painter or into an in-memory PDF.
 * PrintPageGeometry turns the page size in dots and the print settings into dot positions for the
 * chart and its caption. PrintCaptionFor takes the dates and times of the first and last visible
 * samples. DrawPrintPage uses both: it draws the chart through ChartRenderer, then the caption
 * texts. PrintChartToPdf runs DrawPrintPage on a PDF writer over a byte buffer and writes the file
 * only after the page is complete.
 */
#include "PrintChart.h"

#include "CheckedFile.h"
#include "Rgggf.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace {

// Truncates toward zero, so a negative product such as -2.7 becomes -2, not -3.
int truncInt(double v) {
    return static_cast<int>(std::trunc(v));
}

} // namespace

PrintGeometry PrintPageGeometry(int pageWidthDots, int pageHeightDots, const PrintLayout& layout) {
    PrintGeometry g;
    // A square page counts as portrait; a wider page keeps the struct's 287 x 200 mm defaults.
    if (pageWidthDots <= pageHeightDots) {
        g.pageWidthMm = 200;
        g.pageHeightMm = 287;
    }
    // Dots per millimetre. A4 landscape at 300 dpi (3508 x 2480 dots) gives kx = 3508 / 287 ≈
    // 12.22 and ky = 2480 / 200 = 12.4.
    g.kx = static_cast<double>(pageWidthDots) / g.pageWidthMm;
    g.ky = static_cast<double>(pageHeightDots) / g.pageHeightMm;
    // Margins are in millimetres. With kx ≈ 12.22, a 10 mm left margin gives left = trunc(122.2) =
    // 122 dots.
    g.left = truncInt(layout.marginLeft * g.kx);
    g.top = truncInt(layout.marginTop * g.ky);
    // The limit comes from the page's horizontal size: 272 mm in landscape, 190 in portrait.
    g.chartHeightMm = std::clamp(layout.marginBottom, 1, truncInt(0.95 * g.pageWidthMm));
    // marginBottom is used as the chart's height in millimetres, not as a margin below it.
    g.bottom = g.top + truncInt(g.chartHeightMm * g.ky);
    // The right edge always sits at 95% of the page width, whatever the left margin is.
    g.right = truncInt(0.95 * pageWidthDots);
    // Caption columns are fixed millimetre offsets from the chart's left edge. Their text tops sit
    // on the chart's bottom line, and the instrument line goes 5 mm lower.
    g.firstDateX = truncInt(g.left + 20 * g.kx);
    g.firstTimeX = truncInt(g.left + 40 * g.kx);
    g.lastDateX = truncInt(g.left + 125 * g.kx);
    g.lastTimeX = truncInt(g.left + 145 * g.kx);
    g.instrumentX = truncInt(g.left + 60 * g.kx);
    g.instrumentY = truncInt(g.bottom + 5 * g.ky);
    return g;
}

PrintCaption PrintCaptionFor(const SampleBuffer& buffer, float viewStart, float viewEnd) {
    PrintCaption c;
    c.instrumentNumber = buffer.ArchiveInstrumentNumber();
    const int total = buffer.TotalSamples();
    const auto at = [&](float position, QString& date, QString& time) {
        // The upper bound is total itself, not total - 1, so a view end past the last sample asks
        // for index total. For example, viewEnd 1e6 with 5000 samples asks for index 5000.
        const int index = std::clamp(truncInt(position), 0, std::max(0, total));
        // When no time comes back, the date and time stay empty strings.
        if (const auto t = buffer.SampleTime(index)) {
            date = t->date;
            time = t->time;
        }
    };
    at(viewStart, c.firstDate, c.firstTime);
    at(viewEnd, c.lastDate, c.lastTime);
    return c;
}

QString InstrumentLine(uint32_t number) {
    if (number == 0)
        return QStringLiteral(" ");
    // The number is zero-padded to seven digits: 1234 gives 0001234.
    return QStringLiteral("Тарс-45 Заводской номер №") + QString::asprintf("%07u", number);
}

ChartScene PaperScene(ChartScene scene) {
    // The scene arrives by value, so the caller's markers and selection are left as they were.
    scene.marker1 = -1;
    scene.marker2 = -1;
    scene.selectionVisible = false;
    return scene;
}

QFont DefaultPrintFont() {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(9.75);
    return f;
}

PrintGeometry DrawPrintPage(QPainter& painter, const ChartData& data, const ChartScene& scene,
                            const PrintLayout& layout, const PrintCaption& caption,
                            const QFont& font) {
    QPaintDevice* device = painter.device();
    const PrintGeometry g = PrintPageGeometry(device->width(), device->height(), layout);

    // The chart keeps its screen proportions of fonts and lines on paper: it is drawn in
    // screen pixels scaled up to the device, while its data line still goes through the
    // device's own pixel columns.
    const double scale = std::max(1.0, device->logicalDpiX() / 96.0);
    painter.save();
    painter.scale(scale, scale);
    // At 300 dpi the scale is 3.125. A chart from left 122 to right 3332 dots then starts at x =
    // lround(39.04) = 39 with width lround(1027.2) = 1027 screen pixels. Width and height are kept
    // at least 1.
    const QRect chart(static_cast<int>(std::lround(g.left / scale)),
                      static_cast<int>(std::lround(g.top / scale)),
                      std::max(1, static_cast<int>(std::lround((g.right - g.left) / scale))),
                      std::max(1, static_cast<int>(std::lround((g.bottom - g.top) / scale))));
    ChartRenderer().render(painter, chart, data, PaperScene(scene));
    // Restoring drops the scale, so the caption below is placed in device dots.
    painter.restore();

    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The ascent is measured on the device, so a baseline at top + ascent puts the top of the text
    // on the given line.
    const int ascent = QFontMetrics(font, device).ascent();
    const auto text = [&](int x, int top, const QString& s) {
        painter.drawText(QPoint(x, top + ascent), s);
    };
    text(g.firstDateX, g.bottom, caption.firstDate);
    text(g.firstTimeX, g.bottom, caption.firstTime);
    text(g.lastDateX, g.bottom, caption.lastDate);
    text(g.lastTimeX, g.bottom, caption.lastTime);
    text(g.instrumentX, g.instrumentY, InstrumentLine(caption.instrumentNumber));
    painter.restore();
    return g;
}

QString PrintChartToPdf(const QString& path, const ChartData& data, const ChartScene& scene,
                        const PrintLayout& layout, const PrintCaption& caption, const QFont& font,
                        const PdfPrint& options) {
    // The target is checked before anything is rendered, so a refused path costs no drawing.
    if (QString refusal = CheckedFile::refusal(path); !refusal.isEmpty())
        return refusal;
    // The whole PDF is built in memory. The inner scope ends the painter and destroys the writer
    // before the bytes are used, and the file is not touched if drawing fails.
    QByteArray bytes;
    {
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&out);
        pdf.setCreator(QStringLiteral("Тарс-45"));
        pdf.setTitle(QStringLiteral("График"));
        pdf.setResolution(options.resolution);
        // Zero margins make the full A4 area the paintable device, which PrintPageGeometry then
        // measures in dots.
        pdf.setPageLayout(QPageLayout(
            QPageSize(QPageSize::A4),
            options.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
        QPainter painter;
        if (!painter.begin(&pdf))
            return QStringLiteral("Ошибка печати в файл ") + QDir::toNativeSeparators(path);
        DrawPrintPage(painter, data, scene, layout, caption, font);
        // An empty buffer after end() is also taken as a failed print.
        if (!painter.end() || bytes.isEmpty())
            return QStringLiteral("Ошибка печати в файл ") + QDir::toNativeSeparators(path);
    }
    // The writer's result is returned as it is: empty on success, otherwise its failure text.
    return WriteWholeFile(path, bytes);
}

QString PdfFileProposal(const QString& folder, const QDateTime& when) {
    // The name is two digits each of day, month and year, a dash, then hours, minutes and seconds,
    // with .pdf appended, inside folder.
    return QDir(folder).filePath(when.toString(QStringLiteral("ddMMyy-hhmmss")) +
                                 QStringLiteral(".pdf"));
}
