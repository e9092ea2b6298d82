// The chart's data line drawn from the min/max summary must be the picture of the line through
// every sample: pixel for pixel without antialiasing, within one pixel with it.
#include "ChartFixtures.h"
#include "ChartRenderer.h"
#include "ChartSetpoints.h"
#include "ChartWidget.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using chartfx::BlockSpec;
using chartfx::header;

struct DataSet {
    const char* name;
    std::vector<BlockSpec> blocks;
};

std::vector<DataSet> dataSets() {
    using chartfx::spikes;
    using chartfx::wave;
    std::vector<DataSet> sets;
    sets.push_back({"spikes on a flat run", {{header(8, 0), spikes(150000, 1)}}});
    sets.push_back({"blocks with gaps and parameter changes",
                    {{header(8, 0), wave(40000, 2)},
                     {header(20, 0), spikes(30000, 3)}, // a gap before it
                     {header(23, 0, 2, 0, 0, 500), wave(50000, 4, 40)},
                     {header(23, 0, 2, 0x81, 0, 50), wave(5, 5)},
                     {header(23, 30, 1), std::vector<uint16_t>(20000, 2000)}}});
    sets.push_back({"a few samples", {{header(0, 0), {2000, 60000, 31000}}}});
    return sets;
}

struct View {
    const char* name;
    double startFraction; // of the samples
    double width;         // samples; 0 = all
    float percentLow = 0, percentHigh = 100;
};

const View Views[] = {
    {"full", 0, 0},
    {"a thousandth", 0.37, 0}, // width set from the sample count below
    {"ten samples", 0.5, 10.3},
    {"a few hundred samples", 0.61, 777.7},
    {"ends past the data", 0.9, 0},
    {"zoomed vertically", 0.2, 0, 40.5f, 47.25f},
};

struct Picture {
    QImage image;
    QRect devicePlot;
};

// The line through every sample, as a plain polyline through the same point mapping. A
// point equal to the one before adds no segment; it is left out because the rasteriser treats
// a polyline ending in a zero-length segment as ending without its last pixel.
void everyPoint(const ChartData& data, const ChartRenderer::Mapping& m, bool antialiased,
                std::vector<QPointF>& out) {
    out.clear();
    for (int i = 0; i < data.sampleCount(); ++i) {
        const double y = m.rowOfCode(data.code(i));
        const QPointF p(m.left + m.column(i) + (antialiased ? 0.5 : 0.0),
                        antialiased ? y : std::floor(y));
        if (out.empty() || out.back() != p)
            out.push_back(p);
    }
}

Picture draw(const ChartData& data, const ChartScene& scene, QSize size, bool reduced) {
    Picture p{QImage(size, QImage::Format_ARGB32_Premultiplied), {}};
    p.image.fill(Qt::white);
    QPainter painter(&p.image);
    const QRect plot = ChartRenderer::layout(p.image.rect(), scene).plot;
    const ChartRenderer::Mapping m = ChartRenderer::mapping(painter, plot, scene);
    p.devicePlot = QRect(m.left, m.top, m.width, m.height);
    std::vector<QPointF> path;
    if (reduced) {
        ChartRenderer().dataPath(data, m, scene.antialiased, path);
        ChartRenderer::drawDataPath(painter, path, p.devicePlot, scene.antialiased, 1);
    } else {
        // The plain way: one polyline through every point, with the points themselves lit
        // (the rasteriser leaves out the end pixel of some segments at a join).
        everyPoint(data, m, scene.antialiased, path);
        painter.setClipRect(p.devicePlot);
        painter.setRenderHint(QPainter::Antialiasing, scene.antialiased);
        QPen pen(ChartColors::Data, 1);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawPolyline(path.data(), static_cast<int>(path.size()));
        if (!scene.antialiased)
            painter.drawPoints(path.data(), static_cast<int>(path.size()));
    }
    return p;
}

int ink(const QImage& image, int x, int y) {
    return 255 - qRed(image.pixel(x, y));
}

// Pixels inked in `a` that have nothing inked within one pixel in `b`.
int strayPixels(const QImage& a, const QImage& b) {
    int stray = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (ink(a, x, y) < 96)
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int u = x + dx, v = y + dy;
                    near =
                        u >= 0 && v >= 0 && u < b.width() && v < b.height() && ink(b, u, v) >= 32;
                }
            stray += !near;
        }
    return stray;
}

class SummaryDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { buffer = std::make_unique<SampleBuffer>(); }
    static void TearDownTestSuite() { buffer.reset(); }
    static std::unique_ptr<SampleBuffer> buffer;
};
std::unique_ptr<SampleBuffer> SummaryDrawing::buffer;

TEST_F(SummaryDrawing, GivesThePictureOfEverySample) {
    for (const DataSet& set : dataSets()) {
        chartfx::fill(*buffer, set.blocks);
        ChartData data;
        data.reset(*buffer);
        const int n = data.sampleCount();
        ASSERT_GT(n, 0);
        for (const View& v : Views)
            for (QSize size : {QSize(1200, 500), QSize(1920, 1080), QSize(333, 217)})
                for (bool aa : {false, true}) {
                    ChartScene scene;
                    const double width = v.width > 0               ? v.width
                                         : v.startFraction == 0.37 ? std::max(1.0, n / 1000.0)
                                                                   : n;
                    scene.viewStart = static_cast<float>(v.startFraction * n);
                    scene.viewEnd = static_cast<float>(scene.viewStart + width);
                    scene.percentLow = v.percentLow;
                    scene.percentHigh = v.percentHigh;
                    scene.antialiased = aa;
                    const Picture every = draw(data, scene, size, false);
                    const Picture summary = draw(data, scene, size, true);
                    SCOPED_TRACE(testing::Message()
                                 << set.name << ", view " << v.name << ", " << size.width() << "x"
                                 << size.height() << (aa ? ", antialiased" : ", aliased"));
                    // Something is drawn at all, or the comparison proves nothing.
                    QImage blank(size, QImage::Format_RGB32);
                    blank.fill(Qt::white);
                    if (n >= 1000) {
                        EXPECT_GT(strayPixels(every.image, blank), 0);
                    }
                    // Where the line runs far outside the plot vertically the rasteriser
                    // clips the two paths' segments differently, by a pixel.
                    const bool clipsVertically = v.percentLow != 0 || v.percentHigh != 100;
                    if (!aa && !clipsVertically) {
                        int differing = 0;
                        for (int y = 0; y < size.height(); ++y)
                            for (int x = 0; x < size.width(); ++x)
                                if (every.image.pixel(x, y) != summary.image.pixel(x, y)) {
                                    ++differing;
                                    if (qEnvironmentVariableIsSet("CHART_DEBUG"))
                                        std::printf("%d %d every %08x summary %08x\n", x, y,
                                                    every.image.pixel(x, y),
                                                    summary.image.pixel(x, y));
                                }
                        EXPECT_EQ(differing, 0);
                    } else {
                        EXPECT_EQ(strayPixels(every.image, summary.image), 0);
                        EXPECT_EQ(strayPixels(summary.image, every.image), 0);
                    }
                }
    }
}

