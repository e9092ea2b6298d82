#include "ChartRenderer.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QStaticText>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

// A caller's clip (a print page) is kept; without one the plot gets a plain rectangle, which
// the raster engine clips far faster than an intersection of clips made under two transforms.
void clipTo(QPainter& painter, const QRect& deviceRect) {
    painter.setClipRect(deviceRect, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

const QColor Background{255, 255, 255};
const QColor Frame{96, 96, 96};
const QColor Grid{222, 222, 222}; // solid and light: filled, not stroked with a dash
const QColor Text{0, 0, 0};

QFont titleFont() {
    QFont f = ChartRenderer::labelFont();
    f.setPixelSize(14);
    f.setBold(true);
    f.setItalic(true);
    return f;
}

QFont axisTitleFont() {
    QFont f = ChartRenderer::labelFont();
    f.setPixelSize(13);
    f.setBold(true);
    return f;
}

// The painter's world transform set so that coordinates are device pixels; the transform it
// replaces is returned. Whatever scaling the device adds (a pixel ratio) is undone too.
QTransform toDevicePixels(QPainter& painter) {
    const QTransform world = painter.worldTransform();
    const QTransform deviceScale = world.inverted() * painter.deviceTransform();
    painter.setWorldTransform(deviceScale.inverted());
    return world;
}

// A vertical line one or more device pixels wide, drawn as a filled rectangle so that its
// pixels do not depend on the pen's rasterisation.
void vline(QPainter& p, int x, double y1, double y2, const QColor& color, int width) {
    const int a = static_cast<int>(std::floor(std::min(y1, y2)));
    const int b = static_cast<int>(std::floor(std::max(y1, y2)));
    p.fillRect(QRect(x - (width - 1) / 2, a, width, b - a + 1), color);
}

// Rows y0..y1 of pixel column x.
struct ColumnSpan {
    int x, y0, y1;
};

// Fills spans given in ascending x. Walking one column down touches a new memory page at
// every row of a wide image; neighbouring columns are filled together a few rows at a time
// instead, so that the rows' pages and cache lines are reused across the columns. Same pixels
// either way.
void fillSpans(uchar* bits, qsizetype stride, const std::vector<ColumnSpan>& spans, QRgb color) {
    constexpr int StripWidth = 16; // pixels of one 64-byte cache line
    constexpr int BandHeight = 32; // rows whose pages stay in the TLB together
    for (size_t i = 0; i < spans.size();) {
        size_t end = i + 1;
        int top = spans[i].y0, bottom = spans[i].y1;
        while (end < spans.size() && spans[end].x < spans[i].x + StripWidth) {
            top = std::min(top, spans[end].y0);
            bottom = std::max(bottom, spans[end].y1);
            ++end;
        }
        for (int band = top; band <= bottom; band += BandHeight) {
            const int bandEnd = std::min(bottom, band + BandHeight - 1);
            for (size_t k = i; k < end; ++k) {
                const int y0 = std::max(band, spans[k].y0), y1 = std::min(bandEnd, spans[k].y1);
                uchar* pixel = bits + static_cast<qsizetype>(y0) * stride + 4 * spans[k].x;
                for (int y = y0; y <= y1; ++y, pixel += stride)
                    *reinterpret_cast<QRgb*>(pixel) = color;
            }
        }
        i = end;
    }
}

// A piece of the line that runs one pixel along column x, steps over to column x + 1 and runs
// one pixel along that (how the line leaves one full column and enters the next), added to the
// two columns' spans instead of being stroked. The rows are those the raster engine's cosmetic
// pen lights for that piece: column x from the step's start up to the row before its end, and
// where the step goes down five rows or more and the line then turns up, also the row under
// its end in column x + 1. Pieces of any other shape, or near the plot's edges where the clip
// may move the pixels, are left to the stroker (false).
bool joinIntoSpans(const std::vector<QPointF>& ends, const std::vector<int>& spanOf, size_t first,
                   size_t end, const QRect& plot, std::vector<ColumnSpan>& spans) {
    if (end - first != 4)
        return false;
    const QPointF p0 = ends[first], p1 = ends[first + 1], p2 = ends[first + 2],
                  p3 = ends[first + 3];
    const auto whole = [](double v) { return v == std::floor(v) && std::abs(v) < 1e7; };
    if (!whole(p0.x()) || !whole(p0.y()) || !whole(p1.y()) || !whole(p2.y()) || !whole(p3.y()))
        return false;
    const int x = static_cast<int>(p0.x());
    const int y0 = static_cast<int>(p0.y()), a = static_cast<int>(p1.y()),
              b = static_cast<int>(p2.y()), y3 = static_cast<int>(p3.y());
    if (p1.x() != p0.x() || p2.x() != p0.x() + 1 || p3.x() != p2.x() || std::abs(y0 - a) != 1 ||
        std::abs(y3 - b) != 1)
        return false;
    const int s0 = spanOf[first + 1], s1 = spanOf[first + 2];
    if (s0 < 0 || s1 < 0 || spans[static_cast<size_t>(s0)].x != x ||
        spans[static_cast<size_t>(s1)].x != x + 1)
        return false;
    constexpr int Margin = 2;
    const int top = std::min({y0, a, b, y3}), bottom = std::max({y0, a, b, y3}) + 1;
    if (x - Margin < plot.left() || x + 1 + Margin > plot.right() || top - Margin < plot.top() ||
        bottom + Margin > plot.bottom())
        return false;
    ColumnSpan& from = spans[static_cast<size_t>(s0)];
    ColumnSpan& to = spans[static_cast<size_t>(s1)];
    from.y0 = std::min(from.y0, b > a ? a : b < a ? b + 1 : a);
    from.y1 = std::max(from.y1, b > a ? b - 1 : a);
    to.y0 = std::min(to.y0, b);
    to.y1 = std::max(to.y1, y3 < b && b - a >= 5 ? b + 1 : b);
    return true;
}

// 1, 2 or 5 times a power of ten, at least `raw`.
double niceStep(double raw) {
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * mag >= raw * (1 - 1e-9))
            return m * mag;
    return 10 * mag;
}

// The plot columns of samples first..first+count-1, clipped to the plot; nothing out of view.
std::optional<std::pair<long long, long long>> spanColumns(const ChartRenderer::Mapping& m,
                                                           int first, int count) {
    if (count <= 0)
        return std::nullopt;
    const long long x1 = std::max<long long>(m.column(first), 0);
    const long long x2 = std::min<long long>(m.column(first + count - 1), m.width - 1);
    if (x1 > x2)
        return std::nullopt;
    return std::make_pair(x1, x2);
}

// Percent of a setpoint between the marks' extent, as a sample code's percent is placed.
double setpointPercent(const ChartRenderer::Mapping& m, double percent) {
    return m.percentMin + percent * (m.percentMax - m.percentMin) / 100.0;
}

// The plot columns a setpoint spans, clipped to the plot; nothing when it is out of view.
std::optional<std::pair<long long, long long>> setpointColumns(const ChartRenderer::Mapping& m,
                                                               const ChartSetpoint& sp) {
    if (sp.count <= 0)
        return std::nullopt;
    const long long x1 = std::max<long long>(0, m.column(sp.first));
    const long long x2 = std::min<long long>(m.width - 1, m.column(sp.first + sp.count - 1));
    if (x2 < x1)
        return std::nullopt;
    return std::pair{x1, x2};
}

} // namespace

