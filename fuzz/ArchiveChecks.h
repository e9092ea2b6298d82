// Everything that reads the sample buffer, run over whatever a fuzz input built in it: the
// walk with its headers, times and samples, the block listing, the chart feed, the sample
// times and the text export.
#pragma once

#include "ArchiveCheck.h"
#include "ArchiveSetpoints.h"
#include "ChartFeed.h"
#include "FuzzSupport.h"
#include "Rgarc.h"
#include "Rgggf.h"

#include <QDateTime>

#include <cstdlib>

namespace fuzz {

// Formatting every sample of a chain that covers the whole area takes seconds: beyond this
// many samples the samples are only counted, not read one by one or exported, so that the
// search keeps its pace. (Any chain that reaches far into the area covers that much: every
// byte between its blocks is a sample.)
inline constexpr int ReadSamplesUpTo = 65536;

// The stretches a read skipped: in file order, apart, inside the file and as many bytes as
// the read says it skipped.
inline void checkDamage(const std::vector<ArchiveDamage>& damage, qint64 skipped, size_t size) {
    qint64 total = 0, end = 0;
    for (const ArchiveDamage& d : damage) {
        if (d.length <= 0 || d.offset < end || d.offset + d.length > static_cast<qint64>(size))
            std::abort();
        end = d.offset + d.length;
        total += d.length;
        (void)FindingLine({ArchiveFinding::Kind::Damaged, 0, 0, 0, 0, 0, d});
    }
    if (total != skipped)
        std::abort();
}

inline void walkEverything(SampleBuffer& buffer, ScratchFile& scratch, uint32_t chartPoints) {
    using C = SampleBuffer::Cursor;
    const int total = buffer.TotalSamples();
    const bool readAll = total <= ReadSamplesUpTo;

    // The walk of the chart and of the block list.
    buffer.Rewind(SampleBuffer::RewindWalk);
    int64_t walked = 0;
    int blocks = 0;
    if (buffer.BlockLength(C::Walk) != 0) {
        do {
            const int at = buffer.CursorOffset(C::Walk);
            if (at < 0 || at >= SampleBuffer::ChainEnd)
                std::abort();
            (void)buffer.ReadBlockHeader(C::Walk);
            (void)buffer.ReadBlockTime(C::Walk);
            const int samples = buffer.BlockSampleCount(C::Walk);
            walked += samples;
            (void)buffer.SampleCode(C::Walk, 0);
            (void)buffer.SampleCode(C::Walk, samples - 1);
            (void)buffer.SampleCode(C::Walk, samples);
            buffer.Rewind(SampleBuffer::RewindSampleReader);
            (void)buffer.ReadBlockHeader(C::Walk);
            if (readAll) {
                float value;
                int read = 0;
                while (buffer.NextSample(value))
                    ++read;
                if (read != samples)
                    std::abort();
            }
            // The listing formats every sample again: only for the first few blocks, so that a
            // chain of thousands of blocks still runs in reasonable time.
            if (blocks < 4 && samples <= ReadSamplesUpTo)
                (void)ListBlock(buffer);
            ++blocks;
        } while (buffer.NextBlock(C::Walk) != 0);
    }
    if (walked != total)
        std::abort();

    // The search cursor as the chart steps it.
    buffer.RewindSearch();
    while (buffer.NextBlock(C::Search) != 0)
        (void)buffer.ReadBlockTime(C::Search);
    buffer.WalkToSearch();

    const int chartIndex = static_cast<int>(chartPoints % (static_cast<uint32_t>(total) + 2));
    if (readAll) {
        // The chart window's feed: the plot, the block under a position (listing it) and the
        // marker readouts, at both ends, past them and at a position the input names.
        const ChartPlot plot = PlotAll(buffer);
        ChartFeed feed(buffer);
        feed.axisYpos = (chartPoints & 2) != 0;
        for (const int index : {0, total - 1, total, -1, chartIndex}) {
            (void)plot.BlockAt(index);
            (void)plot.Code(buffer, index);
            (void)plot.Label(index, true);
            for (const int mode : {0, 2})
                (void)feed.LocateBlock(index, chartIndex, mode);
            feed.MarkerReadout(index, 1);
            feed.MarkerReadout(chartIndex, 2);
        }
        feed.ViewTimes(0, total);
        feed.ViewTimes(chartIndex, total + 1);
    }

    for (const int index : {0, total - 1, total, -1, chartIndex})
        (void)buffer.SampleTime(index);

    // The archive check and the setpoints of one configuration of each kind over the blocks.
    for (const ArchiveFinding& f : CheckArchive(buffer)) {
        if (f.block < 1 || f.block > blocks || f.ofBlock >= f.block || f.sample < 0 ||
            f.sample > total)
            std::abort();
        (void)FindingLine(f);
    }
    const std::vector<SetpointLine> lines = {{"ПУ1", 50.0, 1.5, 1, "°C", false},
                                             {"ПУ2", 25.0, 2.5, 0, "кПа", true}};
    for (const SetpointSpan& s : SetpointSpans(buffer, lines))
        if (s.count <= 0 || s.first < 0 || s.first + s.count > total || s.bandLow > s.bandHigh)
            std::abort();

    if (!readAll)
        return;
    ExportOptions options;
    if (chartPoints & 1)
        options.chartPoints = static_cast<int>(chartPoints >> 1);
    const ExportResult result =
        ExportText(scratch.empty(), buffer, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), options);
    if (!result.opened || !result.written || result.samples != total)
        std::abort();
}

} // namespace fuzz
