/*
 * Runs the programs subcommands of the command-line tool. Read fetches the regulator programs from
 * the instrument into a program file, write sends a file's programs to the instrument, and list
 * prints a file's programs without connecting. programsCommand picks the subcommand by its words
 * and word count, and each handler owns its own SampleBuffer. The two handlers that talk to the
 * instrument build a ProgramSession, connect, run one transfer and hand its outcome to finish,
 * which turns it into an exit status. Files are checked before connecting, so a bad or empty file
 * costs no port traffic.
 */
#include "ProgramsCommand.h"

#include "CliJournal.h"
#include "ProgramTransfer.h"
#include "Rgggf.h"

#include <cstdio>
#include <memory>

using namespace cli;

namespace {

// One connection to the instrument for one transfer.
class ProgramSession {
public:
    // transfer_ is built from session_'s Modbus link, address and view, which works only because
    // session_ is declared first and so is constructed first.
    ProgramSession(const LineOptions& line, SampleBuffer& buffer)
        : session_(line),
          transfer_(session_.modbus(), buffer, session_.address(), session_.view()) {
        session_.logPackets();
    }

    int connect() { return session_.connect(); }

    // The transfer's result: its log lines under --verbose, its failure on standard error.
    int finish(const ProgramOutcome& outcome) {
        for (const QString& text : outcome.log)
            session_.view().log(text);
        if (!outcome.ok()) {
            // The failure itself: a read cut short is followed in the log by the count of
            // what arrived before, which is no reason.
            const QString failure = ProgramEndText(outcome.end);
            // The first non-empty text wins: the end's own text, then a generic message when there
            // is no log, else the last log line.
            error(!failure.isEmpty()      ? failure
                  : outcome.log.isEmpty() ? QStringLiteral("the transfer failed.")
                                          : outcome.log.last());
            return InstrumentError;
        }
        return Ok;
    }

    ProgramTransfer& transfer() { return transfer_; }
    PortSession& port() { return session_; }

private:
    PortSession session_;
    ProgramTransfer transfer_;
};

// Loads a program file into `buffer`: Ok, or UsageError after saying why.
int load(SampleBuffer& buffer, const QString& path) {
    const ProgramOutcome opened = ProgramTransfer::openFile(buffer, path);
    // A cut file gets its own message naming the program it stops in; any other failed open gets
    // the generic one.
    if (opened.end == ProgramEnd::FileCut) {
        error(QStringLiteral("%1 ends inside program %2; nothing was taken from it.")
                  .arg(path)
                  .arg(opened.cutProgram));
        return UsageError;
    }
    if (!opened.ok()) {
        error(QStringLiteral("cannot read %1.").arg(path));
        return UsageError;
    }
    return Ok;
}

int readPrograms(const LineOptions& line, const QString& out) {
    const auto buffer = std::make_unique<SampleBuffer>();
    // The buffer starts with no programs, so the count below reflects only what the instrument
    // sent.
    buffer->ClearPrograms();
    ProgramSession session(line, *buffer);
    // connect returns non-zero on failure, and that value becomes the exit status unchanged.
    if (const int rc = session.connect())
        return rc;
    if (const int rc = session.finish(session.transfer().read()))
        return rc;
    const int programs = buffer->CountPrograms();
    // An instrument that holds no programs leaves no file behind, rather than an empty one.
    if (programs == 0) {
        error(QStringLiteral("the instrument holds no programs; nothing was written."));
        return InstrumentError;
    }
    QString reason;
    // saveFile fills reason on failure, and that reason is printed as is.
    if (!ProgramTransfer::saveFile(*buffer, out, &reason).ok()) {
        error(reason);
        return UsageError;
    }
    std::printf("programs: %d\n", programs);
    return Ok;
}

int writePrograms(const LineOptions& line, const QString& in) {
    const auto buffer = std::make_unique<SampleBuffer>();
    // The file is read and checked before any connection, so a bad file costs no port traffic.
    if (const int rc = load(*buffer, in))
        return rc;
    const int programs = buffer->CountPrograms();
    if (programs == 0) {
        error(QStringLiteral("%1 holds no programs; nothing was sent.").arg(in));
        return UsageError;
    }
    ProgramSession session(line, *buffer);
    if (const int rc = session.connect())
        return rc;
    const ProgramOutcome outcome = session.transfer().write();
    // The write is journalled before finish looks at the outcome, so failed writes are recorded
    // too.
    journalWrite(session.port(), QStringLiteral("Запись программ"), journalProgramFields(*buffer),
                 journalProgramResult(outcome));
    if (const int rc = session.finish(outcome))
        return rc;
    std::printf("programs: %d\n", programs);
    return Ok;
}

int listPrograms(const QString& in) {
    const auto buffer = std::make_unique<SampleBuffer>();
    if (const int rc = load(*buffer, in))
        return rc;
    // An empty file is reported on standard error, but the command still exits Ok.
    if (buffer->CountPrograms() == 0)
        error(QStringLiteral("%1 holds no programs.").arg(in));
    for (const QString& text : buffer->ListPrograms())
        std::printf("%s\n", text.toUtf8().constData());
    return Ok;
}

} // namespace

std::optional<int> programsCommand(const QStringList& w, const LineOptions& line) {
    // Returning nullopt lets the caller try other commands. Words that start with "programs" but
    // fit no form below end in the usage message and UsageError.
    if (w.isEmpty() || w[0] != QLatin1String("programs"))
        return std::nullopt;
    if (w.size() == 4 && w[1] == QLatin1String("read") && w[2] == QLatin1String("--out"))
        return readPrograms(line, w[3]);
    if (w.size() == 3 && w[1] == QLatin1String("write"))
        return writePrograms(line, w[2]);
    if (w.size() == 3 && w[1] == QLatin1String("list"))
        return listPrograms(w[2]);
    error(QStringLiteral("use: programs read --out FILE | programs write FILE | programs list "
                         "FILE."));
    return UsageError;
}
