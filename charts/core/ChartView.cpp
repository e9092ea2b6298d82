/*
 * Keeps the chart window's view and navigation state in floats. Every span change goes through
 * SetView, which stores the bounds and reports truncated indexes to hooks.viewSet. Operations that
 * change the span then refresh ViewWidth, place the markers with DefaultMarkers, redraw them and
 * resync the horizontal bar with UpdateScrollX. Vertical zoom moves in steps through ZoomTableY,
 * and ApplyZoomY derives the percent axis, the value axis and the vertical bar from the step and
 * ScrollFractionY. Mouse input runs a gesture machine in MouseMode: the first move with the button
 * down arms a selection or a marker drag, later moves carry it on, and MouseUp ends it and returns
 * to Idle.
 */
#include "ChartView.h"

#include <algorithm>
#include <cmath>

namespace {

// Truncation toward zero of a single-precision value, as every index of the view is taken.
int trunc(float value) {
    if (!(value == value)) // NaN: nothing sensible to point at
        return 0;
    // At or beyond these bounds the value saturates instead of reaching static_cast, where an
    // out-of-range float-to-int conversion is undefined.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int>(value);
}

float f(int value) {
    return static_cast<float>(value);
}

} // namespace

int ChartView::locateBlock(int index, int marker, int mode) const {
    // With no hook every caller sees block start 0.
    return hooks.locateBlock ? hooks.locateBlock(index, marker, mode) : 0;
}

void ChartView::differences() const {
    if (hooks.differences)
        hooks.differences();
}

void ChartView::InitView(int totalSamples, int scrollBarWidth) {
    SelectionVisible = false;
    ZoomFactorY = 1.0f;
    ScrollFractionX = 0.0f;
    // A count of zero or less becomes 1, so every later division by SampleCount has a nonzero
    // divisor.
    SampleCount = totalSamples > 0 ? totalSamples : 1;
    PercentMin = 0.0f;
    PercentMax = 100.0f;
    // 100 percent maps to 10000 bar units; the page equals the maximum, so the bar has no room at
    // zoom factor 1.
    ScrollY.maximum = trunc(100.0f * PercentMax);
    ScrollY.pageSize = ScrollY.maximum;
    ScrollY.position = 0;
    LeftAxisMin = 0.0f;
    LeftAxisMax = 100.0f;
    // SetView runs before setSpanToView, so ViewWidth becomes SampleCount.
    SetView(0.0f, f(SampleCount));
    setSpanToView();
    LeftMargin = 10;
    ScrollX.maximum = std::max(scrollBarWidth, 1);
    LastScrollBarWidth = ScrollX.maximum;
    // The page is the bar width scaled by the visible share, so a full view fills the whole bar.
    ScrollX.pageSize = trunc(f(ScrollX.maximum) * ViewWidth / f(SampleCount));
    ScrollX.position = 0;
    DefaultMarkers();
    ApplyZoomY(ZoomY::Reset);
}

void ChartView::ViewFromScrollFraction() {
    // For example, 1000 samples, width 200 and fraction 0.5 give the view 400..600.
    const float start = (f(SampleCount) - ViewWidth) * ScrollFractionX;
    SetView(start, start + ViewWidth);
}

void ChartView::SetView(float a, float b) {
    ViewStart = a;
    ViewEnd = b;
    if (hooks.viewSet)
        hooks.viewSet(trunc(a), trunc(b));
}

int ChartView::onSample(int index) const {
    // The view runs to SampleCount, one past the last sample, and a short archive's view
    // runs further still: a marker there would have no sample to read.
    return std::clamp(index, 0, std::max(SampleCount - 1, 0));
}

void ChartView::DefaultMarkers() {
    if (PinMarkers) {
        Marker1 = onSample(Marker1);
        Marker2 = onSample(Marker2);
        return;
    }
    // For example, a view of 0..800 puts M1 at 100 and M2 at 640, then both are clamped onto real
    // samples.
    Marker1 = onSample(trunc(ViewStart + 0.125f * ViewWidth));
    Marker2 = onSample(trunc(ViewStart + 0.8f * ViewWidth));
}

