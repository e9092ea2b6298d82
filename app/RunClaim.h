// The start of a worker's run from the main window: the download and the flash dump.
#pragma once

#include "SampleBufferOwner.h"
#include "WindowContext.h"

// Takes the serial line and then the sample buffer, on the window's thread, so that the chart
// lets go of the buffer before the worker's first write, and pauses whatever polls the line.
// An empty claim, with nothing taken and the refusal in the status line, when either is taken.
BufferClaim claimForRun(const WindowContext& c);
