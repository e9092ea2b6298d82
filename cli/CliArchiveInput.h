// Reading an archive file for a command: one rule for every command that takes a .BIN file.
#pragma once

#include "Rgarc.h"

#include <QString>

class SampleBuffer;

namespace cli {

// What a command may do with the file it read.
enum class ArchiveInput {
    Refused,     // said on standard error: the command writes nothing and ends with UsageError
    Whole,       // the whole file is in the buffer
    TailLeftOut, // read up to what the buffer holds (4 MiB), the rest said on standard error
};

// Reads `path` into `buffer`. A file that cannot be opened or holds no archive block is
// refused. Bytes the read-back skipped are said on standard error without changing the
// outcome; so is a tail past the buffer, but the command still does its work on what fits and
// then ends with PartlyRead (finishedStatus).
ArchiveInput readArchiveInput(const QString& path, SampleBuffer& buffer,
                              ArchiveReadResult* result = nullptr);

// The exit status of a command that did its work on `input`: a failure of the work itself,
// else PartlyRead for a file read only in part, else Ok.
int finishedStatus(ArchiveInput input, int workStatus = 0);

} // namespace cli
