// Setpoint lines with their bands, and clock-back marks, as the renderer draws them: over the
// blocks of the setpoints' unit only, at the height of the value in each block's range.
#include "ChartFixtures.h"
#include "ChartSetpoints.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace {

using chartfx::header;

TEST(ChartSetpoints, LinesAndBandsOnTheirUnitsBlocksAndClockBackMarks) {
    auto buffer = std::make_unique<SampleBuffer>();
    // Sensor 11 (°C) 0.0..100.0, then conventional "кПа": both flat at their minimum.
    chartfx::fill(*buffer, {{header(1, 0), std::vector<uint16_t>(100, 2000)},
                            {header(1, 2, 1, 0x82, 0, 50), std::vector<uint16_t>(100, 2000)}});
    ChartData data;
    data.reset(*buffer);
    ChartScene scene;
    scene.viewEnd = 200;
    scene.setpoints = ChartSetpointsOf(*buffer, {{"ПУ1", 50.0, 5.0, 1, "°C", false}});
    ASSERT_EQ(scene.setpoints.size(), 1u);
    EXPECT_EQ(scene.setpoints[0].label, "ПУ1 50.0 °C");
    scene.clockBackMarks = {150};

    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    ChartRenderer().render(painter, image.rect(), data, scene);
    const ChartRenderer::Mapping m =
        ChartRenderer::mapping(painter, ChartRenderer::layout(image.rect(), scene).plot, scene);
    painter.end();

    const auto at = [&](double sample, double percent) {
        return image.pixelColor(m.left + static_cast<int>(m.column(sample)),
                                static_cast<int>(std::floor(m.row(percent))));
    };
    EXPECT_EQ(at(63, 50), ChartColors::Setpoint);
    EXPECT_NE(at(63, 53), QColor(Qt::white)); // inside the band
    EXPECT_NE(at(63, 53), ChartColors::Setpoint);
    EXPECT_EQ(at(63, 58), QColor(Qt::white));      // above it
    EXPECT_NE(at(127, 50), ChartColors::Setpoint); // the кПа block has none
    EXPECT_EQ(at(127, 53), QColor(Qt::white));
    EXPECT_EQ(at(150, 33), ChartColors::ClockBack);
    EXPECT_EQ(ClockBackMarks({{ArchiveFinding::Kind::Gap, 0, 0, 2, 0, 40, {}},
                              {ArchiveFinding::Kind::ClockBack, 0, 0, 3, 0, 70, {}}}),
              std::vector<int>{70});
}

} // namespace
