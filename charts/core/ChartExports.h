// What a user takes away from the chart besides paper: a picture of the view and a table of
// the samples. No widgets.
#pragma once

#include "ChartRenderer.h"

#include <QSize>
#include <QString>

#include <climits>

class SampleBuffer;

// The chart as PNG or SVG, chosen by the file's extension (anything else is refused); drawn
// through ChartRenderer at `size` pixels. Empty on success, else the failure text.
QString SaveChartPicture(const QString& path, const ChartData& data, const ChartScene& scene,
                         QSize size);

struct CsvResult {
    QString error; // empty on success
    int rows = 0;  // sample rows written
};
// One row per sample of the chain from sample `first` to `last` (both counted from 0 over the
// whole chain, clamped to it): the ISO 8601 local date and time, the value in engineering
// units with a dot, the unit, the sensor name and the block number (from 1); UTF-8 with a
// header row. Replaces the file through the checked writer.
CsvResult ExportCsv(const QString& path, SampleBuffer& buffer, int first = 0, int last = INT_MAX);
