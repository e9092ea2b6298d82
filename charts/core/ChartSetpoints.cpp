/*
 * Builds the overlays the chart draws over an archive: labelled setpoint lines, the finding texts,
 * the clock-back sample marks, the scale of each block and tints for blocks whose scale differs
 * from the value axis block. OpenedChartScene ties these together. It places the markers from the
 * view span, asks a ChartFeed for the value axis and the marker readouts, then derives tints from
 * BlockScalesOf around the feed's listed sample. BlockScalesOf rewinds and walks the buffer's Walk
 * cursor, so every function that reaches it leaves that cursor moved. Numbers are formatted with
 * the system locale without group separators.
 */
#include "ChartSetpoints.h"

#include "ChartData.h"
#include "ChartFeed.h"
#include "ChartView.h"
#include "Rg45p.h"

#include <QLocale>

#include <algorithm>

std::vector<ChartSetpoint> ChartSetpointsOf(SampleBuffer& buffer,
                                            const std::vector<SetpointLine>& lines) {
    QLocale locale; // as the value axis: the system's separator, no grouping
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    std::vector<ChartSetpoint> out;
    for (const SetpointSpan& s : SetpointSpans(buffer, lines)) {
        // `s.line` indexes the same `lines` vector that was passed to SetpointSpans.
        const SetpointLine& line = lines[static_cast<size_t>(s.line)];
        ChartSetpoint c;
        c.first = s.first;
        c.count = s.count;
        c.percent = s.percent;
        c.bandLow = s.bandLow;
        c.bandHigh = s.bandHigh;
        // For example, value 12.345 with decimals 1 gives "12.3", or "12,3" under a locale that
        // uses a comma.
        c.label =
            line.name + u' ' + locale.toString(line.value, 'f', line.decimals) + u' ' + line.unit;
        out.push_back(c);
    }
    return out;
}

QStringList FindingTexts(const std::vector<ArchiveFinding>& findings) {
    QStringList lines;
    for (const ArchiveFinding& f : findings) {
        switch (f.kind) {
        case ArchiveFinding::Kind::Gap:
            // `.arg(f.block)` fills %1 first, so the three-string arg call then fills %2 to %4 in
            // order.
            lines << QStringLiteral("Перерыв записи перед блоком %1: %2 – %3 (%4)")
                         .arg(f.block)
                         .arg(ArchiveDateTimeText(f.from), ArchiveDateTimeText(f.to),
                              DurationText(f.to - f.from));
            break;
        case ArchiveFinding::Kind::ClockBack:
            lines << QStringLiteral("Часы переведены назад: блок %1 начат %2, раньше %3 (на %4)")
                         .arg(f.block)
                         .arg(ArchiveDateTimeText(f.from), ArchiveDateTimeText(f.to),
                              DurationText(f.to - f.from));
            break;
        case ArchiveFinding::Kind::Duplicate:
            lines << QStringLiteral("Блок %1 повторяет блок %2").arg(f.block).arg(f.ofBlock);
            break;
        case ArchiveFinding::Kind::Damaged:
            // A damaged finding has no block number; its text is only what DamageText gives.
            lines << QStringLiteral("Пропущено при чтении файла: ") + DamageText(f.damage);
            break;
        }
    }
    return lines;
}

std::vector<int> ClockBackMarks(const std::vector<ArchiveFinding>& findings) {
    std::vector<int> marks;
    // Marks keep the order of the findings; every other kind is skipped.
    for (const ArchiveFinding& f : findings)
        if (f.kind == ArchiveFinding::Kind::ClockBack)
            marks.push_back(f.sample);
    return marks;
}

std::vector<BlockScale> BlockScalesOf(SampleBuffer& buffer) {
    using C = SampleBuffer::Cursor;
    std::vector<BlockScale> scales;
    // The walk starts from the first block; BlockLength returning 0 ends the loop.
    buffer.Rewind(SampleBuffer::RewindWalk);
    int first = 0;
    for (int length = buffer.BlockLength(C::Walk); length != 0;
         length = buffer.NextBlock(C::Walk)) {
        const int count = buffer.BlockSampleCount(C::Walk);
        // Blocks without samples get no scale, yet `first` keeps counting, so blocks of 100, 0 and
        // 50 samples give {0,100} and {100,50}.
        if (count > 0) {
            const auto header = buffer.ReadBlockHeader(C::Walk);
            scales.push_back({first, count,
                              RgDevice::unitsSuffix(header.sensorType, header.unitCode).trimmed(),
                              header.minimum, header.maximum});
        }
        first += count;
    }
    return scales;
}