void ChartView::DrawMarkers() {
    if (hooks.drawMarkers)
        hooks.drawMarkers();
}

void ChartView::afterSpanChange() {
    DefaultMarkers();
    DrawMarkers();
    UpdateScrollX();
    differences();
}

void ChartView::ShowRangeX(int n) {
    SetView(0.0f, f(n));
    setSpanToView();
    DefaultMarkers();
    DrawMarkers();
    UpdateScrollX();
}

void ChartView::ZoomToMarkers() {
    // With equal markers the view stays as it is, but the width, bar and markers are still
    // refreshed.
    if (Marker1 < Marker2)
        SetView(f(Marker1), f(Marker2));
    else if (Marker2 < Marker1)
        SetView(f(Marker2), f(Marker1));
    setSpanToView();
    UpdateScrollX();
    DefaultMarkers();
    DrawMarkers();
}

void ChartView::UpdateScrollX() {
    const float hidden = f(SampleCount) - ViewWidth;
    // A span as wide as the data (or wider, after "Макс" on a short archive) cannot scroll.
    ScrollFractionX = hidden > 0.0f ? std::clamp(ViewStart / hidden, 0.0f, 1.0f) : 0.0f;
    const int maximum = ScrollX.maximum;
    // For example, a bar of 500 pixels, width 200 and 1000 samples give page 100, with the thumb
    // moving over the remaining 400.
    ScrollX.pageSize = std::clamp(trunc(f(maximum) * ViewWidth / f(SampleCount)), 0, maximum);
    ScrollX.position = trunc(f(maximum - ScrollX.pageSize) * ScrollFractionX);
}

void ChartView::ScrollBarXMoved(int position) {
    const int room = ScrollX.maximum - ScrollX.pageSize;
    // The fraction is the position over the free room; with no room it is 0.
    position = std::clamp(position, 0, std::max(room, 0));
    ScrollX.position = position;
    ScrollFractionX = room > 0 ? f(position) / f(room) : 0.0f;
    const float start = (f(SampleCount) - ViewWidth) * ScrollFractionX;
    SetView(start, start + ViewWidth);
    DrawMarkers();
    // The returned block start is ignored; only the hook's effect for the block under M1 is
    // wanted.
    locateBlock(trunc(ViewStart), Marker1, 0);
    differences();
}

void ChartView::ZoomStepX(bool out) {
    const int w = trunc(ViewWidth);
    // The step is a tenth of the truncated width: a width of 95 steps by 9.
    const int step = w / 10;
    if (out) {
        // At least one sample: a span under ten samples would otherwise never widen again.
        const int grow = std::max(step, 1);
        if (ViewWidth + f(grow) < f(SampleCount))
            ViewWidth += f(grow);
        else
            ViewWidth = f(SampleCount);
        // A span that would pass the end is shifted left so that it ends at SampleCount.
        if (ViewStart + ViewWidth <= f(SampleCount))
            SetView(ViewStart, ViewStart + ViewWidth);
        else
            SetView(f(SampleCount) - ViewWidth, f(SampleCount));
    } else {
        // Zooming in stops once the width is 10 samples or fewer, so the span never shrinks to
        // nothing.
        if (w > 10 && ViewWidth - f(step) > 0.0f)
            ViewWidth -= f(step);
        SetView(ViewStart, ViewStart + ViewWidth);
    }
    afterSpanChange();
}

