/*
 * Handles the flash words of the command line. "flash dump" reads a number of flash pages from the
 * instrument into a file under a directory, and "flash load" reads such a file back and prints the
 * archive blocks found in it. flashCommand first finds the command word by skipping options and
 * their values, and only for "flash" does flashRun parse everything and dispatch. Line options go
 * through takeLineOption; the rest belong to flash itself. A stopped dump exits with the signal's
 * status, everything else with the shared Ok, UsageError and InstrumentError codes.
 */
#include "FlashCommand.h"

#include "CliBlockList.h"
#include "CliCommon.h"
#include "CliStop.h"
#include "DumpReader.h"
#include "FlashDump.h"
#include "Rgggf.h"

#include <cstdio>
#include <memory>

using namespace cli;

namespace {

// words collects every non-option argument in order, starting with the command word.
struct FlashOptions {
    LineOptions line;
    bool hex = false;
    QString pages;
    QString dir;
    QStringList words;
};

bool parse(const QStringList& args, FlashOptions& o) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that needs a value but comes last falls through to the unknown-option error
        // instead of reading past the list.
        const bool hasValue = i + 1 < args.size();
        // Line options are tried first, and a malformed one stops parsing.
        if (const LineOption taken = takeLineOption(args, i, o.line); taken == LineOption::Bad)
            return false;
        else if (taken == LineOption::Taken)
            continue;
        if (a == QLatin1String("--pages") && hasValue) {
            o.pages = args[++i];
        } else if (a == QLatin1String("--dir") && hasValue) {
            o.dir = args[++i];
        } else if (a == QLatin1String("--hex")) {
            o.hex = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            error(QStringLiteral("unknown option %1.").arg(a));
            return false;
        } else {
            o.words << a;
        }
    }
    // Runs once all arguments have been seen.
    defaultPort(o.line);
    return true;
}

int dumpFlash(const FlashOptions& o) {
    if (o.pages.isEmpty() || o.dir.isEmpty()) {
        error(QStringLiteral("flash dump needs --pages N and --dir D."));
        return UsageError;
    }
    // A bad count is reported through a non-empty error text, not a flag.
    const PageCount count = ParsePageCount(o.pages);
    if (!count.error.isEmpty()) {
        error(QStringLiteral("--pages: %1").arg(count.error));
        return UsageError;
    }
    PortSession session(o.line);
    std::atomic<bool> running{true};
    // The stopper gets the port's line as well as the flag and is passed to connect.
    const StopOnSignal stopper(running, session.port().line);
    if (const int rc = session.connect(stopper))
        return rc;

    ComPort& port = session.port();
    const auto buffer = std::make_unique<SampleBuffer>();
    FlashDump dump(session.modbus(), *buffer, session.address(), running, session.view());
    FlashDumpRequest request;
    request.pages = count.pages;
    request.hex = o.hex;
    request.baseDir = o.dir;
    // The run is claimed and adopted on the line before the dump and released after it; dump.run
    // completes between them.
    port.line.claimRun();
    port.line.adoptRun();
    dump.run(request);
    port.line.releaseRun();
    // A file that took no page is not named as if it held the dump.
    if (dump.fileError().isEmpty() && dump.pagesRead() > 0)
        std::printf("file: %s\n", qPrintable(dump.filePath()));
    // The page count is printed for every outcome, before any signal or error is reported, and the
    // flush puts these lines out before the messages that follow.
    std::printf("pages: %d\n", dump.pagesRead());
    std::fflush(stdout);
    // A signal takes precedence over the dump's own outcome.
    if (stopper.signal())
        return session.stopped(stopper);
    switch (dump.outcome()) {
    case FlashDumpOutcome::FileError:
        return UsageError; // already on standard error
    case FlashDumpOutcome::MissingReplies:
        error(QStringLiteral("%1 page requests got no reply; their lines hold zeros.")
                  .arg(dump.failedRequests()));
        return InstrumentError;
    case FlashDumpOutcome::LineSilent:
        error(QStringLiteral("no reply to %1 pages in a row: the line is dead, the dump stopped.")
                  .arg(flash::SilentPagesLimit));
        return InstrumentError;
    // Complete and Stopped both end Ok; a Stopped outcome without a signal is not reported.
    case FlashDumpOutcome::Complete:
    case FlashDumpOutcome::Stopped:
        break;
    }
    return Ok;
}

// Needs no instrument: the file is parsed into a buffer and its blocks and counts are printed. A
// file that cannot be opened is a usage error, while unread pages only add a line.
int loadDump(const QString& path) {
    SampleBuffer buffer;
    const DumpReadResult result = ReadFlashDumpFile(path, buffer);
    if (!result.opened) {
        error(result.error);
        return UsageError;
    }
    printArchiveBlocks(buffer);
    std::printf("pages: %d\n", result.pages);
    std::printf("blocks: %d\n", result.blocks);
    if (result.unreadPages > 0)
        std::printf("unread pages: %d\n", result.unreadPages);
    std::printf("ended at an empty page: %s\n", result.endedAtEmptyPage ? "yes" : "no");
    return Ok;
}

// Declared here so that flashCommand, defined outside the anonymous namespace, can call it.
std::optional<int> flashRun(const QStringList& args);

} // namespace

std::optional<int> flashCommand(const QStringList& args) {
    // The first word that is neither an option nor an option's value names the command.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Options known to take a value skip it, so "--dir flash" does not name the command; other
        // options skip only themselves, so the value after an option not listed here is taken as
        // the command word.
        if (QStringList{"--port", "--baud", "--address", "--timeout", "--pages", "--dir"}.contains(
                a))
            ++i;
        else if (!a.startsWith(QLatin1String("--")))
            return a == QLatin1String("flash") ? flashRun(args) : std::optional<int>();
    }
    // No bare word at all: not a flash command.
    return std::nullopt;
}

namespace {

std::optional<int> flashRun(const QStringList& args) {
    FlashOptions o;
    if (!parse(args, o))
        return UsageError;
    // A lone "flash" with no subcommand returns nothing here rather than a usage error.
    if (o.words.size() < 2 || o.words[0] != QLatin1String("flash"))
        return std::nullopt;
    // dump takes exactly one word after flash and load exactly two; any other shape, extra words
    // included, falls to the usage message.
    if (o.words.size() == 2 && o.words[1] == QLatin1String("dump"))
        return dumpFlash(o);
    if (o.words.size() == 3 && o.words[1] == QLatin1String("load"))
        return loadDump(o.words[2]);
    error(QStringLiteral("flash commands: flash dump --pages N [--hex] --dir D, "
                         "flash load FILE.txt."));
    return UsageError;
}

} // namespace
