// tars45-cli: the configurator's instrument operations for scripts. It drives the same
// connection and transfer code as the window; only the questions are answered in advance.
#include "ArchiveChartCommand.h"
#include "ArchiveCheckCommands.h"
#include "ArchivePrintCommand.h"
#include "CheckedFile.h"
#include "CliArchiveInput.h"
#include "CliArchiveMarkers.h"
#include "CliBlockList.h"
#include "CliCommon.h"
#include "CliJournal.h"
#include "CliStop.h"
#include "Collector.h"
#include "ConfigDiffCommand.h"
#include "ConfigWriteCommand.h"
#include "FlashCommand.h"
#include "ImageTexts.h"
#include "ProgramVersion.h"
#include "ProgramsCommand.h"
#include "ReportCommand.h"
#include "Rgarc.h"
#include "Rgggf.h"
#include "cli_scan.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QMap>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

using namespace cli;

namespace {

// The words and options of a command that uses the common line.
struct Options {
    LineOptions line;
    QStringList words;            // the command and its own arguments
    QMap<QString, QString> named; // --mode, --from, --to, --dir
    bool clearAfterRead = false;
    bool noVerify = false;
};

// Reads the arguments left to right, so a named option takes the word after it as its value.
// "config read --out f.bin" gives the words config, read, --out, f.bin. A trailing "--mode" with
// nothing after it fails the hasValue test and is refused as an unknown option. Any word not
// starting with "--" goes into words in its original order.
bool parse(const QStringList& args, Options& o) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // A common line option is offered to takeLineOption first. Bad ends the whole parse as a
        // failure; Taken skips the rest of this argument's checks.
        if (const LineOption taken = takeLineOption(args, i, o.line); taken == LineOption::Bad)
            return false;
        else if (taken == LineOption::Taken)
            continue;
        // These four options are only taken as named when a value follows. A repeated one keeps
        // the last value, since the map is keyed by the option text with its dashes.
        if ((a == QLatin1String("--mode") || a == QLatin1String("--from") ||
             a == QLatin1String("--to") || a == QLatin1String("--dir")) &&
            hasValue) {
            // Advances past the value so it is not read again as a word.
            o.named[a] = args[++i];
        } else if (a == QLatin1String("--clear-after-read")) {
            o.clearAfterRead = true;
        } else if (a == QLatin1String("--no-verify")) {
            o.noVerify = true;
        } else if (a.startsWith(QLatin1String("--")) && a != QLatin1String("--out")) {
            error(QStringLiteral("unknown option %1.").arg(a));
            return false;
        } else {
            o.words << a;
        }
    }
    // Runs only after every argument has been read, once the line options are complete.
    defaultPort(o.line);
    return true;
}

// What a handler gets: the raw command line, and the parsed options for the commands that
// take the common ones.
struct Invocation {
    // The raw arguments are kept for handlers that parse their own; archiveChart and archivePrint
    // receive them unchanged.
    int argc = 0;
    char** argv = nullptr;
    QStringList args; // without the program name
    // Filled only when runCommand or unknownCommand calls parse; it stays default for Own, OwnHelp
    // and OwnDrawn handlers that succeed.
    Options options;
};

// Declared ahead of the handlers, which all report a wrong word count through it.
int usageFailure(const QStringList& words);
// A command line that a handler of its own arguments did not take: the common options' error,
// or the unknown command.
int unknownCommand(Invocation& in);

// --- commands on a connected instrument -------------------------------------------------

int identify(Invocation& in) {
    // Only the word "identify" may be present; any extra word is a usage failure.
    if (in.options.words.size() != 1)
        return usageFailure(in.options.words);
    PortSession session(in.options.line);
    if (const int rc = session.connect())
        return rc;
    const uint8_t* v = session.connection().versionBytes();
    // Four version bytes print as two two-digit fields and a 16-bit number built from bytes 2 and
    // 3. Bytes 1, 2, 0x01, 0x2C print as v.01.02.0300.
    std::printf("version: v.%02d.%02d.%04d\n", v[0], v[1], v[2] << 8 | v[3]);
    std::printf("generation: %d\n", session.device().generation);
    std::printf("four-channel: %s\n", session.device().fourChannel ? "yes" : "no");
    return Ok;
}