void ChartView::ApplyZoomY(ZoomY kind) {
    switch (kind) {
    case ZoomY::Reset:
        ZoomStepY = 0;
        ScrollFractionY = 0.0f;
        break;
    case ZoomY::StepOut:
        if (ZoomStepY > 0)
            --ZoomStepY;
        break;
    case ZoomY::StepIn:
        if (ZoomStepY < MaxZoomStepY)
            ++ZoomStepY;
        break;
    case ZoomY::Largest:
        ZoomStepY = MaxZoomStepY;
        break;
    case ZoomY::ScrollOnly:
        break;
    }
    ZoomStepY = std::clamp(ZoomStepY, 0, MaxZoomStepY);
    ZoomFactorY = ZoomTableY[static_cast<size_t>(ZoomStepY)];
    // The fraction is capped just below PercentMax: with 100 the limit is 0.99.
    if (ScrollFractionY >= 0.01f * PercentMax)
        ScrollFractionY = (PercentMax - 1.0f) * 0.01f;
    if (ScrollFractionY < 0.0f)
        ScrollFractionY = 0.0f;

    // For example, factor 2 gives a span of 50; with fraction 0.5 the left axis becomes 25..75.
    const float s = (PercentMax - PercentMin) / ZoomFactorY;
    LeftAxisMin = PercentMin + (PercentMax - s - PercentMin) * ScrollFractionY;
    LeftAxisMax = LeftAxisMin + s;
    // The value axis is narrowed with the same factor and fraction.
    SetAxisRange(AxisLow, AxisHigh);

    const float page = PercentMax / ZoomFactorY;
    // The vertical bar runs top-down, so the position uses 1 − fraction: with factor 2 and
    // fraction 0 the page is 50 and the position 50, and the thumb sits at the bottom.
    float position = PercentMax * (1.0f - 1.0f / ZoomFactorY) * (1.0f - ScrollFractionY);
    position = std::min(std::max(position, 0.0f), PercentMax - page);
    ScrollY.pageSize = trunc(100.0f * page);
    ScrollY.position = trunc(100.0f * position);
}

void ChartView::SetAxisRange(float low, float high) {
    AxisLow = low;
    AxisHigh = high;
    const float s = (AxisHigh - AxisLow) / ZoomFactorY;
    ValueAxisMin = AxisLow + (AxisHigh - s - AxisLow) * ScrollFractionY;
    ValueAxisMax = ValueAxisMin + s;
}

void ChartView::ScrollBarYMoved(int position) {
    const int m = trunc(100.0f * PercentMax);
    const int p = ScrollY.pageSize;
    position = std::clamp(position, 0, std::max(m - p, 0));
    // This inverts ApplyZoomY's position: position 0 gives fraction 1 and the bottom end gives 0,
    // after which ApplyZoomY caps the fraction again.
    const float fraction =
        m == p ? 0.0f : (100.0f * PercentMax - f(p + position)) / (100.0f * PercentMax - f(p));
    if (fraction != ScrollFractionY) {
        ScrollFractionY = fraction;
        ApplyZoomY(ZoomY::ScrollOnly);
    }
}

void ChartView::Wheel(int delta, bool ctrl, bool shift) {
    if (ctrl) {
        // Ctrl with delta ≥ 0 zooms out; Shift with delta < 0 zooms in.
        ZoomStepX(delta >= 0);
    } else if (shift) {
        ApplyZoomY(delta < 0 ? ZoomY::StepIn : ZoomY::StepOut);
    } else {
        // A plain turn scrolls by 5% of the width, stopping at either end of the data instead of
        // passing it.
        const float d = 0.05f * ViewWidth;
        const float count = f(SampleCount);
        if (delta < 0) {
            if (count - d > f(trunc(ViewEnd)))
                SetView(ViewStart + d, ViewEnd + d);
            else
                SetView(count - ViewWidth, count);
        } else {
            if (d < ViewStart)
                SetView(ViewStart - d, ViewEnd - d);
            else
                SetView(0.0f, ViewWidth);
        }
    }
    afterSpanChange();
}

