// tars45-cli archive markers FILE.BIN --m1 I --m2 J [--stats]: the two marker readouts of a
// stored archive, as the chart window shows them, and with --stats the statistics of the
// samples between them.
#pragma once

#include <QStringList>

// `args` are the words after "archive markers". Returns the exit status: 0 success, 2 bad
// usage or a file that cannot be read.
int ArchiveMarkersCommand(const QStringList& args);