int readConfig(Invocation& in) {
    const QStringList& w = in.options.words;
    // The expected words are config, read, --out, FILE. "--out" is checked literally because parse
    // keeps it as a word.
    if (w.size() != 4 || w[2] != QLatin1String("--out"))
        return usageFailure(w);
    PortSession session(in.options.line);
    // Built from the session's own objects before connecting, so it shares the session's Modbus
    // link and device description.
    ConfigTransfer transfer(session.modbus(), session.device(), session.address(), session.view());
    if (const int rc = session.connect())
        return rc;
    if (!transfer.readConfiguration()) {
        error(QStringLiteral("the configuration could not be read."));
        return InstrumentError;
    }
    // Failing to save the file counts as a file error, so it exits with UsageError (2), not
    // InstrumentError.
    if (!transfer.saveBinary(w[3])) {
        error(transfer.saveError());
        return UsageError;
    }
    return Ok;
}

int writeConfig(Invocation& in) {
    const QStringList& w = in.options.words;
    if (w.size() != 3)
        return usageFailure(w);
    QByteArray image;
    // A nonzero status from loadImage has already been reported and is returned as the exit
    // status.
    if (const int rc = loadImage(w[2], image))
        return rc;
    // --no-verify is inverted into the verify flag; by default the written blocks are read back
    // and compared.
    return writeConfiguration(in.options.line, image, !in.options.noVerify);
}

int diffConfig(Invocation& in) {
    const QStringList& w = in.options.words;
    if (w.size() != 4)
        return usageFailure(w);
    // configDiff's return is the exit status: 0 equal, 1 different, 2 bad argument, as the usage
    // text states.
    return configDiff(w[2], w[3], in.options.line);
}

