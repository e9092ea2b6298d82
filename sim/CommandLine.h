// Command line of the tars45-sim executable.
#pragma once

#include "Simulator.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct CommandLine {
    SimOptions options;
    FaultPlan faults;
    std::string linkPath;            // empty: no symlink
    std::optional<ImageBytes> image; // --image: loaded while parsing
    bool help = false;
    bool programVersion = false; // --version without a firmware version after it
};

// "V1.V2.BUILD", BUILD a 16-bit number sent as V3 (high byte) and V4 (low byte).
bool parseVersion(std::string_view text, uint8_t version[4]);

// False with a message in `error` for an unknown option, a missing or malformed value, or
// an image file that cannot be loaded.
bool parseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error);

std::string usageText();

} // namespace sim
