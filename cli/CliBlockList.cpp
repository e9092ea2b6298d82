/*
 * Walks a buffer's blocks with its export cursor and prints one formatted line per block on
 * standard output.
 */
#include "CliBlockList.h"

#include "ImageTexts.h"
#include "Rg45p.h"
#include "Rgggf.h"

#include <cstdio>

void printArchiveBlocks(SampleBuffer& buffer) {
    using C = SampleBuffer::Cursor;
    // Rewinding makes the walk start at the first block whatever the cursor held. An empty buffer,
    // or a first block of zero length, prints nothing.
    buffer.Rewind(SampleBuffer::RewindExport);
    if (!buffer.HasData() || buffer.BlockLength(C::Export) == 0)
        return;
    do {
        const auto h = buffer.ReadBlockHeader(C::Export);
        const auto t = buffer.ReadBlockTime(C::Export);
        // Minimum and maximum are scaled by 0.1 before printing, so a stored 253 prints as 25.3.
        std::printf("%04d-%02d-%02d %02d:%02d:%02d  period %3ds  %-4s %-4s  "
                    "%.1f..%.1f  %d samples\n",
                    t.year, t.month, t.day, t.hour, t.minute, t.second, h.period,
                    qPrintable(sensorShortName(h.sensorType).trimmed()),
                    qPrintable(RgDevice::unitsSuffix(h.sensorType, h.unitCode).trimmed()),
                    h.minimum * 0.1, h.maximum * 0.1, buffer.BlockSampleCount(C::Export));
    } while (buffer.NextBlock(C::Export) != 0);
}
