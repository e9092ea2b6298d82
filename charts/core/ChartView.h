// The chart window's view state and its navigation: zoom and scroll of both axes, the wheel,
// the mouse gestures (Shift-drag rectangle zoom, dragging the two markers) and the refit on a
// size change. No widgets: the window forwards its events here, reads the fields back into the
// axes, scroll bars and the chart widget, and answers the few questions the view must ask the
// sample buffer through Hooks. All view arithmetic is in single-precision floats, as the
// instrument software always did, so that a view computed here lands on the same samples.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// Vertical magnifications by zoom step; only steps 0..MaxZoomStepY are reachable.
inline constexpr std::array<float, 39> ZoomTableY{
    1.0f,   1.1f,   1.3f,   1.6f,   2.0f,   2.5f,   3.1f,   3.8f,   4.6f,   5.5f,
    6.5f,   7.6f,   8.8f,   10.0f,  11.0f,  13.0f,  16.0f,  20.0f,  25.0f,  31.0f,
    38.0f,  46.0f,  55.0f,  65.0f,  76.0f,  88.0f,  100.0f, 110.0f, 130.0f, 160.0f,
    200.0f, 250.0f, 310.0f, 380.0f, 460.0f, 550.0f, 650.0f, 760.0f, 880.0f};
inline constexpr int MaxZoomStepY = 23;

// What the view needs from outside: the sample times for the start/stop labels, the marker
// readouts, and the block under a sample. Every hook may be left empty.
struct ChartViewHooks {
    // SetView ran: the window shows the times of samples trunc(start) and trunc(end).
    std::function<void(int start, int end)> viewSet;
    // The markers moved or were redrawn: readouts of moved markers, marker series, texts.
    std::function<void()> drawMarkers;
    // LocateBlock(index, marker index, mode): samples before the block found (mode 0), or the
    // index of the block's first sample (mode 1). Empty: 0.
    std::function<int(int index, int marker, int mode)> locateBlock;
    // A marker drag ended: the list window shows the block under M1 again.
    std::function<void()> listBlock;
    // The difference texts are refreshed (they follow DrawMarkers' readouts).
    std::function<void()> differences;
};

struct ScrollBarState {
    int maximum = 1;
    int pageSize = 1;
    int position = 0;
};

enum class ZoomY { Reset = 0, StepOut = 1, StepIn = 2, Largest = 3, ScrollOnly = 4 };

class ChartView {
public:
    // Gesture states.
    enum Mode : uint8_t {
        Idle = 0,
        SelectionArmed = 1,
        Selecting = 2,
        DragArmed = 10,
        DraggingM1 = 20,
        DraggingM2 = 40,
    };

    ChartViewHooks hooks;

    // --- The view state, one per window

    int32_t SampleCount = 1; // samples in the buffer; 0 is replaced by 1
    float ViewStart = 0.0f;  // first visible sample index
    float ViewEnd = 1.0f;    // last visible sample index
    float ViewWidth = 1.0f;  // ViewEnd − ViewStart after every span change
    float ScrollFractionX = 0.0f;
    int32_t Marker1 = 0; // red marker M1
    int32_t Marker2 = 0; // green marker M2
    // "Закрепить маркеры": the markers keep their samples through every change of the view
    // (DefaultMarkers leaves them where they are).
    bool PinMarkers = false;
    float PercentMin = 0.0f;
    float PercentMax = 100.0f;
    int32_t ZoomStepY = 0;
    float ZoomFactorY = 1.0f;
    float ScrollFractionY = 0.0f; // 0 = bottom of the range, at most 0.99
    float AxisLow = 0.0f;         // value axis block's range in engineering units
    float AxisHigh = 100.0f;
    uint8_t MouseMode = Idle;
    // Corners of the Shift-drag rectangle: sample indexes x, percent values y.
    int32_t SelX1 = 0;
    int32_t SelX2 = 0;
    int32_t SelY1 = 0;
    int32_t SelY2 = 0;
    bool SelectionVisible = false; // the red rectangle is drawn
    int32_t LastScrollBarWidth = 1;
    int32_t LeftMargin = 10; // percent of the chart width

    // Derived axis ranges: the percent (left) axis and the value axis, narrowed by the
    // vertical zoom. The bottom axis range is [ViewStart, ViewEnd].
    float LeftAxisMin = 0.0f;
    float LeftAxisMax = 100.0f;
    float ValueAxisMin = 0.0f;
    float ValueAxisMax = 100.0f;

    ScrollBarState ScrollX; // maximum = the bar's width in pixels
    ScrollBarState ScrollY; // maximum 10000, runs top-down

    // --- Operations

    // The view over `totalSamples` with the horizontal bar `scrollBarWidth` pixels wide: whole
    // range, vertical zoom reset, default markers. Selection corners are kept.
    void InitView(int totalSamples, int scrollBarWidth);
    // After the plot is filled: the view set again from the scroll fraction.
    void ViewFromScrollFraction();
    void SetView(float a, float b);
    void DefaultMarkers();
    void DrawMarkers();
    void ShowRangeX(int n);
    void ZoomToMarkers();
    void UpdateScrollX();
    void ZoomStepX(bool out);
    void ApplyZoomY(ZoomY kind);
    // The axis block changed: its range in engineering units, the vertical zoom applied.
    void SetAxisRange(float low, float high);

    // --- Events forwarded by the window

    void ScrollBarXMoved(int position);
    void ScrollBarYMoved(int position);
    // delta < 0: the wheel turned toward the user. Always handled.
    void Wheel(int delta, bool ctrl, bool shift);
    // x: sample index under the pointer, y: percent value under it (unconverted floats).
    void MouseMove(float x, float y, bool leftDown, bool shift);
    void MouseUp();
    // The chart is now `chartWidth` pixels wide and the horizontal bar `scrollBarWidth`.
    void Resize(int chartWidth, int scrollBarWidth);
    // The left margin in percent for a chart `chartWidth` pixels wide: room for the value
    // axis labels, at least 80 pixels. The window and the command line's picture both use it.
    static int LeftMarginFor(int chartWidth);

private:
    void setSpanToView() { ViewWidth = ViewEnd - ViewStart; }
    void afterSpanChange(); // DefaultMarkers, DrawMarkers, UpdateScrollX, differences
    int locateBlock(int index, int marker, int mode) const;
    void differences() const;
    void rectangleZoom();
    // `index` limited to the samples there are.
    int onSample(int index) const;

    // A Shift-drag selection made in the current gesture: only such a release zooms.
    bool selectionMade_ = false;
};
