// Where the small windows open, and how far the measured-value bar reaches.
#include "Rgsim.h"
#include "WindowPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A 1366 x 768 screen with a 40-pixel taskbar at the bottom.
const QRect Available(0, 0, 1366, 728);

// The frame is centred on the owner, then moved into the working area. Near the right edge: centre
// 1300 minus half of 640 gives x 980, pulled back to 1366 - 640 = 726. Over the taskbar: y 750 -
// 150 = 600, pulled up to 728 - 300 = 428.
TEST(WindowPlacement, CentredOnTheOwnerAndInsideTheWorkingArea) {
    const struct {
        const char* name;
        QRect frame;
        QRect over;
        QPoint topLeft;
    } cases[] = {
        {"centred", {0, 0, 400, 200}, {283, 164, 800, 400}, {483, 264}},
        {"owner near the right edge", {0, 0, 640, 420}, {1000, 100, 600, 300}, {726, 40}},
        {"owner over the taskbar", {0, 0, 400, 300}, {300, 600, 600, 300}, {400, 428}},
        {"owner off the left and top", {0, 0, 400, 300}, {-500, -400, 300, 200}, {0, 0}},
        {"taller than the working area", {0, 0, 300, 900}, {500, 100, 300, 300}, {500, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = CentredPlacement(c.frame, c.over, Available);
        EXPECT_EQ(placed.topLeft(), c.topLeft);
        EXPECT_EQ(placed.size(), c.frame.size());
        // A frame taller than the working area cannot fit; only its top is held at the area's top,
        // y 0.
        if (c.frame.height() <= Available.height()) {
            EXPECT_TRUE(Available.contains(placed));
        }
    }
    // A screen that is not known yet: centred, nothing else.
    EXPECT_EQ(CentredPlacement({0, 0, 100, 100}, {-1000, 0, 200, 200}, QRect()).topLeft(),
              QPoint(-949, 50));
}

// The value's share of low..high in whole percent, held to 0..100: 80 in 0..320 is 25, and -1.4 in
// -50..50 is 48.6, which gives 49. Empty or reversed ranges, NaN, and infinite values or bounds
// all give 0.
TEST(MeasureLine, ShareOfTheRangeClampedToTheBar) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value, low, high;
        int percent;
    } cases[] = {
        {0.0, 0.0, 320.0, 0},    {80.0, 0.0, 320.0, 25},  {320.0, 0.0, 320.0, 100},
        {-1.4, -50.0, 50.0, 49}, {-60.0, -50.0, 50.0, 0}, {1e9, -50.0, 50.0, 100},
        {10.0, 10.0, 10.0, 0}, // an empty range
        {10.0, 50.0, 10.0, 0}, // a reversed one
        {nan, 0.0, 100.0, 0},    {inf, 0.0, 100.0, 0},    {10.0, -inf, inf, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.low << ".." << c.high);
        EXPECT_EQ(MeasureLinePercent(c.value, c.low, c.high), c.percent);
    }
}

} // namespace