QFont ChartRenderer::labelFont() {
    QFont f;
    f.setPixelSize(11);
    return f;
}

ChartRenderer::Layout ChartRenderer::layout(const QRect& rect, const ChartScene& scene) {
    const QFontMetrics label(labelFont());
    const QFontMetrics title(titleFont());
    const int titleHeight = title.height() + 6;
    const int left = std::max(80, rect.width() * std::clamp(scene.leftMarginPercent, 0, 50) / 100);
    const int right = label.horizontalAdvance(QStringLiteral("00:00:00")) / 2 + 6;
    const int bottom = 2 * label.height() + 10;
    Layout l;
    l.outer = rect;
    l.plot = QRect(rect.left() + left, rect.top() + titleHeight,
                   std::max(10, rect.width() - left - right),
                   std::max(10, rect.height() - titleHeight - bottom));
    return l;
}

ChartRenderer::Mapping ChartRenderer::mapping(QPainter& painter, const QRect& plot,
                                              const ChartScene& scene) {
    const QRectF dev = painter.deviceTransform().mapRect(QRectF(plot));
    Mapping m;
    m.left = static_cast<int>(std::lround(dev.left()));
    m.top = static_cast<int>(std::lround(dev.top()));
    m.width = std::max(2, static_cast<int>(std::lround(dev.right())) - m.left);
    m.height = std::max(2, static_cast<int>(std::lround(dev.bottom())) - m.top);
    m.viewStart = scene.viewStart;
    m.viewEnd = std::max<double>(scene.viewEnd, m.viewStart + 1e-3);
    m.percentLow = scene.percentLow;
    m.percentHigh = std::max<double>(scene.percentHigh, m.percentLow + 1e-6);
    m.percentMin = scene.percentMin;
    m.percentMax = scene.percentMax;
    return m;
}