TEST_F(SummaryDrawing, DrawsAFewPointsPerColumn) {
    chartfx::fill(*buffer, {{header(8, 0), chartfx::wave(300000, 9)}});
    ChartData data;
    data.reset(*buffer);
    ChartScene scene;
    scene.viewEnd = static_cast<float>(data.sampleCount());
    QImage image(1200, 500, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const ChartRenderer::Mapping m =
        ChartRenderer::mapping(painter, ChartRenderer::layout(image.rect(), scene).plot, scene);
    std::vector<QPointF> path;
    ChartRenderer().dataPath(data, m, false, path);
    EXPECT_LE(path.size(), static_cast<size_t>(6 * m.width + 2));
}

// What the window sees: the whole chart at a device pixel ratio of 2 is the chart at ratio 1
// scaled up, with lines as sharp (two device pixels) rather than smeared.
TEST_F(SummaryDrawing, RendersSharpAtTwiceThePixelRatio) {
    chartfx::fill(*buffer, {{header(8, 0), chartfx::spikes(5000, 4)}});
    ChartData data;
    data.reset(*buffer);
    ChartScene scene;
    scene.viewEnd = static_cast<float>(data.sampleCount());
    scene.marker1 = 600;
    QImage image(QSize(800, 400) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    ChartRenderer renderer;
    renderer.render(painter, QRect(0, 0, 800, 400), data, scene);
    painter.end();
    const QRect plot = ChartRenderer::layout(QRect(0, 0, 800, 400), scene).plot;
    ChartRenderer::Mapping m;
    m.left = plot.left() * 2;
    m.width = plot.width() * 2;
    m.viewEnd = scene.viewEnd;
    const int x = m.left + static_cast<int>(m.column(600));
    const int y = plot.center().y() * 2;
    // The red marker is exactly two device pixels wide.
    EXPECT_EQ(image.pixelColor(x, y), ChartColors::Marker1);
    EXPECT_EQ(image.pixelColor(x + 1, y), ChartColors::Marker1);
    EXPECT_NE(image.pixelColor(x - 1, y), ChartColors::Marker1);
    EXPECT_NE(image.pixelColor(x + 2, y), ChartColors::Marker1);
}

class ChartWidgetTest : public SummaryDrawing {};

// A marker or selection change repaints over the cached picture; a view change redraws it.
TEST_F(ChartWidgetTest, ReusesThePlotWhenOnlyTheOverlayMoves) {
    chartfx::fill(*buffer, {{header(8, 0), chartfx::wave(20000, 6)}});
    ChartData data;
    data.reset(*buffer);
    ChartWidget widget;
    widget.resize(900, 400);
    widget.setData(&data);
    ChartScene scene;
    scene.viewEnd = 20000;
    scene.marker1 = 2500;
    scene.marker2 = 16000;
    widget.setScene(scene);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    widget.repaint();
    const int renders = widget.baseRenders();
    EXPECT_GE(renders, 1);

    scene.marker1 = 3000;
    scene.selectionVisible = true;
    scene.selX1 = 100;
    scene.selX2 = 900;
    widget.setScene(scene);
    widget.repaint();
    EXPECT_EQ(widget.baseRenders(), renders);
    const QImage grabbed = widget.grab().toImage();
    const QRect plot = widget.plotRect();
    ChartRenderer::Mapping m;
    m.left = plot.left();
    m.width = plot.width();
    m.viewEnd = scene.viewEnd;
    EXPECT_EQ(grabbed.pixelColor(m.left + int(m.column(3000)), plot.center().y()),
              ChartColors::Marker1);

    scene.viewStart = 1000;
    widget.setScene(scene);
    widget.repaint();
    EXPECT_EQ(widget.baseRenders(), renders + 1);
    EXPECT_NEAR(widget.sampleAt(plot.left()), 1000.0f, 1e-3f);
    EXPECT_NEAR(widget.sampleAt(plot.right()), 20000.0f, 1e-2f);
    EXPECT_NEAR(widget.percentAt(plot.top()), 100.0f, 1e-3f);
}

} // namespace

// A pinned marker out of view is drawn as an arrow of its colour at the edge it lies beyond;
// unpinned, nothing of it is drawn.
TEST(MarkerArrows, PinnedMarkersOutOfViewPointFromTheirEdge) {
    ChartScene scene;
    scene.viewStart = 100.0f;
    scene.viewEnd = 200.0f;
    scene.marker1 = 10;  // before the view
    scene.marker2 = 500; // after it
    const auto count = [&](bool pinned, const QColor& colour, bool rightHalf) {
        scene.pinnedMarkers = pinned;
        QImage image(600, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        ChartRenderer().renderOverlay(painter, image.rect(), scene);
        painter.end();
        const QRect plot = ChartRenderer::layout(image.rect(), scene).plot;
        int n = 0;
        const int x0 = rightHalf ? plot.center().x() : plot.left();
        const int x1 = rightHalf ? plot.right() : plot.center().x();
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int x = x0; x <= x1; ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    };
    EXPECT_GT(count(true, ChartColors::Marker1, false), 20);
    EXPECT_EQ(count(true, ChartColors::Marker1, true), 0);
    EXPECT_GT(count(true, ChartColors::Marker2, true), 20);
    EXPECT_EQ(count(true, ChartColors::Marker2, false), 0);
    EXPECT_EQ(count(false, ChartColors::Marker1, false), 0);
    EXPECT_EQ(count(false, ChartColors::Marker2, true), 0);
}

// Under the time labels: the date of the first sample in view, then of the first sample of
// each new day, whether the day turns inside a block (its hours run on past 24) or between two.
TEST_F(SummaryDrawing, DatesAtTheLeftEndAndWhereEachDayStarts) {
    frames::Header later = header(9, 0, 60);
    later.start.day = 7;
    chartfx::fill(*buffer, {{header(22, 0, 60), std::vector<uint16_t>(300, 31000)},
                            {later, std::vector<uint16_t>(100, 31000)}});
    ChartData data;
    data.reset(*buffer);
    const struct {
        float start, end;
        std::vector<std::pair<int, QString>> dates;
    } cases[] = {
        {0, 400, {{0, "05-03-2024"}, {120, "06-03-2024"}, {300, "07-03-2024"}}},
        {150, 400, {{150, "06-03-2024"}, {300, "07-03-2024"}}},
        {10, 100, {{10, "05-03-2024"}}},
    };
    for (const auto& c : cases) {
        ChartScene scene;
        scene.viewStart = c.start;
        scene.viewEnd = c.end;
        QImage image(1200, 500, QImage::Format_RGB32);
        QPainter painter(&image);
        ChartRenderer renderer;
        renderer.renderBase(painter, image.rect(), data, scene);
        std::vector<std::pair<int, QString>> dates;
        for (const auto& d : renderer.dateLabels())
            dates.emplace_back(d.index, d.text);
        EXPECT_EQ(dates, c.dates) << c.start;
    }
}

// Blocks drawn against another unit or range than the axis's block are tinted, neighbours of
// one scale together, and carry their own unit and range.
TEST(BlockTints, MarkTheBlocksOfAnotherScale) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const auto range = [&](double a, double b) {
        return locale.toString(a, 'f', 1) + QStringLiteral("…") + locale.toString(b, 'f', 1);
    };
    const std::vector<BlockScale> scales = {
        {0, 100, "°C", 0, 1000},   {100, 50, "кПа", 0, 500},   {150, 50, "кПа", 0, 500},
        {200, 100, "°C", 0, 1000}, {300, 20, "°C", -500, 500},
    };
    const std::vector<ChartBlockTint> fromFirst = BlockTintsOf(scales, 5);
    const std::vector<ChartBlockTint> expected = {
        {100, 100, QStringLiteral("кПа ") + range(0, 50)},
        {300, 20, QStringLiteral("°C ") + range(-50, 50)},
    };
    EXPECT_EQ(fromFirst, expected);
    // From the кПа blocks every °C block is of another scale; past the chain, nothing.
    const std::vector<ChartBlockTint> fromKpa = BlockTintsOf(scales, 120);
    ASSERT_EQ(fromKpa.size(), 3u);
    EXPECT_EQ(fromKpa[0].first, 0);
    EXPECT_EQ(fromKpa[1].first, 200);
    EXPECT_EQ(fromKpa[1].count, 100); // not joined with the next: its range differs
    EXPECT_EQ(fromKpa[2].first, 300);
    EXPECT_TRUE(BlockTintsOf(scales, 400).empty());
    EXPECT_TRUE(BlockTintsOf({{0, 10, "°C", 0, 1000}, {10, 10, "°C", 0, 1000}}, 3).empty());
}

TEST_F(SummaryDrawing, TintsTheColumnsOfTheirBlocksOnly) {
    chartfx::fill(*buffer, {{header(8, 0), std::vector<uint16_t>(400, 2000)}});
    ChartData data;
    data.reset(*buffer);
    ChartScene scene;
    scene.viewEnd = 400;
    scene.tints = {{200, 100, QStringLiteral("кПа")}};
    QImage image(1000, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    ChartRenderer renderer;
    renderer.renderBase(painter, image.rect(), data, scene);
    painter.end();
    const ChartRenderer::Layout l = ChartRenderer::layout(image.rect(), scene);
    const auto tinted = [&](int index) {
        const int x = l.plot.left() + qRound(index * (l.plot.width() - 1) / 400.0);
        int n = 0;
        for (int y = l.plot.top(); y <= l.plot.bottom(); ++y)
            n += image.pixelColor(x, y) == ChartColors::OtherScale;
        return n;
    };
    EXPECT_GT(tinted(225), l.plot.height() / 2); // between the grid lines
    EXPECT_GT(tinted(275), l.plot.height() / 2);
    EXPECT_EQ(tinted(150), 0);
    EXPECT_EQ(tinted(350), 0);
}

TEST(MarkerTags, AreTheReadoutsValueAndUnit) {
    EXPECT_EQ(MarkerTagText({"12:00:00", "05-03-2024", " 12.34", "°C  "}),
              QStringLiteral("12.34 °C"));
    EXPECT_EQ(MarkerTagText({"", "", "  0.00", " "}), QStringLiteral("0.00"));
    EXPECT_EQ(MarkerTagText({"", "", " ", " "}), QString());
}