std::vector<ChartBlockTint> BlockTintsOf(const std::vector<BlockScale>& scales, int axisSample) {
    // Each block covers the half-open range [first, first+count), so a block with first 100 and
    // count 50 holds samples 100 to 149.
    const auto axis = std::find_if(scales.begin(), scales.end(), [&](const BlockScale& s) {
        return axisSample >= s.first && axisSample < s.first + s.count;
    });
    std::vector<ChartBlockTint> tints;
    if (axis == scales.end())
        return tints;
    QLocale locale; // as the value axis: the system's separator, no grouping
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const BlockScale* previous = nullptr;
    for (const BlockScale& s : scales) {
        // A block on the axis scale is not tinted and breaks the run, so equal-scale blocks on
        // either side of it stay separate tints.
        if (s.unit == axis->unit && s.minimum == axis->minimum && s.maximum == axis->maximum) {
            previous = nullptr;
            continue;
        }
        // Blocks are joined only when the last tint ends exactly where this block starts: tint
        // {0,100} followed by a block at 100 grows by that block's count.
        if (previous && previous->unit == s.unit && previous->minimum == s.minimum &&
            previous->maximum == s.maximum && tints.back().first + tints.back().count == s.first) {
            tints.back().count += s.count;
        } else {
            // The range is stored in tenths, so unit "°C" with minimum -500 and maximum 1500 gives
            // "°C -50.0…150.0".
            tints.push_back({s.first, s.count,
                             s.unit + u' ' + locale.toString(s.minimum * 0.1, 'f', 1) +
                                 QStringLiteral("…") + locale.toString(s.maximum * 0.1, 'f', 1)});
        }
        previous = &s;
    }
    return tints;
}

QString MarkerTagText(const MarkerTexts& readout) {
    // A blank value gives no tag at all, whatever the unit holds.
    const QString value = readout.value.trimmed();
    if (value.isEmpty())
        return {};
    const QString unit = readout.unit.trimmed();
    return unit.isEmpty() ? value : value + u' ' + unit;
}

ChartScene OpenedChartScene(SampleBuffer& buffer, const ChartData& data, float viewStart,
                            float viewEnd, int widthPixels) {
    ChartScene scene;
    // Even an empty scene carries the view and marker positions.
    scene.empty = !buffer.HasData() || data.sampleCount() == 0;
    scene.viewStart = viewStart;
    scene.viewEnd = viewEnd;
    const float width = viewEnd - viewStart;
    // The markers are truncated toward zero. For example, a view of 0..800 puts M1 at 100 and M2
    // at 640.
    scene.marker1 = static_cast<int>(viewStart + 0.125f * width);
    scene.marker2 = static_cast<int>(viewStart + 0.8f * width);
    scene.leftMarginPercent = ChartView::LeftMarginFor(widthPixels);
    if (scene.empty)
        return scene;
    scene.clockBackMarks = ClockBackMarks(CheckArchive(buffer));
    ChartFeed feed(buffer);
    feed.ForgetShownBlock();
    feed.LocateBlock(static_cast<int>(viewStart), scene.marker1, 0);
    // Read from the feed after LocateBlock has run for the block under M1.
    scene.valueLow = feed.axisLow;
    scene.valueHigh = feed.axisHigh;
    scene.valueTitle = feed.axisTitle;
    feed.MarkerReadout(scene.marker1, 1);
    feed.MarkerReadout(scene.marker2, 2);
    // Marker numbers 1 and 2 are read back from marker[0] and marker[1].
    scene.marker1Tag = MarkerTagText(feed.marker[0]);
    scene.marker2Tag = MarkerTagText(feed.marker[1]);
    // The tints are computed around the feed's listed sample; BlockScalesOf rewinds and walks the
    // buffer again.
    scene.tints = BlockTintsOf(BlockScalesOf(buffer), feed.listedFirst());
    return scene;
}