void ChartRenderer::dataPath(const ChartData& data, const Mapping& m, bool antialiased,
                             std::vector<QPointF>& out) const {
    out.clear();
    const int n = data.sampleCount();
    if (n == 0)
        return;
    const double xOffset = m.left + (antialiased ? 0.5 : 0.0);
    const auto snap = [&](double y) { return antialiased ? y : std::floor(y); };
    const auto pointAt = [&](long long column, double y) {
        const QPointF p(xOffset + static_cast<double>(column), y);
        if (out.empty() || out.back() != p)
            out.push_back(p);
    };
    const auto point = [&](long long column, uint16_t code) {
        pointAt(column, snap(m.rowOfCode(code)));
    };
    const auto raw = [&](int i) { point(m.column(i), data.code(i)); };
    if (n == 1) {
        // A lone sample has no neighbour to join, and its column is the plot's left edge
        // under the axis and the markers: it is drawn over its own period instead.
        const double y = snap(m.rowOfCode(data.code(0)));
        pointAt(m.column(0), y);
        pointAt(m.column(1), y);
        return;
    }
    const double scale = m.columnScale();
    const long long lastColumn = m.width - 1;

    // The samples whose columns lie on the plot: [a, b].
    int a = static_cast<int>(std::clamp(std::floor(m.viewStart - 0.5 / scale), 0.0, n - 1.0));
    while (a > 0 && m.column(a - 1) >= 0)
        --a;
    while (a < n && m.column(a) < 0)
        ++a;
    int b = static_cast<int>(std::clamp(std::floor(m.viewEnd + 0.5 / scale), 0.0, n - 1.0));
    while (b + 1 < n && m.column(b + 1) <= lastColumn)
        ++b;
    while (b >= 0 && m.column(b) > lastColumn)
        --b;

    // The line comes in from the sample before and leaves to the sample after.
    if (a > 0)
        raw(a - 1);
    for (int s = a; s <= b;) {
        const long long c = m.column(s);
        const double guess = std::ceil(m.viewStart + (static_cast<double>(c) + 0.5) / scale);
        int e = static_cast<int>(std::clamp(guess, static_cast<double>(s + 1), b + 1.0));
        while (e > s + 1 && m.column(e - 1) > c)
            --e;
        while (e <= b && m.column(e) <= c)
            ++e;
        if (e - s <= 4) {
            for (int i = s; i < e; ++i)
                raw(i);
        } else {
            // Within one column every segment is vertical, so first, highest, lowest and
            // last cover exactly the pixels that all of them would. The rasteriser decides
            // the pixels at a join by the directions of the segments that meet there, so the
            // line also leaves the first point and reaches the last one as the samples do:
            // a one-pixel step toward the next (from the previous) sample on another row.
            const CodeRange r = data.range(s, e);
            const uint16_t first = data.code(s), last = data.code(e - 1);
            const double yFirst = snap(m.rowOfCode(first)), yLast = snap(m.rowOfCode(last));
            if (snap(m.rowOfCode(r.high)) == snap(m.rowOfCode(r.low))) {
                point(c, first);
            } else {
                int next = s + 1;
                while (next < e && snap(m.rowOfCode(data.code(next))) == yFirst)
                    ++next;
                int previous = e - 2;
                while (previous > s && snap(m.rowOfCode(data.code(previous))) == yLast)
                    --previous;
                const double leave = snap(m.rowOfCode(data.code(next))) > yFirst ? 1 : -1;
                const double arrive = yLast > snap(m.rowOfCode(data.code(previous))) ? 1 : -1;
                point(c, first);
                pointAt(c, yFirst + leave);
                point(c, r.high);
                point(c, r.low);
                pointAt(c, yLast - arrive);
                point(c, last);
            }
        }
        s = e;
    }
    if (b + 1 < n)
        raw(b + 1);
}

