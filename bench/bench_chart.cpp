// The chart at the size of a full buffer: 4 MiB of blocks, about two million samples in
// twenty blocks with gaps and parameter changes. Prints one line per figure, each the median
// of 31 runs after warm-up:
//   chart reset    what a reset does with the buffer: the plot feed, the summary, the view
//                  and the two marker readouts; and the memory the chart data adds
//   chart list     the listing of the block under M1 for the list window, formatted and
//                  shown; only a visible list window pays for it
//   chart draw     a redraw into an image, ours beside QCustomPlot 2.1 (adaptive sampling on)
//                  with the same data, views and image sizes in this process
//   chart navigate one operation of the view state with the chart widget's repaint
//   chart stats    the statistics between markers at the two ends of the buffer, with the
//                  time above two levels; and the summary they read, built once per load
// Times are the CPU time of this thread, so that other work on a shared machine does not
// count; both sides are measured alike.
#include "ChartData.h"
#include "ChartFeed.h"
#include "ChartRenderer.h"
#include "ChartView.h"
#include "ChartWidget.h"
#include "MarkerStats.h"
#include "Rgggf.h"
#include "Rglst.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWindow>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Blocks = 20;
constexpr int SamplesPerBlock = 104800; // 20 blocks fill the 4 MiB area
constexpr int WarmUp = 3;
constexpr int Runs = 31;

double medianMs(const std::function<void(int)>& step) {
    for (int i = 0; i < WarmUp; ++i)
        step(i);
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    std::vector<double> ms;
    for (int i = 0; i < Runs; ++i) {
        const double start = now();
        step(WarmUp + i);
        ms.push_back(now() - start);
    }
    std::nth_element(ms.begin(), ms.begin() + Runs / 2, ms.end());
    return ms[Runs / 2];
}

void appendFrame(SampleBuffer& buffer, uint8_t subType, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f{1, 65, subType, static_cast<uint8_t>(data.size() / 2)};
    f.insert(f.end(), data.begin(), data.end());
    buffer.AppendFrame(f.data(), static_cast<int>(f.size()));
}

// Blocks as the instrument sends them: an opener with the header, then 64-sample frames.
void fillFull(SampleBuffer& buffer) {
    buffer.Clear();
    std::mt19937 rng(45);
    std::normal_distribution<double> noise(0, 600);
    int hour = 6, day = 1;
    double phase = 0;
    for (int b = 0; b < Blocks; ++b) {
        const int16_t maximum = b % 4 == 3 ? 5000 : 10000; // a range change every fourth block
        const uint8_t period = 1;
        std::vector<uint8_t> data{0,
                                  period,
                                  0,
                                  11,
                                  0,
                                  0,
                                  uint8_t(maximum >> 8),
                                  uint8_t(maximum & 0xFF),
                                  0,
                                  0,
                                  0,
                                  uint8_t(hour),
                                  uint8_t(day),
                                  3,
                                  24,
                                  20};
        std::vector<uint16_t> codes(SamplesPerBlock);
        for (auto& c : codes) {
            phase += 0.00013;
            double v = 31000 + 20000 * std::sin(phase) + 5000 * std::sin(phase * 37) + noise(rng);
            if (rng() % 20000 == 0)
                v = rng() % 2 ? 60000 : 2000; // single-sample spikes
            c = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
        }
        size_t next = 0;
        const auto put = [&](std::vector<uint8_t>& out, size_t end) {
            for (; next < end; ++next) {
                out.push_back(uint8_t(codes[next] & 0xFF));
                out.push_back(uint8_t(codes[next] >> 8));
            }
        };
        put(data, 56);
        appendFrame(buffer, 2, data);
        while (next < codes.size()) {
            std::vector<uint8_t> frame;
            put(frame, std::min(codes.size(), next + 64));
            appendFrame(buffer, 3, frame);
        }
        // About 29 hours per block at 1 s: the next starts a day later, with a gap every
        // third block.
        day += 1 + (b % 3 == 2);
        hour = (hour + 5) % 24;
    }
}

struct ViewCase {
    const char* name;
    double width; // fraction of the samples
};

} // namespace