int dumpConfig(Invocation& in) {
    const QStringList& w = in.options.words;
    if (w.size() != 3)
        return usageFailure(w);
    QByteArray image;
    if (const int rc = loadImage(w[2], image))
        return rc;
    ParamImage p;
    // Copies ImageSize bytes of the loaded file into the parameter image that the text dump is
    // built from.
    std::memcpy(p.data(), image.constData(), ImageSize);
    const QByteArray text = imageTextDump(p);
    // All three steps must succeed: a full write of the text, the closing newline and the flush. A
    // short write or a failed flush is reported with errno's text.
    const bool written =
        std::fwrite(text.constData(), 1, text.size(), stdout) == size_t(text.size()) &&
        std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    if (!written) {
        error(QStringLiteral("cannot write the dump to standard output: %1.")
                  .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return UsageError;
    }
    return Ok;
}

int clockRead(Invocation& in) {
    if (in.options.words.size() != 2)
        return usageFailure(in.options.words);
    PortSession session(in.options.line);
    if (const int rc = session.connect())
        return rc;
    uint8_t result = 0;
    // The request's result code is checked before the value. A nonzero code is a failed request;
    // an empty value after a good reply means the clock's contents are not a valid date.
    const std::optional<QDateTime> when =
        readClock(session.modbus(), session.address(), ClockRegister, result);
    if (result != 0)
        return requestFailed(result);
    if (!when) {
        error(QStringLiteral("the instrument's clock holds no valid date and time."));
        return InstrumentError;
    }
    std::printf("%s\n", qPrintable(when->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    // Drift is the instrument's clock minus this computer's. An instrument reading 12:00:05
    // against a computer at 12:00:00 prints drift_s=5.
    std::printf("drift_s=%lld\n",
                static_cast<long long>(clockDriftSeconds(*when, QDateTime::currentDateTime())));
    return Ok;
}

// Shared by clock sync and clock set; reg selects which clock register the time is written to.
int clockWrite(const LineOptions& line, uint16_t reg, const QDateTime& when,
               const QString& operation) {
    PortSession session(line);
    if (const int rc = session.connect())
        return rc;
    // The time it replaces, for the journal.
    uint8_t readResult = 0;
    // Reads the old time first so the journal can record it. If this read fails, readResult is
    // ignored and the old value is journalled as an empty string.
    const std::optional<QDateTime> before =
        readClock(session.modbus(), session.address(), ClockRegister, readResult);
    const uint8_t result = writeClock(session.modbus(), session.address(), reg, when);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The journal entry is written whatever the write's result, with that result recorded in it.
    journalWrite(session, operation,
                 {{QStringLiteral("Часы"), before ? before->toString(format) : QString(),
                   when.toString(format)}},
                 journalRequestResult(result));
    return result != 0 ? requestFailed(result) : Ok;
}

int clockSync(Invocation& in) {
    if (in.options.words.size() != 2)
        return usageFailure(in.options.words);
    // Takes this computer's current time at the moment of the call.
    return clockWrite(in.options.line, ClockSyncRegister, QDateTime::currentDateTime(),
                      QStringLiteral("Синхронизация часов"));
}

int clockSet(Invocation& in) {
    const QStringList& w = in.options.words;
    if (w.size() != 3)
        return usageFailure(w);
    // Only the exact "yyyy-MM-dd HH:mm:ss" form is accepted; a 'T' separator or missing seconds
    // gives an invalid time and a usage error.
    const QDateTime when = QDateTime::fromString(w[2], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid()) {
        error(QStringLiteral("the time must be given as \"YYYY-MM-DD HH:MM:SS\"."));
        return UsageError;
    }
    return clockWrite(in.options.line, ClockRegister, when, QStringLiteral("Установка часов"));
}

int archiveStartStop(Invocation& in) {
    const QStringList& w = in.options.words;
    if (w.size() != 2)
        return usageFailure(w);
    // The table routes only "start" and "stop" here, so any word other than "start" means stop.
    const bool start = w[1] == QLatin1String("start");
    PortSession session(in.options.line);
    if (const int rc = session.connect())
        return rc;
    // The archive state is read first. The decision below depends on it, and a failed read stops
    // before anything is written.
    if (const uint8_t result = session.readArchiveState())
        return requestFailed(result);
    ArchiveControl& archive = session.archive();
    // Already in the wanted state: no command is sent and no journal entry is made.
    if (archive.ArchiveRunning() == start)
        return Ok; // nothing written
    // The same call serves both directions, so it is reached only when the state must change.
    const bool done = archive.StartStop();
    journalWrite(
        session, start ? QStringLiteral("Пуск архива") : QStringLiteral("Остановка архива"),
        {{QStringLiteral("Архив"), journalArchiveState(!start), journalArchiveState(start)}},
        done ? JournalOk : journalFailure(QStringLiteral("прибор не принял команду")));
    return done ? Ok : InstrumentError;
}

int value(Invocation& in) {
    if (in.options.words.size() != 1)
        return usageFailure(in.options.words);
    PortSession session(in.options.line);
    ConfigTransfer transfer(session.modbus(), session.device(), session.address(), session.view());
    if (const int rc = session.connect())
        return rc;
    // Precision and units come from the configuration.
    if (!transfer.readConfiguration()) {
        error(QStringLiteral("the configuration could not be read."));
        return InstrumentError;
    }
    uint8_t result = 0;
    // Reads two registers as one 32-bit number. The cast to int32_t lets negative readings print
    // with their sign.
    const std::optional<uint32_t> v =
        readLong(session.modbus(), session.address(), MeasuredValueRegister, 2, result);
    if (!v)
        return requestFailed(result);
    std::printf("%s\n", qPrintable(session.device().measuredValueText(static_cast<int32_t>(*v))));
    return Ok;
}

// Plain Modbus: no identification, so any slave answers.
int registerAccess(Invocation& in) {
    const QStringList& w = in.options.words;
    // w[1] is "read" or "write", because the table routes only those sub-words here. A write needs
    // one more word, the value.
    const bool write = w[1] == QLatin1String("write");
    if (w.size() != (write ? 4 : 3))
        return usageFailure(w);
    bool ok = false;
    // toUInt accepts any unsigned number, so the 0..65535 range is checked separately.
    const uint reg = w[2].toUInt(&ok);
    if (!ok || reg > 65535) {
        error(QStringLiteral("the register must be a number from 0 to 65535."));
        return UsageError;
    }
    std::optional<uint16_t> value;
    if (write) {
        // Parsed in the C locale, so the result does not depend on the machine's decimal
        // separator.
        value = parseRegisterValue(w[3], QLocale::c());
        if (!value) {
            error(QStringLiteral("the value must be a number."));
            return UsageError;
        }
    }
    PortSession session(in.options.line);
    // open() rather than connect(), so no identification exchange happens and a non-TARS slave can
    // answer.
    if (const int rc = session.open())
        return rc;
    Modbus& mb = session.modbus();
    const uint8_t result =
        value ? mb.MbWriteZad(session.address(), uint16_t(reg), *value, MbLogSent | MbLogReply)
              : mb.MbReadRegs(session.address(), uint16_t(reg), 1, MbLogSent | MbLogReply);
    if (result != 0)
        return requestFailed(result);
    if (!value)
        std::printf("%u\n", unsigned(mb.reply()[3]) * 256u + mb.reply()[4]);
    return Ok;
}

int downloadArchive(Invocation& in) {
    const Options& o = in.options;
    if (o.words.size() != 2)
        return usageFailure(o.words);
    DownloadRequest request;
    // With no --mode the download is a full one.
    const QString mode = o.named.value(QStringLiteral("--mode"), QStringLiteral("full"));
    if (mode == QLatin1String("full"))
        request.mode = ReadMode::Full;
    else if (mode == QLatin1String("continue"))
        request.mode = ReadMode::Continue;
    else if (mode == QLatin1String("interval"))
        request.mode = ReadMode::Interval;
    else {
        error(QStringLiteral("the mode must be full, continue or interval."));
        return UsageError;
    }
    // Only interval mode reads --from and --to; in the other modes they are accepted and ignored.
    if (request.mode == ReadMode::Interval) {
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        request.begin = QDateTime::fromString(o.named.value("--from"), format);
        request.end = QDateTime::fromString(o.named.value("--to"), format);
        if (!request.begin.isValid() || !request.end.isValid()) {
            error(QStringLiteral("an interval needs --from and --to as "
                                 "\"YYYY-MM-DD HH:MM:SS\"."));
            return UsageError;
        }
    }
    request.clearAfterRead = o.clearAfterRead;
    // Without --dir the files go under the current directory.
    request.baseDir = o.named.value(QStringLiteral("--dir"), QStringLiteral("."));
    // No image is held here: the download reads the configuration before the archive.
    request.saveConfiguration = true;
    PortSession session(o.line);
    // The sample buffer is allocated on the heap and is handed by reference to the download below.
    const auto buffer = std::make_unique<SampleBuffer>();
    // This flag is given both to the stopper and to the download. The usage text ties SIGINT and
    // SIGTERM to exit statuses 130 and 143.
    std::atomic<bool> loading{true};
    const StopOnSignal stopper(loading, session.port().line);
    if (const int rc = session.connect(stopper))
        return rc;
    Modbus& mb = session.modbus();
    // The folder carries the factory number, read as connecting reads it.
    uint8_t result = 0;
    // If the factory number cannot be read, the buffer is left without one and the download still
    // runs.
    if (const std::optional<uint32_t> number =
            readLong(mb, session.address(), FactoryNumberRegister, 4, result))
        buffer->SetInstrumentNumber(*number);
    ArchiveDownload download(mb, *buffer, session.address(), loading, session.view());
    session.port().line.claimRun();
    session.port().line.adoptRun();
    download.run(request);
    // The run is released straight after download.run, before any of the early returns below.
    session.port().line.releaseRun();
    // A refused request is reported with the download's own message and treated as a usage error.
    if (download.refused()) {
        error(download.message());
        return UsageError;
    }
    // A file that could not be written is not named as if it held the archive.
    if (download.fileError().isEmpty() && download.fileWritten())
        std::printf("file: %s\n", qPrintable(download.filePath()));
    std::printf("packets: %d\n", download.packets());
    // The archive stands without it: a warning, the status is the download's.
    if (!download.configError().isEmpty())
        error(QStringLiteral("the configuration was not saved beside the archive: %1")
                  .arg(download.configError()));
    // A signal takes precedence over the outcome, so a stopped download returns
    // session.stopped()'s status and keeps its file.
    if (stopper.signal())
        return session.stopped(stopper);
    switch (download.outcome()) {
    case DownloadOutcome::TimeAbsent:
    case DownloadOutcome::ReadError:
    case DownloadOutcome::TooLong:
        error(download.message());
        return InstrumentError;
    case DownloadOutcome::NotSaved:
        error(QStringLiteral("the archive on the instrument was not cleared: the file was not "
                             "saved."));
        return UsageError;
    // These outcomes fall through to the file-error check, so a complete download whose file
    // failed still exits 2.
    case DownloadOutcome::Complete:
    case DownloadOutcome::Refused:
    case DownloadOutcome::Stopped:
        break;
    }
    if (!download.fileError().isEmpty())
        return UsageError; // already on standard error
    return Ok;
}

// --- archive files ------------------------------------------------------------------------

int exportArchive(Invocation& in) {
    const QStringList& w = in.options.words;
    // The expected words are archive, export, FILE.BIN, --out, FILE.txt.
    if (w.size() != 5 || w[3] != QLatin1String("--out"))
        return usageFailure(w);
    const auto buffer = std::make_unique<SampleBuffer>();
    const ArchiveInput input = readArchiveInput(w[2], *buffer);
    // Only a refused input stops here. Any other input goes on to the export, and finishedStatus
    // turns it into the exit status.
    if (input == ArchiveInput::Refused)
        return UsageError;
    // The current time is passed in for the export text; the usage text says the export is
    // appended to FILE.txt.
    const ExportResult result = ExportText(w[4], *buffer, QDateTime::currentDateTime());
    if (!result.written) {
        error(result.error);
        return UsageError;
    }
    return finishedStatus(input);
}

int archiveInfo(Invocation& in) {
    const QStringList& w = in.options.words;
    if (w.size() != 3)
        return usageFailure(w);
    const auto buffer = std::make_unique<SampleBuffer>();
    ArchiveReadResult result;
    // Passing result collects the reader's error count, which is printed after the block list.
    const ArchiveInput input = readArchiveInput(w[2], *buffer, &result);
    if (input == ArchiveInput::Refused)
        return UsageError;
    printArchiveBlocks(*buffer);
    std::printf("instrument: %07u\n", buffer->ArchiveInstrumentNumber());
    std::printf("errors: %d\n", result.errors);
    return finishedStatus(input);
}

// --- the commands with arguments of their own ---------------------------------------------

int archiveChart(Invocation& in) {
    // The handler parses argc and argv itself; an empty optional becomes a usage error.
    return archiveChartCommand(in.argc, in.argv).value_or(UsageError);
}

int archivePrint(Invocation& in) {
    return archivePrintCommand(in.argc, in.argv).value_or(UsageError);
}

int archiveMarkers(Invocation& in) {
    // Only the arguments after the first "markers" word are passed on, without the program name or
    // the preceding words.
    const int at = int(in.args.indexOf(QStringLiteral("markers")));
    return ArchiveMarkersCommand(in.args.mid(at + 1));
}

int archiveSetpoints(Invocation& in) {
    const int at = int(in.args.indexOf(QStringLiteral("setpoints")));
    return archiveSetpointsCommand(in.args.mid(at + 1));
}

int archiveCheck(Invocation& in) {
    const int at = int(in.args.indexOf(QStringLiteral("check")));
    return archiveCheckCommand(in.args.mid(at + 1));
}

int report(Invocation& in) {
    // Set only when the caller has not chosen a platform, so a display is not needed but can still
    // be chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no display needed for a PDF
    // Report is an OwnDrawn command, so runCommand has made no application yet and it is created
    // here.
    QGuiApplication app(in.argc, in.argv);
    // The locale is set after the application object exists, so printf keeps a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    return reportCommand(in.args);
}

int programs(Invocation& in) {
    return programsCommand(in.options.words, in.options.line).value_or(UsageError);
}

int journal(Invocation& in) {
    return journalCommand(in.options.words).value_or(UsageError);
}

int flash(Invocation& in) {
    // An empty optional means flashCommand did not take this command line. unknownCommand then
    // reports either an option error or the unknown words.
    if (const std::optional<int> status = flashCommand(in.args))
        return *status;
    return unknownCommand(in);
}

int collect(Invocation& in) {
    if (const std::optional<int> status = collectCommand(in.args))
        return *status;
    return unknownCommand(in);
}

int db(Invocation& in) {
    if (const std::optional<int> status = dbCommand(in.args))
        return *status;
    return unknownCommand(in);
}

int scan(Invocation& in) {
    if (const std::optional<int> status = scanCommand(in.args))
        return *status;
    return unknownCommand(in);
}

// --- the table ----------------------------------------------------------------------------

enum class Arguments {
    Common,   // the common options, parsed before the handler runs
    Own,      // the handler parses them; --help shows this usage
    OwnHelp,  // the handler parses them and answers --help itself
    // runCommand calls these handlers before creating QCoreApplication, so each can create its GUI
    // application itself.
    OwnDrawn, // as OwnHelp, and it makes its own (GUI) application: it draws text
};

struct Command {
    const char* name;
    // A nullptr sub matches any second word. "db" has a sub, so "db" with any other word finds no
    // entry.
    const char* sub; // nullptr: the handler checks the words after the name
    Arguments arguments;
    int (*handler)(Invocation&);
    // Each entry's lines are appended in table order to form the command list in usageText.
    const char* usage; // lines of the usage text; nullptr when another entry's cover it
};

// findCommand returns the first matching entry, so order matters only where names overlap. The
// "archive stop" entry has no usage because the "start|stop" line covers it.
const Command Commands[] = {
    {"identify", nullptr, Arguments::Common, identify,
     "  identify                 identify the instrument: version, generation, fourth channel\n"},
    {"config", "read", Arguments::Common, readConfig,
     "  config read --out FILE   read the configuration into a 1024-byte .bin file\n"},
    {"config", "write", Arguments::Common, writeConfig,
     "  config write FILE [--no-verify]   write the configuration from a .bin file to the\n"
     "                           instrument: only the blocks that differ from the instrument's,\n"
     "                           read back and compared unless --no-verify\n"},
    {"config", "diff", Arguments::Common, diffConfig,
     "  config diff A B          compare two configurations, each \"device\", \"factory\" or a\n"
     "                           .bin file: one line per differing field, tab-separated\n"
     "                           (tab, caption, value of A, value of B); exit status 0 equal,\n"
     "                           1 different, 2 bad argument or unreadable file\n"},
    {"config", "dump", Arguments::Common, dumpConfig,
     "  config dump FILE         print the text dump of a .bin file\n"},
    {"clock", "read", Arguments::Common, clockRead,
     "  clock read               print the instrument's clock as YYYY-MM-DD HH:MM:SS, then\n"
     "                           drift_s=N: its seconds ahead of this computer's clock\n"},
    {"clock", "sync", Arguments::Common, clockSync,
     "  clock sync               set the instrument's clock to this computer's\n"},
    {"clock", "set", Arguments::Common, clockSet,
     "  clock set \"YYYY-MM-DD HH:MM:SS\"   set the instrument's clock\n"},
    {"archive", "start", Arguments::Common, archiveStartStop,
     "  archive start|stop       start or stop the archive process\n"},
    {"archive", "stop", Arguments::Common, archiveStartStop, nullptr},
    {"value", nullptr, Arguments::Common, value,
     "  value                    one reading of the measured value, as the display shows it\n"},
    {"register", "read", Arguments::Common, registerAccess,
     "  register read N          read holding register N (unsigned decimal); any Modbus slave\n"},
    {"register", "write", Arguments::Common, registerAccess,
     "  register write N VALUE   write holding register N; any Modbus slave\n"},
    {"archive", "download", Arguments::Common, downloadArchive,
     "  archive download --mode full|continue|interval [--from \"YYYY-MM-DD HH:MM:SS\"\n"
     "                   --to \"YYYY-MM-DD HH:MM:SS\"] [--clear-after-read] [--dir BASE]\n"
     "                           load the archive into BASE/<number>/<ddmmyy>/<hhmmss>.BIN,\n"
     "                           the configuration read first beside it as <hhmmss>.cfg\n"},
    {"archive", "export", Arguments::Common, exportArchive,
     "  archive export FILE.BIN --out FILE.txt   append the text export of an archive file\n"},
    {"archive", "info", Arguments::Common, archiveInfo,
     "  archive info FILE.BIN    list the blocks of an archive file\n"},
    {"archive", "chart", Arguments::OwnDrawn, archiveChart,
     "  archive chart FILE.BIN --out chart.png [--size WxH] [--view FIRST:LAST] [--seconds]\n"
     "                [--setpoints [--config FILE.cfg]]\n"
     "                           draw the chart of an archive file as a PNG\n"},
    {"archive", "setpoints", Arguments::Own, archiveSetpoints,
     "  archive setpoints FILE.BIN [--config FILE.cfg]   the setpoint lines the chart draws\n"
     "                           (configuration: FILE.cfg beside FILE.BIN by default)\n"},
    {"archive", "check", Arguments::Own, archiveCheck,
     "  archive check FILE.BIN   list gaps, clock set back, repeated blocks and damage;\n"
     "                           exit status 1 when something is found\n"},
    {"archive", "markers", Arguments::Own, archiveMarkers,
     "  archive markers FILE.BIN --m1 I --m2 J [--stats [--setpoints [--config FILE.cfg]]]\n"
     "                           the two chart marker readouts at samples I, J; --stats adds\n"
     "                           minimum, maximum, mean and count of the samples between them,\n"
     "                           --setpoints the time above each setpoint drawn there\n"},
    {"archive", "print", Arguments::OwnDrawn, archivePrint,
     "  archive print FILE.BIN --pdf OUT.pdf [--view FIRST:LAST] [--layout Подпись.txt]\n"
     "                           print the chart of an archive file into a PDF\n"},
    {"archive", "csv", Arguments::OwnDrawn, archivePrint,
     "  archive csv FILE.BIN --out F.csv [--view FIRST:LAST]   the samples as UTF-8 CSV\n"},
    {"report", nullptr, Arguments::OwnDrawn, report,
     "  report --pdf FILE.pdf [--archive FILE.BIN] [--dir BASE]   the visit report as a PDF:\n"
     "                           identity, clock, configuration by tab, differences from the\n"
     "                           factory settings, the journal of BASE/<number>; with --archive\n"
     "                           the archive's chart, check and statistics between the markers\n"},
    {"programs", nullptr, Arguments::Common, programs,
     "  programs read --out FILE read the regulator programs into a program file\n"
     "  programs write FILE      write the programs of a program file to the instrument\n"
     "  programs list FILE       list the programs of a program file\n"},
    {"journal", nullptr, Arguments::Common, journal,
     "  journal FOLDER|NUMBER [--dir BASE]   print the journal of writes (journal.csv) of an\n"
     "                           instrument's folder, or of BASE/<NUMBER>\n"},
    {"flash", nullptr, Arguments::Own, flash,
     "  flash dump --pages N [--hex] --dir D   dump N archive flash pages into\n"
     "                           D/<yyyymmdd>/<hhmmss>.txt\n"
     "  flash load FILE.txt      read a flash dump back and list the blocks it rebuilds\n"},
    {"collect", nullptr, Arguments::OwnHelp, collect,
     "  collect --port P [--addresses LIST] ... | --roster FILE --dir DIR [--db URL]\n"
     "                           collect every instrument's new samples (collect --help)\n"},
    {"db", "import", Arguments::OwnHelp, db,
     "  db import DIR --db URL   store the samples of the archive files under DIR in a database\n"},
    {"scan", nullptr, Arguments::OwnHelp, scan,
     "  scan                     list every instrument on the ports (tars45-cli scan --help)\n"},
};

// Builds the help text: the synopsis, each entry's usage lines in table order, then the common
// options and the exit statuses.
QByteArray usageText() {
    QByteArray text = "Usage: tars45-cli [--port DEVICE] [--baud N] [--address N] [--verbose] "
                      "COMMAND\n"
                      "\n"
                      "Commands:\n";
    for (const Command& c : Commands)
        if (c.usage)
            text += c.usage;
    text += "\n"
            "Options:\n"
            "  --port DEVICE   serial device (default: the first path of TARS45_PORTS)\n"
            "  --baud N        2400, 4800, 9600, 19200 (default), 38400, 57600 or 115200\n"
            "  --address N     Modbus address of the instrument, 0..255 (default 1)\n"
            "  --timeout MS    how long to wait for a reply (default 8000)\n"
            "  --verbose       show the log lines of the operations on standard error\n"
            "  --help          this text\n"
            "  --version       print the program's version and exit\n"
            "\n"
            "Exit status: 0 success, 1 instrument error or no reply, 2 bad usage or file error;\n"
            "a download stopped by SIGINT or SIGTERM keeps its file and ends with 130 or 143.\n";
    return text;
}

void printUsage(FILE* to) {
    std::fputs(usageText().constData(), to);
}

// Names the given words, or says none were given, then prints the usage to standard error. The
// result is always UsageError.
int usageFailure(const QStringList& words) {
    error(words.isEmpty() ? QStringLiteral("no command given.")
                          : QStringLiteral("unknown command: %1.").arg(words.join(u' ')));
    printUsage(stderr);
    return UsageError;
}

// Parses the common options first, so a bad or unknown option is reported rather than the command
// words.
int unknownCommand(Invocation& in) {
    if (!parse(in.args, in.options)) {
        printUsage(stderr);
        return UsageError;
    }
    return usageFailure(in.options.words);
}

// The first two words of the command line that are neither options nor their values.
QStringList commandWords(const QStringList& args) {
    // An option in this list skips the word after it as its value. "--port P identify" yields only
    // "identify".
    static const QStringList withValue = {
        "--port", "--baud",   "--address", "--addresses", "--timeout", "--mode", "--from",   "--to",
        "--dir",  "--out",    "--pages",   "--size",      "--view",    "--pdf",  "--layout", "--m1",
        "--m2",   "--config", "--roster",  "--db",        "--report",  "--wait", "--archive"};
    QStringList words;
    // Stops after two words; later words are never examined.
    for (int i = 0; i < args.size() && words.size() < 2; ++i) {
        if (withValue.contains(args[i]))
            ++i;
        else if (!args[i].startsWith(QLatin1String("--")))
            words << args[i];
    }
    return words;
}

const Command* findCommand(const QStringList& words) {
    for (const Command& c : Commands) {
        if (words.value(0) != QLatin1String(c.name))
            continue;
        // The command name must match; the sub-word must match too, unless the entry has none.
        if (!c.sub || words.value(1) == QLatin1String(c.sub))
            return &c;
    }
    return nullptr;
}

// The order matters. --version is answered before any application exists. OwnDrawn runs before
// QCoreApplication is made. OwnHelp runs before the general --help check, so it answers help
// itself. Own commands show this usage for --help. Only Common commands go through parse.
int runCommand(int argc, char** argv) {
    Invocation in;
    in.argc = argc;
    in.argv = argv;
    for (int i = 1; i < argc; ++i)
        in.args << QString::fromLocal8Bit(argv[i]);
    // Checked anywhere on the line, even after a command, and it ends the program with no other
    // work.
    if (in.args.contains(QLatin1String("--version"))) {
        std::puts("tars45-cli " TARS45_VERSION_TEXT);
        return Ok;
    }
    const Command* command = findCommand(commandWords(in.args));
    // Drawing text needs a GUI application, which these commands make themselves.
    if (command && command->arguments == Arguments::OwnDrawn)
        return command->handler(in);
    QCoreApplication app(argc, argv);
    // Reset after QCoreApplication, because creating the application object switched the numeric
    // locale to the machine's.
    std::setlocale(LC_NUMERIC, "C"); // the application object took the machine's for printf
    if (command && command->arguments == Arguments::OwnHelp)
        return command->handler(in);
    if (in.args.contains(QLatin1String("--help")) || in.args.contains(QLatin1String("-h"))) {
        printUsage(stdout);
        return Ok;
    }
    if (command && command->arguments == Arguments::Own)
        return command->handler(in);
    if (!command)
        return unknownCommand(in);
    if (!parse(in.args, in.options)) {
        printUsage(stderr);
        return UsageError;
    }
    // Called with an empty string when --dir was not given.
    setJournalBase(in.options.named.value(QStringLiteral("--dir")));
    return command->handler(in);
}

// What a command prints is its result: output lost to a full disk or a closed pipe is a
// failure, never an exit status of 0.
int checkStandardOutput(int code) {
    // errno is cleared first so a value left over from earlier calls is not reported as the
    // flush's cause.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    // ferror also catches write failures from earlier output, not only this flush.
    if (flushed && !std::ferror(stdout))
        return code;
    error(flushError != 0 ? QStringLiteral("standard output could not be written (%1).")
                                .arg(QString::fromLocal8Bit(std::strerror(flushError)))
                          : QStringLiteral("standard output could not be written."));
    // A failed output turns success into 2; a nonzero status the command already chose is kept.
    return code == Ok ? UsageError : code;
}

} // namespace

int main(int argc, char** argv) {
    // Scripts read the output: numbers keep a decimal point whatever the machine's locale.
    QLocale::setDefault(QLocale::c());
    // The command's status passes through the output check, so lost output can still change the
    // exit status.
    return checkStandardOutput(runCommand(argc, argv));
}
