// The chart's view state and its navigation, without a window: each case starts from a view
// over a known sample count and checks the fields the window reads back.
#include "ChartView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A view as the window holds it after showing an archive of `samples` samples with a
// horizontal scroll bar `bar` pixels wide. Blocks start every `blockSize` samples.
struct View {
    // The view itself; the hooks set below record what it asks of the window.
    ChartView view;
    // locateBlock rounds a marker down to a multiple of this, so a selection corner at 250 zooms
    // from 200.
    int blockSize = 100;
    // Counts drawMarkers calls.
    int drawMarkers = 0;
    std::vector<std::vector<int>> located; // index, marker, mode
    // Counts listBlock calls; the marker drags show a dragged Marker1 calls it once and Marker2
    // not at all.
    int listed = 0;

    explicit View(int samples = 1000, int bar = 500) {
        view.hooks.drawMarkers = [this] { ++drawMarkers; };
        view.hooks.locateBlock = [this](int index, int marker, int mode) {
            located.push_back({index, marker, mode});
            // Block start of the marker's sample: 250 gives 200.
            return marker / blockSize * blockSize;
        };
        view.hooks.listBlock = [this] { ++listed; };
        // InitView then ViewFromScrollFraction, the order the window follows.
        view.InitView(samples, bar);
        view.ViewFromScrollFraction();
    }
    void setView(float a, float b) {
        view.SetView(a, b);
        // The zoom steps read ViewWidth, so it is set to the new span by hand, as the range cases
        // also do.
        view.ViewWidth = b - a;
    }
    // A left-button drag through `xs` (percent y 50), Shift held as `shift` says per move.
    void drag(const std::vector<float>& xs, const std::vector<bool>& shift) {
        // Each move reports the button held; the first position acts as the press.
        for (size_t i = 0; i < xs.size(); ++i)
            view.MouseMove(xs[i], 50.0f, true, shift[i]);
        // Releasing ends the drag or selection and applies it.
        view.MouseUp();
    }
};

TEST(ChartViewInit, WholeRangeDefaultMarkersAndNoVerticalZoom) {
    View v(1000, 500);
    EXPECT_EQ(v.view.SampleCount, 1000);
    EXPECT_EQ(v.view.ViewStart, 0.0f);
    EXPECT_EQ(v.view.ViewEnd, 1000.0f);
    EXPECT_EQ(v.view.ViewWidth, 1000.0f);
    // Defaults at an eighth and four fifths of the span: 125 and 800.
    EXPECT_EQ(v.view.Marker1, 125);
    EXPECT_EQ(v.view.Marker2, 800);
    EXPECT_EQ(v.view.ZoomStepY, 0);
    EXPECT_EQ(v.view.ZoomFactorY, 1.0f);
    EXPECT_EQ(v.view.LeftAxisMin, 0.0f);
    EXPECT_EQ(v.view.LeftAxisMax, 100.0f);
    // Horizontal bar: the maximum is the bar width and a whole-range page fills it.
    EXPECT_EQ(v.view.ScrollX.maximum, 500);
    EXPECT_EQ(v.view.ScrollX.pageSize, 500);
    // The vertical bar works on a 0..10000 scale, filled by the page while unzoomed.
    EXPECT_EQ(v.view.ScrollY.maximum, 10000);
    EXPECT_EQ(v.view.ScrollY.pageSize, 10000);
    EXPECT_EQ(v.view.LeftMargin, 10);
}

TEST(ChartViewInit, EmptyBufferCountsOneSample) {
    View v(0, 300);
    // No samples still counts one, so the view has a nonzero span.
    EXPECT_EQ(v.view.SampleCount, 1);
    EXPECT_EQ(v.view.ViewEnd, 1.0f);
    EXPECT_EQ(v.view.Marker1, 0);
    EXPECT_EQ(v.view.Marker2, 0);
}

TEST(ChartViewInit, ReportsTheViewEndsAsIndexes) {
    View v(1000, 500);
    std::vector<std::pair<int, int>> seen;
    v.view.hooks.viewSet = [&](int a, int b) { seen.push_back({a, b}); };
    // Fractional ends reach the hook truncated.
    v.view.SetView(10.9f, 20.2f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(10, 20));
}

