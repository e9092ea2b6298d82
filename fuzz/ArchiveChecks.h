// Everything that reads the sample buffer, run over whatever a fuzz input built in it: the
// walk with its headers, times and samples, the block listing, the sample times and the text
// export.
#pragma once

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

    // TODO(chart feed): once ChartFeed lands in archive/, feed the chart here as the chart
    // window does: PlotAll(buffer), then ChartFeed::LocateBlock(index, index, mode) for modes
    // 0 and 2 and MarkerReadout(index, 1 and 2) at indices 0, total - 1, total, -1 and
    // chartPoints, checking that the block found holds the sample it was asked for.

    for (const int index : {0, total - 1, total, -1, static_cast<int>(chartPoints % (total + 2))})
        (void)buffer.SampleTime(index);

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