void ChartRenderer::drawDataPath(QPainter& painter, const std::vector<QPointF>& points,
                                 const QRect& devicePlot, bool antialiased, int penWidth) {
    if (points.empty())
        return;
    painter.save();
    const bool callerClips = painter.hasClipping();
    toDevicePixels(painter);
    clipTo(painter, devicePlot);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    QPen pen(ChartColors::Data, penWidth);
    pen.setCosmetic(true);
    painter.setPen(pen);
    if (antialiased) {
        if (points.size() > 1)
            painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        else
            painter.drawPoint(points.front());
        painter.restore();
        return;
    }
    // Without antialiasing the points of one pixel column are joined by vertical segments,
    // which together light exactly the pixels from the column's top point to its bottom one:
    // that span is filled directly, far faster than stroking it. The rasteriser then draws one
    // polyline through each column's first and last point, which holds the lines between
    // neighbouring columns exactly as the line through every point has them.
    const auto clampToInt = [](double v) { return static_cast<int>(std::clamp(v, -1e7, 1e7)); };
    QImage* image = painter.device()->devType() == QInternal::Image
                        ? static_cast<QImage*>(painter.device())
                        : nullptr;
    const bool direct =
        image && penWidth == 1 && !callerClips && painter.deviceTransform().isIdentity() &&
        (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32 ||
         image->format() == QImage::Format_ARGB32_Premultiplied) &&
        devicePlot.intersected(image->rect()) == devicePlot;
    const QRgb color = ChartColors::Data.rgba();
    uchar* const bits = direct ? image->bits() : nullptr; // detaches once, not per row
    const qsizetype stride = direct ? image->bytesPerLine() : 0;
    std::vector<QPointF> ends;
    std::vector<bool> breakBefore;
    std::vector<ColumnSpan> spans;
    std::vector<int> spanOf; // per point of `ends`: its column's span, or -1
    ends.reserve(points.size() / 2 + 2);
    breakBefore.reserve(points.size() / 2 + 2);
    if (direct) {
        spans.reserve(static_cast<size_t>(devicePlot.width()));
        spanOf.reserve(points.size() / 2 + 2);
    }
    for (size_t i = 0; i < points.size();) {
        size_t j = i;
        double top = points[i].y(), bottom = top;
        while (j + 1 < points.size() && points[j + 1].x() == points[i].x()) {
            ++j;
            top = std::min(top, points[j].y());
            bottom = std::max(bottom, points[j].y());
        }
        // The polyline keeps how the line enters and leaves the column: its first two and
        // last two points.
        for (size_t k = i; k <= j; ++k)
            if (k < i + 2 || k + 2 > j) {
                // Between the second and the last but one point the line only runs inside
                // the filled span: it need not be stroked.
                breakBefore.push_back(j >= i + 3 && k == j - 1);
                ends.push_back(points[k]);
            }
        const int x = clampToInt(points[i].x());
        if (direct) {
            int span = -1;
            if (x >= devicePlot.left() && x <= devicePlot.right()) {
                const int y0 = std::max(clampToInt(top), devicePlot.top());
                const int y1 = std::min(clampToInt(bottom), devicePlot.bottom());
                if (y0 <= y1) {
                    span = static_cast<int>(spans.size());
                    spans.push_back({x, y0, y1});
                }
            }
            spanOf.resize(ends.size(), span);
        } else {
            const int y = clampToInt(top);
            painter.fillRect(QRect(x - (penWidth - 1) / 2, y, penWidth, clampToInt(bottom) - y + 1),
                             ChartColors::Data);
        }
        i = j + 1;
    }
    const bool polyline = ends.size() > 1 && std::find(breakBefore.begin(), breakBefore.end(),
                                                       true) == breakBefore.end();
    // The pieces of the line between breaks; those the spans can take are taken by them.
    std::vector<std::pair<size_t, size_t>> pieces;
    for (size_t k = 0; !polyline && k < ends.size();) {
        size_t e = k + 1;
        while (e < ends.size() && !breakBefore[e])
            ++e;
        if (!direct || !joinIntoSpans(ends, spanOf, k, e, devicePlot, spans))
            pieces.emplace_back(k, e);
        k = e;
    }
    if (direct)
        fillSpans(bits, stride, spans, color);
    if (polyline) {
        painter.drawPolyline(ends.data(), static_cast<int>(ends.size()));
    } else if (!pieces.empty()) {
        QPainterPath path;
        path.reserve(static_cast<int>(ends.size()));
        for (const auto& [first, end] : pieces) {
            path.moveTo(ends[first]);
            for (size_t k = first + 1; k < end; ++k)
                path.lineTo(ends[k]);
        }
        QPen flat = pen;
        flat.setCapStyle(Qt::FlatCap);
        painter.setPen(flat);
        painter.drawPath(path);
    }
    painter.restore();
}

void ChartRenderer::render(QPainter& painter, const QRect& rect, const ChartData& data,
                           const ChartScene& scene) {
    renderBase(painter, rect, data, scene);
    renderOverlay(painter, rect, scene);
}