struct RangeCase {
    const char* name;
    int samples;
    // The navigation call under test.
    std::function<void(ChartView&)> op;
    float start, end;
    // Expected markers after it.
    int m1, m2;
};

class HorizontalRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(HorizontalRange, GivesViewAndMarkers) {
    const RangeCase& c = GetParam();
    // Bar 400 pixels wide.
    View v(c.samples, 400);
    c.op(v.view);
    EXPECT_FLOAT_EQ(v.view.ViewStart, c.start);
    EXPECT_FLOAT_EQ(v.view.ViewEnd, c.end);
    EXPECT_FLOAT_EQ(v.view.ViewWidth, c.end - c.start);
    EXPECT_EQ(v.view.Marker1, c.m1);
    EXPECT_EQ(v.view.Marker2, c.m2);
    // The page fits the bar at each span.
    EXPECT_GE(v.view.ScrollX.pageSize, 0);
    EXPECT_LE(v.view.ScrollX.pageSize, v.view.ScrollX.maximum);
}

// Markers sit at start + span / 8 and start + 4 × span / 5, truncated: 0..900 gives 112 and 720,
// 10..1000 gives 133 and 802, 200..600 gives 250 and 520. Zoom steps move the end by a tenth of
// the span; zooming in stops at 10 samples (11 goes to 10), zooming out at the sample count, and a
// span under ten still widens by one. Zoom out keeps the start until the end would pass the data:
// 100..1000 becomes 10..1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, HorizontalRange,
    ::testing::Values(RangeCase{"Max", 1000, [](ChartView& w) { w.ShowRangeX(10); }, 0, 10, 1, 8},
                      RangeCase{"Min", 1000,
                                [](ChartView& w) {
                                    w.ShowRangeX(10);
                                    // Showing the whole count brings back the full view and
                                    // default markers.
                                    w.ShowRangeX(w.SampleCount);
                                },
                                0, 1000, 125, 800},
                      // M2 would fall past the last sample: it stays on that sample.
                      RangeCase{"MaxOnShortArchive", 5, [](ChartView& w) { w.ShowRangeX(10); }, 0,
                                10, 1, 4},
                      RangeCase{"ZoomInStepIsATenth", 1000,
                                [](ChartView& w) { w.ZoomStepX(false); }, 0, 900, 112, 720},
                      RangeCase{"ZoomInStopsAtTenSamples", 1000,
                                [](ChartView& w) {
                                    w.ShowRangeX(10);
                                    w.ZoomStepX(false);
                                },
                                0, 10, 1, 8},
                      RangeCase{"ZoomInTakesElevenToTen", 1000,
                                [](ChartView& w) {
                                    w.ShowRangeX(11);
                                    w.ZoomStepX(false);
                                },
                                0, 10, 1, 8},
                      RangeCase{"ZoomOutStopsAtSampleCount", 1000,
                                [](ChartView& w) {
                                    w.SetView(0, 950);
                                    w.ViewWidth = 950;
                                    // 950 plus 95 would pass 1000, so the view stops at the sample
                                    // count.
                                    w.ZoomStepX(true);
                                },
                                0, 1000, 125, 800},
                      RangeCase{"ZoomOutKeepsTheEndInsideTheData", 1000,
                                [](ChartView& w) {
                                    w.SetView(100, 1000);
                                    w.ViewWidth = 900;
                                    w.ZoomStepX(true);
                                },
                                10, 1000, 133, 802},
                      RangeCase{"ZoomOutWidensASpanUnderTen", 1000,
                                [](ChartView& w) {
                                    w.SetView(100, 104);
                                    w.ViewWidth = 4;
                                    // A tenth of 4 truncates to 0, yet the span still grows to 5.
                                    w.ZoomStepX(true);
                                },
                                100, 105, 100, 104},
                      RangeCase{"ToMarkers", 1000,
                                [](ChartView& w) {
                                    w.Marker1 = 600;
                                    w.Marker2 = 200;
                                    // ZoomToMarkers orders the markers itself: Marker2 below
                                    // Marker1 still gives 200..600.
                                    w.ZoomToMarkers();
                                },
                                200, 600, 250, 520},
                      RangeCase{"ToEqualMarkersKeepsTheViewMovesTheMarkers", 1000,
                                [](ChartView& w) {
                                    w.Marker1 = w.Marker2 = 300;
                                    // Equal markers give no span: the view stays and the markers
                                    // go back to their defaults.
                                    w.ZoomToMarkers();
                                },
                                0, 1000, 125, 800}),
    [](const auto& info) { return std::string(info.param.name); });

