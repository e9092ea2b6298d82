// Stored archives and configurations for the chart window's measuring tools: blocks of one
// unit with setpoints beside them, for the window tests and the screenshots.
#pragma once

#include "Rg45p.h"
#include "SimArchiveFile.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

// An archive of two °C blocks (a ramp over the range, then a flat run at its top) and a
// configuration with ПУ1 (50.0 ± 1.5 °C on relay 1) and the regulator (60.0 °C).
inline QString writeCelsiusArchive(const QString& path) {
    std::vector<sim::ArchiveBlock> blocks(2);
    for (sim::ArchiveBlock& b : blocks) {
        b.period = 10;
        b.sensorType = 11;
        b.rangeMin = 0;
        b.rangeMax = 1000;
    }
    blocks[0].start = sim::ArchiveTime{std::chrono::hours(24 * 18000)};
    for (int i = 0; i < 600; ++i)
        blocks[0].samples.push_back(static_cast<uint16_t>(2000 + 58000 * i / 599));
    blocks[1].start = blocks[0].end() + std::chrono::seconds(10);
    blocks[1].samples.assign(400, 60000);
    return writeArchiveBlocks(path, std::move(blocks));
}

inline bool writeSetpointConfig(const QString& path) {
    ParamImage image = builtInFactoryImage();
    image.setI32(Field::VersionBuild, 1 << 24 | 81 << 16 | 2);
    image.setU8(Field::SelMd, 11);
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 6; ++c)
            image.setU8(Field::relay(r, c), 0);
    image.setI16(Field::sCh1, 500);
    image.setI16(Field::gCh1, 15);
    image.setU8(Field::relay(1, 1), 1);
    image.setU8(Field::sPou, 1);
    image.setI16(Field::sPus, 600);
    image.setI16(Field::sPsn, 5);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(image.data()), ImageSize) == ImageSize;
}

// A longer archive to look at: a °C wave, a block of half the range (tinted against the first),
// and a block after the clock was set back an hour.
inline QString writeMeasuringArchive(const QString& path) {
    std::vector<sim::ArchiveBlock> blocks(3);
    const int counts[3] = {3000, 1200, 2500};
    for (int k = 0; k < 3; ++k) {
        sim::ArchiveBlock& b = blocks[static_cast<size_t>(k)];
        b.period = 10;
        b.sensorType = 11;
        b.rangeMin = 0;
        b.rangeMax = k == 1 ? 500 : 1000;
        for (int i = 0; i < counts[k]; ++i) {
            const double v = 0.5 + 0.3 * std::sin(i * 0.004 + k) + 0.05 * std::sin(i * 0.07);
            b.samples.push_back(static_cast<uint16_t>(2000 + 58000 * std::clamp(v, 0.0, 1.0)));
        }
    }
    blocks[0].start = sim::ArchiveTime{std::chrono::hours(24 * 18000 + 14)};
    blocks[1].start = blocks[0].end() + std::chrono::seconds(10);
    blocks[2].start = blocks[1].end() - std::chrono::hours(1);
    return writeArchiveBlocks(path, std::move(blocks));
}