void ChartView::MouseMove(float x, float y, bool leftDown, bool shift) {
    if (!leftDown)
        return;
    const int xi = trunc(x);
    const int yi = trunc(y);
    // Selection corners stay inside the visible part of the chart.
    const int selX = std::clamp(xi, std::min(trunc(ViewStart), trunc(ViewEnd)),
                                std::max(trunc(ViewStart), trunc(ViewEnd)));
    const int selY = std::clamp(yi, trunc(PercentMin), trunc(PercentMax));
    switch (MouseMode) {
    case Idle:
        // The first move only arms the gesture; the corners are taken from the next moves.
        MouseMode = shift ? SelectionArmed : DragArmed;
        break;
    case SelectionArmed:
        SelX1 = selX;
        SelY1 = selY;
        MouseMode = Selecting;
        break;
    case Selecting:
        SelX2 = selX;
        SelY2 = selY;
        SelectionVisible = true;
        selectionMade_ = true;
        // Releasing Shift mid-drag ends the selection but leaves selectionMade_ set, so MouseUp,
        // which sees Idle, still zooms.
        if (!shift) {
            SelectionVisible = false;
            UpdateScrollX();
            MouseMode = Idle;
        }
        break;
    case DragArmed:
        if (ViewStart <= f(xi) && f(xi) <= ViewEnd) {
            // A marker is caught within 2.5% of the width; M1 is checked first, so when both
            // markers are near, M1 wins.
            const float catchWidth = 0.025f * ViewWidth;
            if (std::fabs(f(Marker1) - f(xi)) < catchWidth)
                MouseMode = DraggingM1;
            else if (std::fabs(f(Marker2) - f(xi)) < catchWidth)
                MouseMode = DraggingM2;
        }
        break;
    case DraggingM1:
        if (trunc(ViewStart) <= xi && xi <= trunc(ViewEnd)) {
            Marker1 = onSample(xi);
            DrawMarkers();
        }
        break;
    case DraggingM2:
        if (ViewStart <= f(xi) && f(xi) <= ViewEnd) {
            Marker2 = onSample(xi);
            DrawMarkers();
        }
        break;
    default:
        break;
    }
}

void ChartView::rectangleZoom() {
    if (SelX1 > SelX2)
        std::swap(SelX1, SelX2);
    if (SelX1 == SelX2)
        return;
    // Mode 1 moves the new start back to the first sample of the block holding SelX1; the zoom
    // applies only if that start lies before ViewEnd.
    const int s = locateBlock(trunc(ViewStart), SelX1, 1);
    if (f(s) < ViewEnd) {
        SetView(f(s), f(SelX2));
        setSpanToView();
        DrawMarkers();
        // The bar follows the new span, as after every other span change.
        UpdateScrollX();
    }
}

void ChartView::MouseUp() {
    const bool selectionGesture =
        MouseMode == Idle || MouseMode == SelectionArmed || MouseMode == Selecting;
    // Only a selection drawn in this gesture zooms: a plain click never re-applies an old one.
    if (selectionGesture && selectionMade_)
        rectangleZoom();
    if (selectionGesture)
        SelectionVisible = false;
    if (MouseMode == DraggingM1) {
        // Once an M1 drag ends, the block under the new M1 is located and listed.
        locateBlock(trunc(ViewStart), Marker1, 0);
        if (hooks.listBlock)
            hooks.listBlock();
    }
    MouseMode = Idle;
    selectionMade_ = false;
    differences();
}

int ChartView::LeftMarginFor(int chartWidth) {
    if (chartWidth <= 0)
        return 10;
    // The margin is the percent that makes 80 pixels, rounded up when truncation leaves fewer: a
    // width of 900 gives 8, then 72 pixels < 80, so 9.
    int margin = 8000 / chartWidth;
    if (chartWidth * margin / 100 < 80)
        ++margin;
    return margin;
}

void ChartView::Resize(int chartWidth, int scrollBarWidth) {
    if (chartWidth > 0)
        LeftMargin = LeftMarginFor(chartWidth);
    // A hidden or collapsed bar says nothing about the span per pixel.
    if (scrollBarWidth <= 0)
        return;
    // The span scales with the bar so samples per pixel stay the same: a bar going from 400 to 600
    // with width 200 gives width 300. A result as wide as the data leaves the view unchanged.
    const float r = f(scrollBarWidth) / f(std::max(LastScrollBarWidth, 1));
    const float w = ViewWidth * r;
    const float count = f(SampleCount);
    if (w < count) {
        ViewWidth = w;
        if (ViewStart + w > count)
            SetView(count - w, count);
        else
            SetView(ViewStart, ViewStart + w);
    }
    ScrollX.maximum = scrollBarWidth;
    // The thumb by the same rule as after every span change: the bar's moves read it back so.
    UpdateScrollX();
    // Stored only after the span has been rescaled, since the next resize compares against it.
    LastScrollBarWidth = scrollBarWidth;
    DrawMarkers();
}