struct WheelCase {
    const char* name;
    float start, end;
    // Wheel delta; negative moves the view later.
    int delta;
    float newStart, newEnd;
};

class WheelPan : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelPan, MovesByATwentiethOfTheSpan) {
    const WheelCase& c = GetParam();
    View v(1000, 400);
    v.setView(c.start, c.end);
    // Neither Ctrl nor Shift: a pan.
    v.view.Wheel(c.delta, false, false);
    EXPECT_FLOAT_EQ(v.view.ViewStart, c.newStart);
    EXPECT_FLOAT_EQ(v.view.ViewEnd, c.newEnd);
    // The markers follow the new view.
    EXPECT_EQ(v.view.Marker1, static_cast<int>(c.newStart + 0.125f * (c.end - c.start)));
}

// A twentieth of 200 is 10. PastTheEndSnaps: 700..995 plus 14.75 would run past 1000, so the span
// of 295 is set to end at 1000, giving 705..1000. PastTheStartSnaps: 5..205 minus 10 is moved to
// start at 0.
INSTANTIATE_TEST_SUITE_P(Cases, WheelPan,
                         ::testing::Values(WheelCase{"Later", 100, 300, -120, 110, 310},
                                           WheelCase{"Earlier", 100, 300, 120, 90, 290},
                                           WheelCase{"PastTheEndSnaps", 700, 995, -120, 705, 1000},
                                           WheelCase{"PastTheStartSnaps", 5, 205, 120, 0, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChartViewWheel, CtrlZoomsTheTimeAxisShiftTheValueAxis) {
    View v(1000, 400);
    v.view.Wheel(-120, true, false); // toward the user with Ctrl: narrower
    EXPECT_FLOAT_EQ(v.view.ViewWidth, 900.0f);
    v.view.Wheel(120, true, false);
    // Widens by a tenth of 900: 990.
    EXPECT_FLOAT_EQ(v.view.ViewWidth, 990.0f);
    v.view.Wheel(-120, false, true);
    // Shift alone steps the value-axis zoom.
    EXPECT_EQ(v.view.ZoomStepY, 1);
    v.view.Wheel(120, false, true);
    EXPECT_EQ(v.view.ZoomStepY, 0);
    v.view.Wheel(-120, true, true); // Ctrl wins over Shift
    EXPECT_EQ(v.view.ZoomStepY, 0);
    // With both keys only the time axis zooms: 990 less 99 is 891.
    EXPECT_FLOAT_EQ(v.view.ViewWidth, 891.0f);
}

// Pinned markers keep their samples through every change of span; unpinned they go back to
// their default places (the contrast shows the pin is what keeps them).
TEST(ChartViewPinnedMarkers, KeepTheirSamplesThroughEverySpanChange) {
    // Each kind of span change, applied to markers set away from their defaults.
    const struct {
        const char* name;
        std::function<void(ChartView&)> change;
    } changes[] = {
        {"wheel", [](ChartView& v) { v.Wheel(-120, false, false); }},
        {"ctrl wheel", [](ChartView& v) { v.Wheel(-120, true, false); }},
        {"zoom step", [](ChartView& v) { v.ZoomStepX(false); }},
        {"range", [](ChartView& v) { v.ShowRangeX(10); }},
        {"to markers", [](ChartView& v) { v.ZoomToMarkers(); }},
        {"init", [](ChartView& v) { v.InitView(1000, 500); }},
    };
    // The unpinned runs show each change would otherwise move the markers.
    for (const bool pinned : {true, false})
        for (const auto& c : changes) {
            View v(1000, 500);
            v.view.Marker1 = 40;
            v.view.Marker2 = 950;
            v.view.PinMarkers = pinned;
            c.change(v.view);
            if (pinned) {
                EXPECT_EQ(v.view.Marker1, 40) << c.name;
                EXPECT_EQ(v.view.Marker2, 950) << c.name;
            } else {
                EXPECT_TRUE(v.view.Marker1 != 40 || v.view.Marker2 != 950) << c.name;
            }
        }
}

TEST(ChartViewPinnedMarkers, AShorterArchiveClampsThemToItsLastSample) {
    View v(1000, 500);
    v.view.PinMarkers = true;
    v.view.Marker1 = 100;
    v.view.Marker2 = 900;
    // Pinned markers survive InitView but are held to the new last sample: 900 becomes 499.
    v.view.InitView(500, 500);
    EXPECT_EQ(v.view.Marker1, 100);
    EXPECT_EQ(v.view.Marker2, 499);
}

TEST(ChartViewVertical, StepsStopAtBothEnds) {
    View v;
    // Already at step 0: stepping out stays there.
    v.view.ApplyZoomY(ZoomY::StepOut);
    EXPECT_EQ(v.view.ZoomStepY, 0);
    // More steps than there are; the count stops at 23, factor 65.
    for (int i = 0; i < 30; ++i)
        v.view.ApplyZoomY(ZoomY::StepIn);
    EXPECT_EQ(v.view.ZoomStepY, 23);
    EXPECT_EQ(v.view.ZoomFactorY, 65.0f);
    v.view.ApplyZoomY(ZoomY::Reset);
    // Largest jumps straight to step 23 even from Reset.
    v.view.ApplyZoomY(ZoomY::Largest);
    EXPECT_EQ(v.view.ZoomStepY, 23);
    // The left axis spans 100 / factor percent.
    EXPECT_FLOAT_EQ(v.view.LeftAxisMax - v.view.LeftAxisMin, 100.0f / 65.0f);
}

struct VerticalCase {
    const char* name;
    // ZoomStepY set before the call.
    int step;
    // ScrollFractionY: 0 puts the window at the bottom of the range.
    float fraction;
    float axisLow, axisHigh; // value axis range before the zoom
    // LeftAxis in percent, ValueAxis in the axis range's own units.
    float leftMin, leftMax, valueMin, valueMax;
    // Expected page size and bar position.
    int page, position;
};

class VerticalZoom : public ::testing::TestWithParam<VerticalCase> {};

TEST_P(VerticalZoom, NarrowsBothAxesAndFitsTheBar) {
    const VerticalCase& c = GetParam();
    View v;
    v.view.SetAxisRange(c.axisLow, c.axisHigh);
    // Step 4 is factor 2 in these cases.
    v.view.ZoomStepY = c.step;
    v.view.ScrollFractionY = c.fraction;
    // ScrollOnly recomputes axes and bar from the step and fraction already set.
    v.view.ApplyZoomY(ZoomY::ScrollOnly);
    EXPECT_FLOAT_EQ(v.view.LeftAxisMin, c.leftMin);
    EXPECT_FLOAT_EQ(v.view.LeftAxisMax, c.leftMax);
    EXPECT_FLOAT_EQ(v.view.ValueAxisMin, c.valueMin);
    EXPECT_FLOAT_EQ(v.view.ValueAxisMax, c.valueMax);
    EXPECT_EQ(v.view.ScrollY.pageSize, c.page);
    EXPECT_NEAR(v.view.ScrollY.position, c.position, 1);
    EXPECT_LE(v.view.ScrollFractionY, 0.99f);
    EXPECT_GE(v.view.ScrollFractionY, 0.0f);
}

// The window is 100 / 2 = 50 percent starting at fraction × (100 − 50): 0.5 gives 25..75, over
// 0..200 values 50..150. The page is 10000 / 2 = 5000; the bar runs top-down, so its position is
// (1 − fraction) × (10000 − 5000): 5000 at the bottom, 2500 in the middle, 50 at the held 0.99.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerticalZoom,
    ::testing::Values(VerticalCase{"Whole", 0, 0.0f, -50, 150, 0, 100, -50, 150, 10000, 0},
                      // Factor 2 at the bottom: the lower half; the bar (top-down) at its end.
                      VerticalCase{"HalfAtBottom", 4, 0.0f, -50, 150, 0, 50, -50, 50, 5000, 5000},
                      VerticalCase{"HalfInTheMiddle", 4, 0.5f, 0, 200, 25, 75, 50, 150, 5000, 2500},
                      // A fraction of 1 or more is held at 0.99, a negative one at 0.
                      VerticalCase{"FractionHeldBelowOne", 4, 1.5f, 0, 100, 49.5f, 99.5f, 49.5f,
                                   99.5f, 5000, 50},
                      VerticalCase{"NegativeFraction", 4, -0.3f, 0, 100, 0, 50, 0, 50, 5000, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChartViewVertical, ScrollBarMovesTheWindowTopDown) {
    View v;
    v.view.ApplyZoomY(ZoomY::Largest); // factor 65: page 153
    v.view.ScrollBarYMoved(0);         // top of the bar: top of the range (held at 0.99)
    EXPECT_FLOAT_EQ(v.view.ScrollFractionY, 0.99f);
    v.view.ScrollBarYMoved(20000); // past the end: the bottom
    EXPECT_FLOAT_EQ(v.view.ScrollFractionY, 0.0f);
    // At the bottom the left axis starts at 0.
    EXPECT_FLOAT_EQ(v.view.LeftAxisMin, 0.0f);
    v.view.ApplyZoomY(ZoomY::Reset);
    v.view.ScrollBarYMoved(5000); // the page fills the bar: no fraction
    EXPECT_FLOAT_EQ(v.view.ScrollFractionY, 0.0f);
}

TEST(ChartViewScroll, BarPositionSetsTheViewAndKeepsTheMarkers) {
    View v(1000, 400);
    v.view.ShowRangeX(100); // page 40, room 360
    const int m1 = v.view.Marker1;
    // 180 of the 360 pixels of room is 0.5, so the start is 0.5 × (1000 − 100) = 450.
    v.view.ScrollBarXMoved(180);
    EXPECT_FLOAT_EQ(v.view.ScrollFractionX, 0.5f);
    EXPECT_FLOAT_EQ(v.view.ViewStart, 450.0f);
    EXPECT_FLOAT_EQ(v.view.ViewEnd, 550.0f);
    EXPECT_EQ(v.view.Marker1, m1);
    ASSERT_FALSE(v.located.empty());
    // Scrolling asks the window to locate the block at the new start, passing Marker1 and mode 0.
    EXPECT_EQ(v.located.back(), (std::vector<int>{450, m1, 0}));
    v.view.ScrollBarXMoved(1000); // held at the end
    EXPECT_FLOAT_EQ(v.view.ViewEnd, 1000.0f);
    // The end of the data puts the thumb at the end of the room, 360.
    v.view.UpdateScrollX();
    EXPECT_EQ(v.view.ScrollX.position, 360);
}

TEST(ChartViewScroll, WholeRangeHasNoFraction) {
    View v(1000, 400);
    // A whole-range page leaves the bar no room, so the position is ignored.
    v.view.ScrollBarXMoved(100);
    EXPECT_EQ(v.view.ScrollFractionX, 0.0f);
    EXPECT_EQ(v.view.ViewStart, 0.0f);
}

struct MarkerDragCase {
    const char* name;
    // Markers before the drag.
    int m1, m2;
    std::vector<float> xs; // pointer positions while the left button is held
    // Markers after it.
    int newM1, newM2;
    int listed; // list window refills after the drag
};

class MarkerDrag : public ::testing::TestWithParam<MarkerDragCase> {};

TEST_P(MarkerDrag, CatchesWithinTwoAndAHalfPercent) {
    const MarkerDragCase& c = GetParam();
    View v(1000, 400); // catch distance 25 samples
    v.view.Marker1 = c.m1;
    v.view.Marker2 = c.m2;
    // No Shift: a marker drag, not a selection.
    v.drag(c.xs, std::vector<bool>(c.xs.size(), false));
    EXPECT_EQ(v.view.Marker1, c.newM1);
    EXPECT_EQ(v.view.Marker2, c.newM2);
    EXPECT_EQ(v.listed, c.listed);
    // Each case ends Idle after MouseUp.
    EXPECT_EQ(v.view.MouseMode, ChartView::Idle);
}

// A marker is caught when a move comes within less than 25 samples: 110 catches M1 at 100, while
// 125 is exactly 25 off and does not. With both in reach M1 wins. Once caught it follows later
// moves (300.7 truncates to 300); moves outside the view leave it at its last place.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerDrag,
    ::testing::Values(
        MarkerDragCase{"M1", 100, 800, {0, 110, 300.7f}, 300, 800, 1},
        MarkerDragCase{"M2", 100, 800, {0, 790, 500}, 100, 500, 0},
        MarkerDragCase{"BothNearM1Wins", 500, 510, {0, 505, 600}, 600, 510, 1},
        MarkerDragCase{"JustOutsideTheCatch", 100, 800, {0, 125, 300}, 100, 800, 0},
        MarkerDragCase{"CaughtLaterInTheDrag", 100, 800, {0, 400, 90, 200}, 200, 800, 1},
        MarkerDragCase{"LeavingTheViewStopsTheMarker", 100, 800, {0, 100, 1200, -5}, 100, 800, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct SelectionCase {
    const char* name;
    std::vector<float> xs;
    // Whether Shift is held at each move.
    std::vector<bool> shift;
    float start, end;
};

class RectangleZoom : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(RectangleZoom, ZoomsFromTheBlockStartOfTheLeftCorner) {
    const SelectionCase& c = GetParam();
    View v(1000, 400); // blocks of 100 samples
    const int m1 = v.view.Marker1;
    v.drag(c.xs, c.shift);
    EXPECT_FLOAT_EQ(v.view.ViewStart, c.start);
    EXPECT_FLOAT_EQ(v.view.ViewEnd, c.end);
    EXPECT_FLOAT_EQ(v.view.ViewWidth, c.end - c.start);
    EXPECT_EQ(v.view.Marker1, m1); // the markers keep their indexes
    // The rectangle is hidden once the zoom is applied.
    EXPECT_FALSE(v.view.SelectionVisible);
    EXPECT_EQ(v.view.MouseMode, ChartView::Idle);
}

// The left corner is rounded to its block start by locateBlock, 250 giving 200, and a
// right-to-left drag gives the same view. Coinciding corners or a press alone leave the whole
// range. A corner past the view is held at 1000, and releasing Shift mid-drag still completes the
// zoom.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectangleZoom,
    ::testing::Values(
        SelectionCase{"LeftToRight", {0, 250, 400, 600}, {true, true, true, true}, 200, 600},
        SelectionCase{"RightToLeft", {0, 600, 400, 250}, {true, true, true, true}, 200, 600},
        SelectionCase{"CornersCoincide", {0, 250, 250}, {true, true, true}, 0, 1000},
        SelectionCase{"ShiftReleasedDuringTheDrag", {0, 250, 600}, {true, true, false}, 200, 600},
        SelectionCase{"ArmedOnly", {0}, {true}, 0, 1000},
        SelectionCase{"CornersHeldInsideTheView", {0, 250, 5000}, {true, true, true}, 200, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChartViewSelection, APlainClickNeverReappliesAnOldRectangle) {
    View v(1000, 400);
    v.drag({0, 250, 600}, {true, true, true});
    ASSERT_FLOAT_EQ(v.view.ViewStart, 200.0f);
    // Back to the whole range; SelX1 and SelX2 keep 250 and 600.
    v.view.ShowRangeX(1000);
    // The old corners are still stored; a click, a Shift click and a Shift press with one move
    // must leave the view alone.
    v.view.MouseUp();
    // A Shift press with no further move.
    v.drag({0}, {true});
    // A plain click.
    v.drag({0}, {false});
    EXPECT_FLOAT_EQ(v.view.ViewStart, 0.0f);
    EXPECT_FLOAT_EQ(v.view.ViewEnd, 1000.0f);
    EXPECT_EQ(v.view.SelX1, 250);
    EXPECT_EQ(v.view.SelX2, 600);
}

TEST(ChartViewSelection, RectangleShowsWhileDraggingAndRefitsTheBar) {
    View v(1000, 400);
    // The first move arms the selection; the next two set the corners.
    v.view.MouseMove(0, 10, true, true);
    v.view.MouseMove(250, 10, true, true);
    v.view.MouseMove(600, 70, true, true);
    EXPECT_TRUE(v.view.SelectionVisible);
    // The y corners are kept as given, in percent.
    EXPECT_EQ(v.view.SelY1, 10);
    EXPECT_EQ(v.view.SelY2, 70);
    v.view.MouseUp();
    EXPECT_EQ(v.view.ScrollX.pageSize, 160); // 400 px × 400 ÷ 1000
}

TEST(ChartViewSelection, MovesWithoutTheButtonDoNothing) {
    View v(1000, 400);
    // Button up: no drag or selection starts, though 125 is on Marker1.
    v.view.MouseMove(125, 10, false, false);
    v.view.MouseMove(300, 10, false, false);
    EXPECT_EQ(v.view.MouseMode, ChartView::Idle);
    EXPECT_EQ(v.view.Marker1, 125);
}

struct ResizeCase {
    const char* name;
    float start, end;
    // Bar widths before and after, and the chart width, in pixels.
    int oldBar, newBar, chartWidth;
    float newStart, newEnd;
    // Expected LeftMargin.
    int margin;
};

class Resizing : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(Resizing, KeepsTheSpanPerPixel) {
    const ResizeCase& c = GetParam();
    View v(1000, c.oldBar);
    v.setView(c.start, c.end);
    // Puts the bar in step with the view before the resize.
    v.view.UpdateScrollX();
    const int m1 = v.view.Marker1;
    v.view.Resize(c.chartWidth, c.newBar);
    EXPECT_FLOAT_EQ(v.view.ViewStart, c.newStart);
    EXPECT_FLOAT_EQ(v.view.ViewEnd, c.newEnd);
    EXPECT_EQ(v.view.LeftMargin, c.margin);
    EXPECT_EQ(v.view.LastScrollBarWidth, c.newBar);
    EXPECT_EQ(v.view.ScrollX.maximum, c.newBar);
    EXPECT_LE(v.view.ScrollX.pageSize, v.view.ScrollX.maximum);
    EXPECT_LE(v.view.ScrollX.position, v.view.ScrollX.maximum - v.view.ScrollX.pageSize);
    EXPECT_EQ(v.view.Marker1, m1);
}

// The span per bar pixel stays: 200 samples on 400 pixels become 300 on 600 (100..400) and 100 on
// 200. Past the data's end the view moves back, to 700..1000, and the whole range cannot grow. The
// margin is the smallest percent of the chart width giving at least 80 pixels: 8 of 1000, 9 of
// 900, 4 of 2000.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resizing,
    ::testing::Values(ResizeCase{"Wider", 100, 300, 400, 600, 1000, 100, 400, 8},
                      ResizeCase{"Narrower", 100, 300, 400, 200, 900, 100, 200, 9},
                      ResizeCase{"WiderPastTheEnd", 800, 1000, 400, 600, 1000, 700, 1000, 8},
                      ResizeCase{"WholeRangeStays", 0, 1000, 400, 800, 2000, 0, 1000, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChartViewResize, ACollapsedBarLeavesTheViewAlone) {
    View v(1000, 400);
    v.setView(100, 300);
    // A zero-width bar: the view and the remembered bar width stay, and only the margin follows
    // the chart width.
    v.view.Resize(700, 0);
    EXPECT_FLOAT_EQ(v.view.ViewWidth, 200.0f);
    EXPECT_EQ(v.view.LastScrollBarWidth, 400);
    EXPECT_EQ(v.view.LeftMargin, 12); // 8000 / 700 = 11 is under 80 pixels
    v.view.Resize(800, 400);
    // Back to 400 pixels from a remembered 400: the span is unchanged.
    EXPECT_FLOAT_EQ(v.view.ViewWidth, 200.0f);
}

// The bar after a resize must agree with the one every other span change sets: a thumb put by
// another formula makes the first nudge jump the view far from where it was.
TEST(ChartViewResize, PlacesTheThumbAsEveryOtherSpanChangeAndANudgeMovesOnePixel) {
    View v(1000, 400);
    v.setView(800, 1000);
    v.view.UpdateScrollX();
    v.view.Resize(1000, 600); // the view becomes 700..1000, page 180, room 420
    ASSERT_FLOAT_EQ(v.view.ViewStart, 700.0f);
    // Kept to compare with a fresh UpdateScrollX.
    const ScrollBarState afterResize = v.view.ScrollX;
    v.view.UpdateScrollX();
    EXPECT_EQ(afterResize.pageSize, v.view.ScrollX.pageSize);
    EXPECT_EQ(afterResize.position, v.view.ScrollX.position);
    EXPECT_EQ(afterResize.position, 420); // the view touches the end, so does the thumb

    // Restores the resize's thumb before nudging it.
    v.view.ScrollX = afterResize;
    // One pixel toward the start: the fraction becomes 419 / 420 of the 700-sample room, moving
    // the start by 700 / 420 ≈ 1.67.
    v.view.ScrollBarXMoved(afterResize.position - 1);
    EXPECT_NEAR(v.view.ViewStart, 700.0f - 700.0f / 420.0f, 0.01f);
}

// A span that is not a multiple of ten steps by its tenth truncated: 105 samples step by 10.
INSTANTIATE_TEST_SUITE_P(OddSpans, HorizontalRange,
                         ::testing::Values(RangeCase{"ZoomInTruncatesTheTenth", 1000,
                                                     [](ChartView& w) {
                                                         w.SetView(100, 205);
                                                         w.ViewWidth = 105;
                                                         // A tenth of 105 truncates to 10: 100..195, markers
                                                         // 100 + 11.875 and 100 + 76.
                                                         w.ZoomStepX(false);
                                                     },
                                                     100, 195, 111, 176},
                                           RangeCase{"ZoomOutTruncatesTheTenth", 1000,
                                                     [](ChartView& w) {
                                                         w.SetView(100, 205);
                                                         w.ViewWidth = 105;
                                                         // Widened by 10: 100..215, markers 100 + 14.375 and
                                                         // 100 + 92.
                                                         w.ZoomStepX(true);
                                                     },
                                                     100, 215, 114, 192}),
                         [](const auto& info) { return std::string(info.param.name); });

// Zoomed to 100 samples the catch is 2.5 samples, not a fortieth of the whole archive: a press
// ten samples from a marker must not grab it.
TEST(ChartViewMarkers, TheCatchIsAFortiethOfTheVisibleSpan) {
    const struct {
        float press;
        int newM1, newM2;
    } cases[] = {
        {460, 450, 480}, // 10 from M1, 20 from M2: neither
        {452, 470, 480}, // inside M1's catch
        {478, 450, 470}, // inside M2's catch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        View v(1000, 400);
        // A span of 100 samples: the catch is 2.5.
        v.setView(400, 500);
        v.view.Marker1 = 450;
        v.view.Marker2 = 480;
        // Press at c.press, then a move to 470 that carries a caught marker there.
        v.drag({0, c.press, 470}, {false, false, false});
        EXPECT_EQ(v.view.Marker1, c.newM1);
        EXPECT_EQ(v.view.Marker2, c.newM2);
    }
}

} // namespace
