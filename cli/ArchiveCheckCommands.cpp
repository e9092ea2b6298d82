/*
 * Implements two archive commands that read a .BIN file through readArchiveInput and print
 * tab-separated lines on standard output. The setpoints command parses its words, reads the
 * archive, gets the configuration's lines through loadSetpointLines, and prints only the lines
 * whose index appears in some span that SetpointSpans reports for the buffer. The check command
 * passes the buffer and the damage the read recorded to CheckArchive, then prints one line per
 * finding. Both return UsageError when the words do not fit or the file is refused, and end
 * through finishedStatus.
 */
#include "ArchiveCheckCommands.h"

#include "ArchiveCheck.h"
#include "ArchiveSetpoints.h"
#include "CliArchiveInput.h"
#include "CliCommon.h"
#include "Rgggf.h"

#include <QFileInfo>

#include <cstdio>
#include <memory>

using namespace cli;

namespace {

const char* const SetpointsUsage =
    "Usage: tars45-cli archive setpoints FILE.BIN [--config FILE.cfg]\n"
    "  Prints the setpoint lines the chart draws over the archive, one per line:\n"
    "  <name> <value> <unit> <hysteresis>, tab-separated (names ПУ1...ПУ5, Рег). The\n"
    "  configuration is FILE.cfg beside FILE.BIN unless --config names one.\n";

const char* const CheckUsage =
    "Usage: tars45-cli archive check FILE.BIN\n"
    "  Lists, tab-separated: gap <from> <to> <duration>, clock-back <at> <by>,\n"
    "  duplicate <block> <of block>, damaged <byte offset> <reason>. Exit status 0 when\n"
    "  nothing is found, 1 when something is, 2 when the file cannot be read.\n";

// Equal in value to PartlyRead; finishedStatus returns any status other than Ok unchanged, so a
// check that finds something on a partly read file ends with 1 either way.
constexpr int Found = 1; // the check found something to know

// Writes one line as UTF-8 on standard output, where results go; complaints go to standard error
// through error().
void print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

} // namespace

// A path given in `config` is passed straight to ReadConfigFile without the existence check. Only
// the path derived from the archive is checked first, so the message can name both the archive and
// the missing path.
std::optional<std::vector<SetpointLine>> loadSetpointLines(const QString& archivePath,
                                                           const QString& config) {
    QString path = config;
    if (path.isEmpty()) {
        path = ConfigPathBeside(archivePath);
        if (!QFileInfo::exists(path)) {
            error(QStringLiteral("no configuration beside %1 (%2); name one with --config.")
                      .arg(archivePath, path));
            return std::nullopt;
        }
    }
    const ConfigFileResult read = ReadConfigFile(path);
    if (!read.image) {
        error(QStringLiteral("cannot use the configuration: %1.").arg(read.error));
        return std::nullopt;
    }
    return SetpointLines(*read.image);
}

// Each word is taken at most once. A second --config, a second file, any other option, or --config
// without a value prints the usage and returns UsageError. For example, "a.BIN --config x.cfg"
// gives file a.BIN and config x.cfg.
int archiveSetpointsCommand(const QStringList& words) {
    QString file, config;
    for (int i = 0; i < words.size(); ++i) {
        if (words[i] == QLatin1String("--config") && i + 1 < words.size() && config.isEmpty()) {
            config = words[++i];
        } else if (!words[i].startsWith(QLatin1String("--")) && file.isEmpty()) {
            file = words[i];
        } else {
            std::fputs(SetpointsUsage, stderr);
            return UsageError;
        }
    }
    if (file.isEmpty()) {
        std::fputs(SetpointsUsage, stderr);
        return UsageError;
    }
    const auto buffer = std::make_unique<SampleBuffer>();
    const ArchiveInput input = readArchiveInput(file, *buffer);
    if (input == ArchiveInput::Refused)
        return UsageError;
    // The configuration is read after the archive, so a refused archive file is reported before
    // any configuration problem.
    const auto lines = loadSetpointLines(file, config);
    if (!lines)
        return UsageError;
    // The lines the chart draws: those of a unit some block has.
    std::vector<bool> drawn(lines->size(), false);
    // A line that several spans share is marked only once. Printed lines keep the configuration's
    // order, not the order of the spans.
    for (const SetpointSpan& s : SetpointSpans(*buffer, *lines))
        drawn[static_cast<size_t>(s.line)] = true;
    for (size_t i = 0; i < lines->size(); ++i) {
        if (!drawn[i])
            continue;
        const SetpointLine& l = (*lines)[i];
        print(l.name + u'\t' + l.valueText() + u'\t' + l.unit + u'\t' + l.hysteresisText());
    }
    return finishedStatus(input);
}

// Exactly one word, the file, is accepted. A word starting with -- is a usage error, even when it
// names a file.
int archiveCheckCommand(const QStringList& words) {
    if (words.size() != 1 || words[0].startsWith(QLatin1String("--"))) {
        std::fputs(CheckUsage, stderr);
        return UsageError;
    }
    const auto buffer = std::make_unique<SampleBuffer>();
    ArchiveReadResult read;
    // The read result is kept because its damage list goes into the check along with the buffer.
    const ArchiveInput input = readArchiveInput(words[0], *buffer, &read);
    if (input == ArchiveInput::Refused)
        return UsageError;
    const std::vector<ArchiveFinding> findings = CheckArchive(*buffer, read.damage);
    for (const ArchiveFinding& f : findings)
        print(FindingLine(f));
    // An empty findings list gives Ok and any finding gives Found. A partial read adds PartlyRead
    // only when nothing was found.
    return finishedStatus(input, findings.empty() ? Ok : Found);
}
