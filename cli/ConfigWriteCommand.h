// "config write": a configuration file written to the instrument as the window writes it. A
// SIGINT or SIGTERM does not cut the write short at any request: the write ends at a point
// where the instrument's configuration and archive are as consistent as before.
#pragma once

#include "CliCommon.h"

#include <QByteArray>

namespace cli {

// Writes the ImageSize bytes of `image` to the instrument on `line`, then, with `verify`, reads
// the blocks sent back and compares them; the exit status. Prints "blocks sent: N of M" and,
// when checked, "verified: the instrument holds what was written"; a difference is said on
// standard error field by field and ends with InstrumentError.
int writeConfiguration(const LineOptions& line, const QByteArray& image, bool verify = true);

} // namespace cli