void benchPrintExport(SampleBuffer& buffer, const ChartData& data); // bench_print_export.cpp

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    auto buffer = std::make_unique<SampleBuffer>();
    fillFull(*buffer);
    if (buffer->IsFull())
        std::fprintf(stderr, "bench-chart: the buffer overflowed; figures are for less data\n");

    // Reset: the chart's data rebuilt from the buffer, the view over it and the readouts.
    ChartData data;
    ChartView view;
    ChartFeed feed(*buffer);
    const double resetMs = medianMs([&](int) {
        data.reset(*buffer);
        view.InitView(data.sampleCount(), 1150);
        feed.ForgetShownBlock();
        feed.LocateBlock(0, view.Marker1, 0);
        feed.MarkerReadout(view.Marker1, 1);
        feed.MarkerReadout(view.Marker2, 2);
    });
    const int n = data.sampleCount();
    std::printf("chart reset samples=%d ms=%.2f extra_mb=%.2f\n", n, resetMs,
                data.memoryBytes() / 1048576.0);
    std::fflush(stdout);

    // Statistics over the whole buffer, with two levels the signal crosses again and again.
    {
        MarkerSummary summary;
        const ChartPlot plot = PlotAll(*buffer);
        const double summaryMs = medianMs([&](int) { summary.reset(*buffer, plot); });
        const std::vector<StatsLevel> levels{{"low", 300.0}, {"high", 600.0}};
        int seen = 0;
        const double statsMs = medianMs(
            [&](int) { seen = summary.stats(summary.sampleCount() - 1, 0, levels).samples; });
        std::printf("chart stats samples=%d ms=%.2f\n", seen, statsMs);
        std::printf("chart stats-summary samples=%d ms=%.2f extra_mb=%.2f\n", summary.sampleCount(),
                    summaryMs, summary.memoryBytes() / 1048576.0);
        std::fflush(stdout);
    }

    // The block list, which a reset leaves to the list window: the listing of the block under
    // M1 formatted, then put into the window on screen and drawn.
    {
        TRgList list;
        list.show();
        for (int i = 0; i < 100 && !(list.windowHandle() && list.windowHandle()->isExposed()); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QStringList lines;
        const double formatMs = medianMs([&](int) { lines = feed.BlockLines(); });
        const double showMs = medianMs([&](int) {
            list.setLines(lines);
            list.repaint();
        });
        std::printf("chart list samples=%d lines=%d format_ms=%.2f show_ms=%.2f\n", feed.nUnits,
                    static_cast<int>(lines.size()), formatMs, showMs);
        std::fflush(stdout);
    }

    // The same data for the peer: percent values by sample index.
    QVector<double> keys(n), values(n);
    for (int i = 0; i < n; ++i) {
        keys[i] = i;
        values[i] = (data.code(i) - 2000.0) * 100.0 / 58000.0;
    }
    QCustomPlot peer;
    QCPGraph* graph = peer.addGraph();
    graph->setAdaptiveSampling(true);
    graph->setPen(QPen(ChartColors::Data));
    graph->setData(keys, values, true);
    peer.yAxis->setRange(0, 100);

    const ViewCase views[] = {{"full", 1.0}, {"zoom1000", 1.0 / 1000}, {"zoom10", 1.0 / 10}};
    ChartRenderer renderer;
    for (QSize size : {QSize(1200, 500), QSize(1920, 1080)}) {
        QImage image(size, QImage::Format_RGB32);
        peer.resize(size);
        for (const ViewCase& v : views) {
            ChartScene scene;
            const double width = n * v.width;
            scene.viewStart = static_cast<float>(v.width < 1 ? n * 0.37 : 0);
            scene.viewEnd = static_cast<float>(scene.viewStart + width);
            scene.marker1 = static_cast<int>(scene.viewStart + 0.125 * width);
            scene.marker2 = static_cast<int>(scene.viewStart + 0.8 * width);
            scene.valueLow = 0;
            scene.valueHigh = 1000;
            scene.valueTitle = QStringLiteral("  HA,  °C");
            const double ours = medianMs([&](int) {
                QPainter p(&image);
                renderer.render(p, image.rect(), data, scene);
            });
            peer.xAxis->setRange(scene.viewStart, scene.viewEnd);
            const double theirs = medianMs([&](int) {
                QCPPainter p(&image);
                peer.toPainter(&p, size.width(), size.height());
            });
            std::printf("chart draw view=%s size=%dx%d ours_ms=%.2f peer_ms=%.2f ratio=%.3f\n",
                        v.name, size.width(), size.height(), ours, theirs, ours / theirs);
            std::fflush(stdout);
            if (v.width < 1 || size.width() != 1920)
                continue;
            // The same view with what a measuring user adds: marker tags, every other block
            // tinted with its label, two setpoints with bands on every block.
            ChartScene annotated = scene;
            annotated.marker1Tag = QStringLiteral("12.34 °C");
            annotated.marker2Tag = QStringLiteral("56.78 °C");
            for (size_t k = 0; k < data.blocks().size(); ++k) {
                const PlotBlock& b = data.blocks()[k];
                if (k % 2)
                    annotated.tints.push_back({b.first, b.count, QStringLiteral("кПа 0.0…50.0")});
                for (double level : {30.0, 70.0})
                    annotated.setpoints.push_back({b.first, b.count, level, level - 2, level + 2,
                                                   QStringLiteral("ПУ1 50.0 °C")});
            }
            const double withTools = medianMs([&](int) {
                QPainter p(&image);
                renderer.render(p, image.rect(), data, annotated);
            });
            std::printf("chart draw view=full-annotated size=%dx%d blocks=%d ours_ms=%.2f "
                        "peer_ms=%.2f ratio=%.3f\n",
                        size.width(), size.height(), static_cast<int>(data.blocks().size()),
                        withTools, theirs, withTools / theirs);
            std::fflush(stdout);
        }
    }

    // Navigation: the view state's operations, each followed by the chart widget's repaint at
    // 1200x500, as the window does them.
    ChartWidget widget;
    widget.resize(1200, 500);
    widget.setData(&data);
    widget.show();
    for (int i = 0; i < 100 && !(widget.windowHandle() && widget.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    view.InitView(n, 1150);
    view.ZoomStepX(false); // start from a view that can pan both ways
    for (int i = 0; i < 20; ++i)
        view.ZoomStepX(false);
    view.Wheel(-120, false, false);
    const auto redraw = [&] {
        ChartScene scene;
        scene.viewStart = view.ViewStart;
        scene.viewEnd = view.ViewEnd;
        scene.percentLow = view.LeftAxisMin;
        scene.percentHigh = view.LeftAxisMax;
        scene.valueLow = view.ValueAxisMin;
        scene.valueHigh = view.ValueAxisMax;
        scene.valueTitle = feed.axisTitle;
        scene.marker1 = view.Marker1;
        scene.marker2 = view.Marker2;
        scene.selectionVisible = view.SelectionVisible;
        scene.leftMarginPercent = view.LeftMargin;
        widget.setScene(scene);
        widget.repaint();
    };
    redraw();
    const double wheel = medianMs([&](int i) {
        view.Wheel(i % 2 ? 120 : -120, false, false); // later, then back
        redraw();
    });
    std::printf("chart navigate op=wheel ms=%.2f\n", wheel);
    const double zoom = medianMs([&](int i) {
        view.ZoomStepX(i % 2 == 0);
        redraw();
    });
    std::printf("chart navigate op=zoomstep ms=%.2f\n", zoom);
    const double scroll = medianMs([&](int i) {
        view.ScrollBarXMoved((i * 37) % std::max(1, view.ScrollX.maximum - view.ScrollX.pageSize));
        redraw();
    });
    std::printf("chart navigate op=scroll ms=%.2f\n", scroll);
    // Press near M1 (back where a zoom puts it; the scroll left it behind) and drag it.
    view.DefaultMarkers();
    view.MouseMove(static_cast<float>(view.Marker1), 50, true, false);
    view.MouseMove(static_cast<float>(view.Marker1), 50, true, false);
    const double drag = medianMs([&](int i) {
        view.MouseMove(view.ViewStart +
                           view.ViewWidth * (0.1f + 0.01f * static_cast<float>(i % 50)),
                       50, true, false);
        redraw();
    });
    if (view.MouseMode != ChartView::DraggingM1)
        std::fprintf(stderr, "bench-chart: the marker drag did not take M1\n");
    view.MouseUp();
    std::printf("chart navigate op=markerdrag ms=%.2f\n", drag);
    benchPrintExport(*buffer, data);
    return 0;
}
