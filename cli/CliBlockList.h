// The block list that `archive info` and `flash load` print: one line per block of a buffer.
#pragma once

class SampleBuffer;

// Date and time, period, sensor, unit, range and sample count of every block, in order.
void printArchiveBlocks(SampleBuffer& buffer);