void ChartRenderer::renderBase(QPainter& painter, const QRect& rect, const ChartData& data,
                               const ChartScene& scene) {
    const Layout l = layout(rect, scene);
    painter.save();
    const Mapping m = mapping(painter, l.plot, scene);
    const QRect devPlot(m.left, m.top, m.width, m.height);
    if (!scene.tints.empty() && painter.deviceTransform().type() == QTransform::TxNone) {
        // The tints are opaque and cover whole device pixels here: the background goes only
        // around them instead of being painted over.
        QRegion background(rect);
        for (const ChartBlockTint& t : scene.tints)
            if (const auto columns = spanColumns(m, t.first, t.count))
                background -=
                    QRect(m.left + static_cast<int>(columns->first), m.top,
                          static_cast<int>(columns->second - columns->first + 1), m.height);
        for (const QRect& part : background)
            painter.fillRect(part, Background);
    } else {
        painter.fillRect(rect, Background);
    }
    const double sx = std::hypot(painter.deviceTransform().m11(), painter.deviceTransform().m12());
    const int penWidth = std::max(1, static_cast<int>(std::lround(sx)));

    const QFont font = labelFont();
    const QFontMetrics fm(font);
    painter.setFont(font);

    // Title.
    painter.setFont(titleFont());
    painter.setPen(Text);
    painter.drawText(QRect(l.plot.left(), rect.top(), l.plot.width(), l.plot.top() - rect.top()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Архив"));
    painter.setFont(font);

    // Ticks are placed in device pixels, their labels in the painter's own coordinates.
    struct Tick {
        int pos;
        QString text;
        int index = 0;
    };
    std::vector<Tick> valueTicks, timeTicks;
    const double vLow = scene.valueLow, vHigh = scene.valueHigh;
    double vStep = 0;
    if (vHigh > vLow && std::isfinite(vHigh - vLow)) {
        const double rows = std::max(2, l.plot.height() / 36);
        vStep = niceStep((vHigh - vLow) / rows);
        const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(vStep))), 0, 6);
        QLocale locale; // the system's decimal separator, no digit grouping on an axis
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        for (double k = std::ceil(vLow / vStep - 1e-9); k * vStep <= vHigh + vStep * 1e-9; ++k) {
            const double v = k * vStep;
            const double y = m.top + 0.5 + (vHigh - v) * (m.height - 1) / (vHigh - vLow);
            valueTicks.push_back(
                {static_cast<int>(std::floor(y)),
                 locale.toString(std::abs(v) < vStep * 1e-9 ? 0.0 : v, 'f', decimals)});
            if (valueTicks.size() > 200)
                break;
        }
    }
    if (!scene.empty) {
        const double span = m.viewEnd - m.viewStart;
        const double minGap = fm.horizontalAdvance(scene.seconds ? QStringLiteral("000:00:00")
                                                                 : QStringLiteral("000:00")) +
                              24.0;
        // Labels at least twenty samples apart: closer ones repeat the same minute.
        const double step = std::max(20.0, niceStep(span * minGap / l.plot.width()));
        for (double i = std::ceil(m.viewStart / step) * step; i <= m.viewEnd; i += step) {
            const long long c = m.column(i);
            if (c < 0 || c >= m.width)
                continue;
            timeTicks.push_back({m.left + static_cast<int>(c),
                                 data.timeLabel(static_cast<int>(i), scene.seconds),
                                 static_cast<int>(i)});
            if (timeTicks.size() > 200)
                break;
        }
    }

    const QTransform toLogical = painter.deviceTransform().inverted();
    {
        // Grid and frame in device pixels.
        painter.save();
        toDevicePixels(painter);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Blocks of another scale under the grid, as the background.
        for (const ChartBlockTint& t : scene.tints) {
            const auto columns = spanColumns(m, t.first, t.count);
            if (columns)
                painter.fillRect(QRect(m.left + static_cast<int>(columns->first), m.top,
                                       static_cast<int>(columns->second - columns->first + 1),
                                       m.height),
                                 ChartColors::OtherScale);
        }
        for (const Tick& t : valueTicks)
            if (t.pos > m.top && t.pos < m.top + m.height - 1)
                painter.fillRect(QRect(m.left, t.pos, m.width, penWidth), Grid);
        for (const Tick& t : timeTicks)
            if (t.pos > m.left && t.pos < m.left + m.width - 1)
                painter.fillRect(QRect(t.pos, m.top, penWidth, m.height), Grid);

        // Marks, then the data over them.
        clipTo(painter, devPlot);
        for (const ChartMark& mark : data.marks()) {
            const bool shown =
                mark.kind == ChartMark::Gap ? scene.showGapMarks : scene.showParameterMarks;
            if (!shown)
                continue;
            const long long c = m.column(mark.x);
            if (c < 0 || c >= m.width)
                continue;
            vline(painter, m.left + static_cast<int>(c), m.row(m.percentMin), m.row(m.percentMax),
                  mark.kind == ChartMark::Gap ? ChartColors::Gap : ChartColors::Parameters,
                  penWidth);
        }
        for (const int x : scene.clockBackMarks) {
            const long long c = m.column(x);
            if (c >= 0 && c < m.width)
                vline(painter, m.left + static_cast<int>(c), m.row(m.percentMin),
                      m.row(m.percentMax), ChartColors::ClockBack, penWidth);
        }
        for (const ChartSetpoint& sp : scene.setpoints) {
            const auto columns = setpointColumns(m, sp);
            if (!columns)
                continue;
            const auto [x1, x2] = *columns;
            const double high = m.row(setpointPercent(m, sp.bandHigh));
            const double low = m.row(setpointPercent(m, sp.bandLow));
            painter.fillRect(QRectF(m.left + x1, std::floor(high), x2 - x1 + 1,
                                    std::max(1.0, std::floor(low) - std::floor(high) + 1)),
                             ChartColors::SetpointBand);
            painter.fillRect(QRectF(m.left + x1, std::floor(m.row(setpointPercent(m, sp.percent))),
                                    x2 - x1 + 1, penWidth),
                             ChartColors::Setpoint);
        }
        painter.restore();
    }
    if (!scene.tints.empty()) {
        // Each tinted block's unit and range at its top, where its visible part has room.
        painter.save();
        painter.setClipRect(l.plot);
        painter.setPen(ChartColors::OtherScaleText);
        const QTransform logical = painter.deviceTransform().inverted();
        const int h = fm.height();
        for (const ChartBlockTint& t : scene.tints) {
            const auto columns = spanColumns(m, t.first, t.count);
            if (!columns)
                continue;
            const double x1 = logical.map(QPointF(m.left + columns->first, 0)).x();
            const double x2 = logical.map(QPointF(m.left + columns->second + 1, 0)).x();
            const double w = fm.horizontalAdvance(t.label) + 6;
            if (x2 - x1 < w)
                continue;
            // Below the markers' tags, which take the plot's first line.
            painter.drawText(QRectF(x1 + 3, l.plot.top() + h + 6, w, h),
                             Qt::AlignLeft | Qt::AlignVCenter, t.label);
        }
        painter.restore();
    }
    if (!scene.setpoints.empty()) {
        // Labels at the left end of each line's visible part, above it.
        painter.save();
        painter.setClipRect(l.plot);
        painter.setPen(ChartColors::Setpoint);
        const QTransform logical = painter.deviceTransform().inverted();
        std::vector<std::pair<QString, QStaticText>> labels;
        const double ascent = QFontMetricsF(painter.font()).ascent(); // drawn from the top left
        for (const ChartSetpoint& sp : scene.setpoints) {
            const auto columns = setpointColumns(m, sp);
            if (!columns)
                continue;
            const QPointF at = logical.map(
                QPointF(m.left + columns->first + 3, m.row(setpointPercent(m, sp.percent)) - 2));
            // Most blocks carry the same few labels: each is laid out once per frame.
            auto cached = std::find_if(labels.begin(), labels.end(),
                                       [&](const auto& e) { return e.first == sp.label; });
            if (cached == labels.end()) {
                labels.emplace_back(sp.label, QStaticText(sp.label));
                cached = labels.end() - 1;
                cached->second.prepare(painter.transform(), painter.font());
            }
            painter.drawStaticText(at - QPointF(0, ascent), cached->second);
        }
        painter.restore();
    }
    if (!scene.empty) {
        dataPath(data, m, scene.antialiased, path_);
        drawDataPath(painter, path_, devPlot, scene.antialiased, penWidth);
    }

    {
        // Frame and tick marks.
        painter.save();
        toDevicePixels(painter);
        painter.setRenderHint(QPainter::Antialiasing, false);
        const int w = penWidth;
        const QColor f = Frame;
        painter.fillRect(QRect(m.left - w, m.top - w, m.width + 2 * w, w), f);
        painter.fillRect(QRect(m.left - w, m.top + m.height, m.width + 2 * w, w), f);
        painter.fillRect(QRect(m.left - w, m.top, w, m.height), f);
        painter.fillRect(QRect(m.left + m.width, m.top, w, m.height), f);
        const int tickLength = 4 * w;
        for (const Tick& t : valueTicks)
            painter.fillRect(QRect(m.left - w - tickLength, t.pos, tickLength, w), Text);
        for (const Tick& t : timeTicks)
            painter.fillRect(QRect(t.pos, m.top + m.height + w, w, tickLength), Text);
        // Minor ticks of the value axis, inside the plot.
        if (vStep > 0 && valueTicks.size() >= 2) {
            const double pitch = (valueTicks[1].pos - valueTicks[0].pos) / 9.0;
            for (size_t k = 0; k + 1 <= valueTicks.size(); ++k)
                for (int j = -9; j < 9; ++j) {
                    const int y = static_cast<int>(std::lround(valueTicks[k].pos + j * pitch));
                    if (j % 9 != 0 && y > m.top && y < m.top + m.height - 1 && (j > 0 || k == 0))
                        painter.fillRect(QRect(m.left, y, 2 * w, w), Text);
                }
        }
        painter.restore();
    }

    // Labels.
    painter.setPen(Text);
    const int labelHeight = fm.height();
    for (const Tick& t : valueTicks) {
        const QPointF at = toLogical.map(QPointF(m.left, t.pos + 0.5));
        painter.drawText(QRectF(rect.left() + labelHeight + 4, at.y() - labelHeight / 2.0,
                                at.x() - rect.left() - labelHeight - 12, labelHeight),
                         Qt::AlignRight | Qt::AlignVCenter, t.text);
    }
    double lastRight = -1e9;
    timeLabels_.clear();
    for (const Tick& t : timeTicks) {
        // A label like its neighbour tells nothing; its tick stays.
        if (t.text.isEmpty() || (!timeLabels_.empty() && timeLabels_.back().text == t.text))
            continue;
        const QPointF at = toLogical.map(QPointF(t.pos + 0.5, m.top + m.height));
        const double w = fm.horizontalAdvance(t.text);
        const double x = at.x() - w / 2;
        if (x < lastRight + 6)
            continue;
        painter.drawText(QRectF(x, l.plot.bottom() + 6, w + 1, labelHeight), Qt::AlignCenter,
                         t.text);
        timeLabels_.push_back({t.index, t.text});
        lastRight = x + w;
    }
    const QRect titleRow(l.plot.left(), l.plot.bottom() + 6 + labelHeight, l.plot.width(),
                         rect.bottom() - l.plot.bottom() - 6 - labelHeight);
    const QString axisTitle = scene.seconds ? QStringLiteral("t, с") : QStringLiteral("t, мин");
    painter.drawText(titleRow, Qt::AlignCenter, axisTitle);
    drawDates(painter, data, scene, m, titleRow, toLogical, fm.horizontalAdvance(axisTitle));

    // The value axis title, reading upwards along the left edge.
    painter.save();
    painter.setFont(axisTitleFont());
    painter.translate(rect.left() + 2, l.plot.center().y());
    painter.rotate(-90);
    const int titleWidth = l.plot.height();
    painter.drawText(QRect(-titleWidth / 2, 0, titleWidth, QFontMetrics(axisTitleFont()).height()),
                     Qt::AlignCenter, scene.valueTitle);
    painter.restore();

    painter.restore();
}

