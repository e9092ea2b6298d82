// "report --pdf FILE.pdf": the visit report of the connected instrument (identity, clock,
// configuration, its differences from the factory settings, the journal) and of an archive
// file given with it.
#pragma once

#include <QStringList>

namespace cli {

// The whole command line (without the program name). Ok, InstrumentError when the instrument
// did not answer or the report could not be written, UsageError for bad arguments, a bad
// archive file or a target that is not a regular file.
int reportCommand(const QStringList& args);

} // namespace cli
