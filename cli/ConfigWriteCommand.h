// "config write": a configuration file written to the instrument as the window writes it. A
// SIGINT or SIGTERM does not cut the write short at any request: the write ends at a point
// where the instrument's configuration and archive are as consistent as before.
#pragma once

#include "CliCommon.h"

#include <QByteArray>

namespace cli {

// Writes the ImageSize bytes of `image` to the instrument on `line`; the exit status.
int writeConfiguration(const LineOptions& line, const QByteArray& image);

} // namespace cli
