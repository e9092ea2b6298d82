/*
 * Runs the visit report command. parse collects the line options and --pdf, --archive and --dir
 * from anywhere on the line. reportCommand then checks the PDF target and the archive file,
 * connects, reads the configuration, factory number and clock, and fills a VisitReportData that
 * writeVisitReport turns into the PDF. The journal tail comes from the instrument's folder under
 * the base directory, named by the factory number just read. Every failure is reported on standard
 * error and mapped to UsageError or InstrumentError.
 */
#include "ReportCommand.h"

#include "CheckedFile.h"
#include "CliCommon.h"
#include "Journal.h"
#include "Rgarc.h"
#include "Rgggf.h"
#include "VisitReport.h"

#include <cstdio>
#include <memory>

namespace cli {

namespace {

const char* const Usage =
    "Usage: tars45-cli report --pdf FILE.pdf [--archive FILE.BIN] [--dir BASE]\n"
    "                 [--port P] [--baud B] [--address A] [--timeout MS]\n"
    "  Reads the instrument's identity, clock and configuration and writes the visit report:\n"
    "  the configuration by tab, its differences from the factory settings, the last entries\n"
    "  of the journal in BASE/<number> (default: the current folder) and, with --archive, the\n"
    "  archive's chart, its check and the statistics between the chart's markers.\n";

struct Arguments {
    LineOptions line;
    QString pdf, archive;
    QString base = QStringLiteral(".");
};

// Fails on a bad line option, an unknown word, an option given without a value, or a second
// "report". A repeated option keeps its last value, and the command succeeds only with "report"
// present and --pdf non-empty.
bool parse(const QStringList& args, Arguments& a) {
    bool named = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& w = args[i];
        const bool hasValue = i + 1 < args.size();
        if (const LineOption taken = takeLineOption(args, i, a.line); taken == LineOption::Bad)
            return false;
        else if (taken == LineOption::Taken)
            continue;
        if (w == QLatin1String("--pdf") && hasValue)
            a.pdf = args[++i];
        else if (w == QLatin1String("--archive") && hasValue)
            a.archive = args[++i];
        else if (w == QLatin1String("--dir") && hasValue)
            a.base = args[++i];
        else if (w == QLatin1String("report") && !named)
            named = true;
        else
            return false;
    }
    // Fills in the port when none was given, so the session below always has one.
    defaultPort(a.line);
    return named && !a.pdf.isEmpty();
}

} // namespace

int reportCommand(const QStringList& args) {
    // Help wins wherever it appears, even among otherwise bad arguments, and goes to standard
    // output with status Ok.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(Usage, stdout);
        return Ok;
    }
    Arguments a;
    if (!parse(args, a)) {
        std::fputs(Usage, stderr);
        return UsageError;
    }
    // Files first: a bad name costs no connection.
    if (const QString refusal = CheckedFile::refusal(a.pdf); !refusal.isEmpty()) {
        error(refusal);
        return UsageError;
    }
    if (!a.archive.isEmpty()) {
        // The archive is read here only to prove it usable. The buffer is discarded, and only the
        // path reaches the report through d.archivePath.
        auto buffer = std::make_unique<SampleBuffer>();
        const ArchiveReadResult read = ReadArchiveFile(a.archive, *buffer);
        if (!read.usable()) {
            // Tells an unreadable file apart from one that opened but held no block.
            error(read.opened ? QStringLiteral("%1 holds no archive block.").arg(a.archive)
                              : QStringLiteral("cannot open %1.")
                                    .arg(read.error.isEmpty() ? a.archive : read.error));
            return UsageError;
        }
    }

    PortSession session(a.line);
    ConfigTransfer transfer(session.modbus(), session.device(), session.address(), session.view());
    if (const int rc = session.connect())
        return rc;
    if (!transfer.readConfiguration()) {
        error(QStringLiteral("the configuration could not be read."));
        return InstrumentError;
    }
    const RgDevice& rg = session.device();
    VisitReportData d;
    // result is shared by both register reads and never inspected here; a failed factory number
    // read falls back to 0.
    uint8_t result = 0;
    d.factoryNumber =
        readLong(session.modbus(), session.address(), FactoryNumberRegister, 4, result).value_or(0);
    d.version = rg.deviceImage.version();
    d.generation = rg.generation;
    d.fourChannel = rg.fourChannel != 0;
    d.port = a.line.port;
    d.address = a.line.address;
    d.baud = BaudTable[a.line.baudIndex];
    // An unread clock leaves its section saying so; the rest of the report still stands.
    d.clock = readClock(session.modbus(), session.address(), ClockRegister, result);
    if (d.clock)
        d.driftSeconds = clockDriftSeconds(*d.clock, d.made);
    d.image = ImageContext{rg.deviceImage, d.generation, d.fourChannel};
    d.factory = factoryImageContext(d.generation, d.fourChannel);
    // The journal is looked up under BASE by the factory number, which is 0 when that read failed.
    d.journal = journalTail(instrumentFolder(a.base, d.factoryNumber));
    d.archivePath = a.archive;
    QString failure;
    if (!writeVisitReport(d, a.pdf, &failure)) {
        error(failure);
        return InstrumentError;
    }
    return Ok;
}

} // namespace cli