void ChartRenderer::drawDates(QPainter& painter, const ChartData& data, const ChartScene& scene,
                              const Mapping& m, const QRect& row, const QTransform& toLogical,
                              int titleWidth) {
    // The time labels' hours run on past 24 within a block: the calendar date beside them, at
    // the left end and where each new day starts, on the row of the axis title.
    dateLabels_.clear();
    if (scene.empty || data.sampleCount() == 0 || row.height() <= 0)
        return;
    const int last = data.sampleCount() - 1;
    const int first = std::clamp(static_cast<int>(std::ceil(m.viewStart)), 0, last);
    const int end = std::clamp(static_cast<int>(std::floor(m.viewEnd)), 0, last);
    std::vector<int> starts{first};
    int64_t day = data.sampleSeconds(first) / 86400;
    const auto& blocks = data.blocks();
    for (int k = data.blockAt(first); k < static_cast<int>(blocks.size()) && starts.size() < 200;
         ++k) {
        const PlotBlock& b = blocks[static_cast<size_t>(k)];
        if (b.first > end)
            break;
        if (b.count <= 0 || b.period <= 0)
            continue;
        // The first sample of each day after `day` within this block's part of the view.
        const int from = std::max(b.first, first);
        const int to = std::min(b.first + b.count - 1, end);
        while (starts.size() < 200) {
            const int64_t next = (day + 1) * 86400;
            const int64_t offset =
                std::max<int64_t>(0, (next - b.startSeconds + b.period - 1) / b.period); // ceil
            int at = static_cast<int>(
                std::min<int64_t>(b.first + offset, std::numeric_limits<int>::max()));
            at = std::max(at, from);
            if (at > to)
                break;
            day = data.sampleSeconds(at) / 86400;
            starts.push_back(at);
        }
    }
    const QFontMetrics fm(painter.font());
    const double titleLeft = row.center().x() - titleWidth / 2.0 - 6;
    const double titleRight = row.center().x() + titleWidth / 2.0 + 6;
    double lastRight = -1e9;
    for (size_t i = 0; i < starts.size(); ++i) {
        const QString text = ChartFeed::DateText(data.sampleSeconds(starts[i]));
        const double w = fm.horizontalAdvance(text) + 1;
        double x = row.left();
        if (i > 0) {
            x = toLogical.map(QPointF(m.left + m.column(starts[i]) + 0.5, 0)).x();
            x = std::min<double>(x, row.right() + 1 - w);
        }
        // Written only where it is clear of the previous date and of the axis title.
        if (x < lastRight + 6 || (x < titleRight && x + w > titleLeft))
            continue;
        painter.drawText(QRectF(x, row.top(), w, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
        dateLabels_.push_back({starts[i], text});
        lastRight = x + w;
    }
}

void ChartRenderer::renderOverlay(QPainter& painter, const QRect& rect, const ChartScene& scene) {
    const Layout l = layout(rect, scene);
    painter.save();
    const Mapping m = mapping(painter, l.plot, scene);
    const double sx = std::hypot(painter.deviceTransform().m11(), painter.deviceTransform().m12());
    const int penWidth = std::max(1, static_cast<int>(std::lround(sx)));
    toDevicePixels(painter);
    clipTo(painter, QRect(m.left, m.top, m.width, m.height));
    painter.setRenderHint(QPainter::Antialiasing, false);

    if (scene.selectionVisible) {
        const long long x1 = m.left + m.column(scene.selX1);
        const long long x2 = m.left + m.column(scene.selX2);
        const double y1 = m.row(scene.selY1), y2 = m.row(scene.selY2);
        const QRectF r(
            QPointF(std::clamp<double>(std::min(x1, x2), -1e6, 1e6), std::floor(std::min(y1, y2))),
            QPointF(std::clamp<double>(std::max(x1, x2), -1e6, 1e6), std::floor(std::max(y1, y2))));
        QPen pen(ChartColors::Selection, penWidth);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
    }
    // M2 first, so that M1 stays visible where the two coincide.
    const struct {
        int index;
        QColor color;
        const char* name;
        const QString& value;
    } markers[] = {{scene.marker2, ChartColors::Marker2, "M2", scene.marker2Tag},
                   {scene.marker1, ChartColors::Marker1, "M1", scene.marker1Tag}};
    struct Tag {
        int x;
        QColor color;
        const char* name;
        QString value;
    };
    std::vector<Tag> tags;
    struct Arrow {
        bool right; // beyond the right edge
        QColor color;
        const char* name;
    };
    std::vector<Arrow> arrows;
    for (const auto& mk : markers) {
        if (mk.index < 0)
            continue;
        const long long c = m.column(mk.index);
        if (c < 0 || c >= m.width) {
            if (scene.pinnedMarkers)
                arrows.push_back({c >= m.width, mk.color, mk.name});
            continue;
        }
        vline(painter, m.left + static_cast<int>(c), m.row(m.percentMin), m.row(m.percentMax),
              mk.color, penWidth);
        tags.push_back({m.left + static_cast<int>(c), mk.color, mk.name, mk.value});
    }
    painter.restore();

    // A name at the top of each marker line, so that it is found among the boundary marks.
    if (tags.empty() && arrows.empty())
        return;
    painter.save();
    QFont font = labelFont();
    font.setBold(true);
    painter.setFont(font);
    const QFontMetrics fm(font);
    // A pinned marker out of view: an arrow at the edge it lies beyond, its name beside it, the
    // second one lower where both lie beyond the same edge.
    int arrowRow[2] = {0, 0};
    for (const Arrow& a : arrows) {
        const int h = fm.height();
        const double y = l.plot.top() + 2 + arrowRow[a.right] * (h + 2);
        ++arrowRow[a.right];
        const double tip = a.right ? l.plot.right() - 1 : l.plot.left() + 1;
        const double base = a.right ? tip - h * 0.6 : tip + h * 0.6;
        QPolygonF head;
        head << QPointF(tip, y + h / 2.0) << QPointF(base, y) << QPointF(base, y + h);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(a.color);
        painter.drawPolygon(head);
        const QString text = QString::fromLatin1(a.name);
        const int w = fm.horizontalAdvance(text) + 4;
        const QRectF box(a.right ? base - 2 - w : base + 2, y, w, h);
        painter.fillRect(box, Qt::white);
        painter.setPen(a.color);
        painter.drawText(box, Qt::AlignCenter, text);
    }
    const QTransform toLogical = painter.deviceTransform().inverted();
    for (const Tag& t : tags) {
        const double x = toLogical.map(QPointF(t.x + 0.5, 0)).x();
        const QString text = t.value.isEmpty() ? QString::fromLatin1(t.name)
                                               : QString::fromLatin1(t.name) + u' ' + t.value;
        const int w = fm.horizontalAdvance(text) + 4;
        // Inside the plot, on the side of the line with room for it.
        const double left = x + 2 + w <= l.plot.right() ? x + 2 : x - 2 - w;
        const QRectF box(left, l.plot.top() + 2, w, fm.height());
        painter.fillRect(box, Qt::white);
        painter.setPen(t.color);
        painter.drawText(box, Qt::AlignCenter, text);
    }
    painter.restore();
}
