// bench-chart's printing and table lines: a full-view print of the whole buffer into a PDF and
// the CSV of every sample, each timed as the median of three runs.
#include "ChartData.h"
#include "ChartExports.h"
#include "PrintChart.h"
#include "Rgggf.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Runs f three times and returns the middle timing in milliseconds, so that one stalled run does
// not move the figure.
template <class F> double median3Ms(F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // After sorting, index 1 is the median: runs of 12, 50 and 13 ms give 13.
    return ms[1];
}

} // namespace

void benchPrintExport(SampleBuffer& buffer, const ChartData& data) {
    // Both output files live in this folder, which is removed when the function returns.
    QTemporaryDir dir;
    const int n = data.sampleCount();

    ChartScene scene;
    scene.viewStart = 0;
    // At least 1, so that an empty buffer still gives the print a view from 0 to 1.
    scene.viewEnd = static_cast<float>(std::max(1, n));
    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    const PrintCaption caption = PrintCaptionFor(buffer, scene.viewStart, scene.viewEnd);
    QString failure;
    // Each run overwrites failure, so only the last run's error is reported.
    const double printMs = median3Ms([&] {
        failure = PrintChartToPdf(pdf, data, scene, PrintLayout{}, caption, DefaultPrintFont());
    });
    if (!failure.isEmpty())
        std::fprintf(stderr, "bench-chart: %s\n", failure.toLocal8Bit().constData());
    std::printf("print pdf samples=%d ms=%.1f kb=%.1f\n", n, printMs,
                static_cast<double>(QFileInfo(pdf).size()) / 1024.0);
    std::fflush(stdout);

    const QString csv = dir.filePath(QStringLiteral("all.csv"));
    CsvResult result;
    // The row count printed below comes from the last run's result.
    const double csvMs = median3Ms([&] { result = ExportCsv(csv, buffer); });
    if (!result.error.isEmpty())
        std::fprintf(stderr, "bench-chart: %s\n", result.error.toLocal8Bit().constData());
    std::printf("csv samples=%d ms=%.1f\n", result.rows, csvMs);
    std::fflush(stdout);
}
