// "config diff A B": two configurations compared field by field, as the tabs show them. Each
// side is the connected instrument ("device"), the built-in factory image ("factory") or a
// 1024-byte .bin file.
#pragma once

#include "CliCommon.h"

namespace cli {

// Prints one line per differing field ("<tab>\t<caption>\t<A>\t<B>") and per differing byte
// no field covers ("<0x offset>\t—\t<byte A>\t<byte B>"). Ok when the two are equal,
// Different when not, UsageError for a bad side or an unreadable file, InstrumentError when
// the instrument could not be read.
inline constexpr int Different = 1;
int configDiff(const QString& a, const QString& b, const LineOptions& line);

} // namespace cli
