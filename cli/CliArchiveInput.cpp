/*
 * Turns the outcome of ReadArchiveFile into one of three verdicts that each archive command acts
 * on, printing the reason on standard error. It also combines a verdict with a command's own
 * status into the exit status.
 */
#include "CliArchiveInput.h"

#include "CliCommon.h"
#include "Rgggf.h"

namespace cli {

ArchiveInput readArchiveInput(const QString& path, SampleBuffer& buffer,
                              ArchiveReadResult* result) {
    const ArchiveReadResult read = ReadArchiveFile(path, buffer);
    // The caller's copy is filled before any check, so even a refused read leaves its details
    // there.
    if (result)
        *result = read;
    if (!read.opened) {
        error(QStringLiteral("cannot open %1.").arg(read.error.isEmpty() ? path : read.error));
        return ArchiveInput::Refused;
    }
    // An unusable read is refused. The message tells whether bytes beyond the buffer went unread
    // or the file simply held no block.
    if (!read.usable()) {
        error(read.notRead > 0
                  ? QStringLiteral("%1 holds no archive block in the 4 MiB the archive "
                                   "buffer holds; %2 bytes were not read.")
                        .arg(path)
                        .arg(read.notRead)
                  : QStringLiteral("%1 holds no archive block; nothing was read.").arg(path));
        return ArchiveInput::Refused;
    }
    // Skipped bytes are only reported; they do not change the verdict.
    if (read.skipped > 0)
        error(QStringLiteral("%1: %2 bytes outside archive frames were skipped.")
                  .arg(path)
                  .arg(read.skipped));
    if (read.notRead > 0) {
        error(QStringLiteral("warning: %1: the archive buffer holds 4 MiB; %2 bytes were not "
                             "read, the rest is used.")
                  .arg(path)
                  .arg(read.notRead));
        return ArchiveInput::TailLeftOut;
    }
    return ArchiveInput::Whole;
}

// A command's own failure outranks a partial read. For example, TailLeftOut with Ok gives
// PartlyRead (1), and Whole with Ok gives 0.
int finishedStatus(ArchiveInput input, int workStatus) {
    if (workStatus != Ok)
        return workStatus;
    return input == ArchiveInput::TailLeftOut ? PartlyRead : Ok;
}

} // namespace cli
