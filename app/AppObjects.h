// The program-wide objects: created before the toolkit and any window, destroyed after the
// last window. One instance each; windows hold references to them.
#pragma once

#include "Folders.h"
#include "Rg45p.h"
#include "Rgcom.h"
#include "Rgggf.h"
#include "Rgmbus.h"
#include "SampleBufferOwner.h"

#include <cstdint>

struct AppObjects {
    // The instrument object: link state and the parameter images.
    RgDevice device;

    ComPort port;
    Modbus modbus{port};

    // Modbus address of the instrument; 1 at start-up, later taken from DevAdr.
    uint8_t DeviceAddress = 1;

    // The loaded archive; also holds the factory number that names the archive folders.
    SampleBuffer buffer;
    // Who fills the buffer now: a download or a flash dump holds it for its whole run.
    SampleBufferOwner bufferOwner{buffer};

    // Archive and program folders, set when the main window is first shown.
    Folders folders;
};
