// Reading an archive file for a command: one rule for every command that takes a .BIN file.
#pragma once

#include "Rgarc.h"

#include <QString>

class SampleBuffer;

namespace cli {

// Reads `path` into `buffer`. A file that cannot be opened or holds no archive block is
// refused: said on standard error, UsageError, and the command writes nothing. Bytes the
// read-back skipped are said on standard error without changing the outcome. Ok otherwise.
int readArchiveInput(const QString& path, SampleBuffer& buffer,
                     ArchiveReadResult* result = nullptr);

} // namespace cli
