// Drawing of the archive chart into any paint device: the window, printing and image exports
// all go through ChartRenderer::render. No widgets here.
//
// The data line is the raw sample codes in sample order. Each pixel column is drawn from the
// first, last, minimum and maximum code of the samples that fall in it (read from the
// ChartData summary), which for a line of one device pixel gives the same pixels as joining
// every sample; columns that hold only a few samples are drawn from the samples themselves.
// The plot area is drawn in device pixels, so the picture stays sharp at any device pixel
// ratio and printer resolution.
#pragma once

#include "ChartData.h"

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QString>

#include <cmath>
#include <vector>

class QPainter;
class QFont;
class QTransform;

// A setpoint over one block: a labelled line with its hysteresis band.
struct ChartSetpoint {
    int first = 0; // chart index of the block's first sample
    int count = 0; // samples it spans
    // Percent of the block's range, 0 at its minimum and 100 at its maximum (as ChartPercent
    // places the samples between percentMin and percentMax).
    double percent = 0.0;
    double bandLow = 0.0;
    double bandHigh = 0.0;
    QString label; // "ПУ1 50.0 °C"
    bool operator==(const ChartSetpoint&) const = default;
};

// A block drawn against another scale than the value axis's: tinted, its own unit and range
// written at its top.
struct ChartBlockTint {
    int first = 0; // chart index of the block's first sample
    int count = 0;
    QString label; // "кПа 0,0…50,0"
    bool operator==(const ChartBlockTint&) const = default;
};

// Everything a frame of the chart depends on besides the data: the view state as the window
// holds it, reduced to what is drawn.
struct ChartScene {
    float viewStart = 0.0f;  // sample index at the left edge of the plot
    float viewEnd = 1.0f;    // sample index at the right edge
    float percentMin = 0.0f; // extent of the marks and markers
    float percentMax = 100.0f;
    float percentLow = 0.0f; // plot range, narrowed by the vertical zoom
    float percentHigh = 100.0f;
    float valueLow = 0.0f; // value axis range in engineering units, narrowed alike
    float valueHigh = 100.0f;
    QString valueTitle = QStringLiteral("    ");
    int marker1 = -1; // sample indexes; a marker outside the view is not drawn
    int marker2 = -1;
    // The markers keep their samples whatever the view: one outside it is drawn as an arrow
    // at the edge it lies beyond.
    bool pinnedMarkers = false;
    // The readouts' value and unit written beside each marker's name ("12.34 °C"); none when
    // empty.
    QString marker1Tag, marker2Tag;
    bool selectionVisible = false;
    int selX1 = 0, selX2 = 0; // sample indexes
    int selY1 = 0, selY2 = 0; // percent values
    int leftMarginPercent = 10;
    bool seconds = false;           // labels with seconds, title "t, с"
    bool showParameterMarks = true; // purple
    bool showGapMarks = true;       // olive
    bool antialiased = false;
    bool empty = false;                   // nothing to plot (an empty buffer)
    std::vector<ChartSetpoint> setpoints; // drawn under the data line; none by default
    // Sample indexes of blocks that start before the previous block's last sample (the
    // archive check's clock-back findings): marks of their own colour; none by default.
    std::vector<int> clockBackMarks;
    // Blocks whose unit or range differs from the value axis's block; none by default.
    std::vector<ChartBlockTint> tints;
};

// Colours of the chart (the instrument software's series colours).
namespace ChartColors {
inline const QColor Data{0, 0, 255};
inline const QColor Gap{128, 128, 0};
inline const QColor Parameters{128, 0, 128};
inline const QColor Marker1{255, 0, 0};
inline const QColor Marker2{0, 128, 0};
inline const QColor Selection{255, 0, 0};
inline const QColor Setpoint{230, 110, 0};
inline const QColor ClockBack{0, 160, 160};
inline const QColor SetpointBand{230, 110, 0, 40};
inline const QColor OtherScale{255, 244, 214};
inline const QColor OtherScaleText{150, 100, 0};
} // namespace ChartColors

class ChartRenderer {
public:
    // Where things go inside the rectangle given to render (logical coordinates).
    struct Layout {
        QRect outer;
        QRect plot;
    };
    static Layout layout(const QRect& rect, const ChartScene& scene);

    // The whole chart into `rect` of the painter's device.
    void render(QPainter& painter, const QRect& rect, const ChartData& data,
                const ChartScene& scene);
    // The parts a marker drag or a selection does not change: background, axes, grid, marks
    // and the data line.
    void renderBase(QPainter& painter, const QRect& rect, const ChartData& data,
                    const ChartScene& scene);
    // The markers and the selection rectangle, over renderBase's picture.
    void renderOverlay(QPainter& painter, const QRect& rect, const ChartScene& scene);

    // Plot coordinates of one device: column c of a sample, row of a percent value.
    struct Mapping {
        int left = 0, top = 0; // device pixels
        int width = 1, height = 1;
        double viewStart = 0, viewEnd = 1;
        double percentLow = 0, percentHigh = 100;
        double percentMin = 0, percentMax = 100;

        double columnScale() const { return (width - 1) / (viewEnd - viewStart); }
        long long column(double index) const {
            return static_cast<long long>(std::floor((index - viewStart) * columnScale() + 0.5));
        }
        // top + 0.5 at percentHigh, the last row's middle at percentLow.
        double row(double percent) const {
            return top + 0.5 + (percentHigh - percent) * (height - 1) / (percentHigh - percentLow);
        }
        double rowOfCode(uint16_t code) const {
            return row(percentMin + (code - 2000.0) * (percentMax - percentMin) / 58000.0);
        }
    };
    static Mapping mapping(QPainter& painter, const QRect& plot, const ChartScene& scene);

    // The data line as drawn: per pixel column the first, highest, lowest and last sample,
    // plus the samples just outside the view. Points in device pixels, snapped to whole
    // pixels when not antialiased (Mapping gives every sample's point for comparison).
    void dataPath(const ChartData& data, const Mapping& m, bool antialiased,
                  std::vector<QPointF>& out) const;
    // Draws a dataPath in device pixels through `painter` (its transform is left as found).
    static void drawDataPath(QPainter& painter, const std::vector<QPointF>& points,
                             const QRect& devicePlot, bool antialiased, int penWidth);

    static QFont labelFont();

    // A time label under the plot: the sample it names and its text.
    struct TimeLabel {
        int index;
        QString text;
    };
    // The time labels the last renderBase printed, left to right.
    const std::vector<TimeLabel>& timeLabels() const { return timeLabels_; }
    // The dates the last renderBase wrote under the time labels: the first sample in view, then
    // the first sample of each new day, left to right ("dd-mm-yyyy").
    const std::vector<TimeLabel>& dateLabels() const { return dateLabels_; }

private:
    void drawDates(QPainter& painter, const ChartData& data, const ChartScene& scene,
                   const Mapping& m, const QRect& row, const QTransform& toLogical, int titleWidth);

    std::vector<QPointF> path_; // reused between frames
    std::vector<TimeLabel> timeLabels_;
    std::vector<TimeLabel> dateLabels_;
};
