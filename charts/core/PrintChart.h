// The printed page of the chart: the page model in millimetres, the chart rectangle from the
// print settings, the caption with the first and last visible date and time, and the
// instrument line. No widgets: the chart window prints through it onto the printer, the
// command line into a PDF.
#pragma once

#include "ChartRenderer.h"
#include "Rgarc.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>

class QPainter;
class SampleBuffer;

// Where everything goes on a page of the given size in dots.
struct PrintGeometry {
    int pageWidthMm = 287; // 287 x 200 when the page is wider than high, else 200 x 287
    int pageHeightMm = 200;
    double kx = 1.0;         // dots per millimetre across
    double ky = 1.0;         // and down
    int chartHeightMm = 130; // the layout's height, clamped to 1..trunc(0.95 x width in mm)
    int left = 0, top = 0, right = 0, bottom = 0;                     // the chart, in dots
    int firstDateX = 0, firstTimeX = 0, lastDateX = 0, lastTimeX = 0; // caption, top at bottom
    int instrumentX = 0, instrumentY = 0;
};
PrintGeometry PrintPageGeometry(int pageWidthDots, int pageHeightDots, const PrintLayout& layout);

// The texts under the chart.
struct PrintCaption {
    QString firstDate, firstTime; // "dd-mm-yyyy", "hh:mm:ss" of the first visible sample
    QString lastDate, lastTime;   // and of the last one
    uint32_t instrumentNumber = 0;
};
// First visible sample trunc(viewStart), last trunc(viewEnd) (the end of the chain counts as
// the end of the last block).
PrintCaption PrintCaptionFor(const SampleBuffer& buffer, float viewStart, float viewEnd);
// "Тарс-45 Заводской номер №%07d", or a single blank for an archive without a number.
QString InstrumentLine(uint32_t number);

// The chart as it goes on paper: never the markers nor the selection rectangle.
ChartScene PaperScene(ChartScene scene);

// The print font the chart window starts with (13 pixels of the screen: 9.75 points).
QFont DefaultPrintFont();

// One page on a painter already begun on its device (a printer or a PDF writer): the chart
// through ChartRenderer at the device's resolution, then the caption and the instrument line
// in `font`. Returns the geometry used.
PrintGeometry DrawPrintPage(QPainter& painter, const ChartData& data, const ChartScene& scene,
                            const PrintLayout& layout, const PrintCaption& caption,
                            const QFont& font);

struct PdfPrint {
    bool landscape = true;
    int resolution = 300; // dots per inch
};
// Prints the page into a one-page A4 PDF and writes it through the checked writer: a target
// that is not a regular file is refused. Empty on success, else the failure text.
QString PrintChartToPdf(const QString& path, const ChartData& data, const ChartScene& scene,
                        const PrintLayout& layout, const PrintCaption& caption, const QFont& font,
                        const PdfPrint& options = {});
// The proposed PDF name: `folder`/<ddmmyy>-<hhmmss>.pdf.
QString PdfFileProposal(const QString& folder, const QDateTime& when);
