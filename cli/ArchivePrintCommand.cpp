/*
 * Serves both archive print and archive csv from one entry point. archivePrintCommand picks the
 * command and starts a GUI application, offscreen unless a platform is set. It then collects the
 * words from the file on, and parse fills an Arguments record that run carries out. run reads the
 * archive and uses ChartData to count samples and check the view. It then either exports CSV
 * through ExportCsv, or builds a ChartScene, a print layout and a caption and prints them into a
 * PDF. Each failure prints a line and returns UsageError; success goes through finishedStatus.
 */
#include "ArchivePrintCommand.h"

#include "ArchiveChartCommand.h"

#include "ChartData.h"
#include "ChartExports.h"
#include "ChartFeed.h"
#include "CliArchiveInput.h"
#include "CliCommon.h"
#include "PrintChart.h"
#include "Rgarc.h"
#include "Rgggf.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

using namespace cli;

namespace {

const char* const Usage =
    "Usage: tars45-cli archive print FILE.BIN --pdf OUT.pdf [--view FIRST:LAST]\n"
    "                 [--layout Подпись.txt]\n"
    "  Prints the chart of an archive file as the chart window prints it, into a one-page A4\n"
    "  PDF: the whole archive (or samples FIRST to LAST), the margins from the layout file\n"
    "  (default: the program folder's Подпись.txt, or the built-in margins without it).\n"
    "Usage: tars45-cli archive csv FILE.BIN --out F.csv [--view FIRST:LAST]\n"
    "  Writes one row per sample (date and time, value, unit, sensor, block) as UTF-8 CSV.\n";

// The parsed command line. first and last mean something only when hasView is set.
struct Arguments {
    bool print = false; // else csv
    QString file;
    QString out;
    QString layout;
    bool hasView = false;
    int first = 0, last = 0;
};

// words[0] is always taken as the file. The output option is spelled --pdf for print and --out for
// csv, so the other spelling is rejected, and --layout is known only to print. A repeated option
// overwrites the earlier value. An option without a value falls to the rejecting branch. Parsing
// succeeds only when an output path was given.
bool parse(const QStringList& words, Arguments& a) {
    if (words.isEmpty())
        return false;
    a.file = words[0];
    for (int i = 1; i < words.size(); ++i) {
        const QString& w = words[i];
        const bool hasValue = i + 1 < words.size();
        if (w == QLatin1String(a.print ? "--pdf" : "--out") && hasValue) {
            a.out = words[++i];
        } else if (a.print && w == QLatin1String("--layout") && hasValue) {
            a.layout = words[++i];
        } else if (w == QLatin1String("--view") && hasValue) {
            if (!parseViewRange(words[++i], a.first, a.last))
                return false;
            a.hasView = true;
        } else {
            return false;
        }
    }
    return !a.out.isEmpty();
}

int run(const Arguments& a) {
    auto buffer = std::make_unique<SampleBuffer>();
    const ArchiveInput input = readArchiveInput(a.file, *buffer);
    if (input == ArchiveInput::Refused)
        return UsageError;
    ChartData data;
    data.reset(*buffer);
    const int count = data.sampleCount();
    // LAST may equal the sample count but not exceed it. With no samples the limit is 1, so 0:1
    // still passes on an empty archive. Example with 100 samples: 10:100 passes, 10:101 and 50:50
    // fail.
    if (a.hasView && (a.first >= a.last || a.last > std::max(1, count))) {
        error(QStringLiteral("the view must be FIRST:LAST with FIRST < LAST <= %1.")
                  .arg(std::max(1, count)));
        return UsageError;
    }

    if (!a.print) {
        // For csv an empty archive only gets a note; the export still runs.
        if (count == 0)
            error(QStringLiteral("the archive holds no samples; only the header is written."));
        const CsvResult r =
            a.hasView ? ExportCsv(a.out, *buffer, a.first, a.last) : ExportCsv(a.out, *buffer);
        // Any error text from the export turns the run into UsageError after printing it.
        if (!r.error.isEmpty()) {
            error(r.error);
            return UsageError;
        }
        return finishedStatus(input);
    }

    // A layout file named with --layout must open. Without one, the program folder's file is used
    // when it exists, and its found flag is not checked. Otherwise PrintLayout's defaults stay.
    PrintLayout layout;
    if (!a.layout.isEmpty()) {
        const LayoutFileResult r = ReadLayoutFile(a.layout);
        if (!r.found) {
            error(QStringLiteral("cannot open %1.").arg(a.layout));
            return UsageError;
        }
        layout = r.layout;
    } else {
        const QString own = QDir(QCoreApplication::applicationDirPath()).filePath(LayoutFileName());
        if (QFileInfo::exists(own))
            layout = ReadLayoutFile(own).layout;
    }

    ChartScene scene;
    scene.empty = count == 0;
    // The scene spans the view, or 0 to the sample count, which is at least 1, so an empty archive
    // still has a width.
    scene.viewStart = a.hasView ? static_cast<float>(a.first) : 0.0f;
    scene.viewEnd = a.hasView ? static_cast<float>(a.last) : static_cast<float>(std::max(1, count));
    if (!scene.empty) {
        // The value axis of the block under where a freshly opened chart puts its red marker.
        ChartFeed feed(*buffer);
        // LocateBlock is given the view's start and a point one eighth of the way into it. For a
        // view of 0 to 800, those are samples 0 and 100. The feed's axis range and title then
        // become the scene's value axis.
        feed.ForgetShownBlock();
        const float width = scene.viewEnd - scene.viewStart;
        feed.LocateBlock(static_cast<int>(scene.viewStart),
                         static_cast<int>(scene.viewStart + 0.125f * width), 0);
        scene.valueLow = feed.axisLow;
        scene.valueHigh = feed.axisHigh;
        scene.valueTitle = feed.axisTitle;
    } else {
        error(QStringLiteral("the archive holds no samples; the chart is empty."));
    }
    // The caption uses the same bounds as the scene, so the PDF's text matches the drawn range.
    const PrintCaption caption = PrintCaptionFor(*buffer, scene.viewStart, scene.viewEnd);
    const QString failure =
        PrintChartToPdf(a.out, data, scene, layout, caption, DefaultPrintFont());
    // A non-empty string from PrintChartToPdf is the failure; an empty one means the PDF was
    // written.
    if (!failure.isEmpty()) {
        error(failure);
        return UsageError;
    }
    return finishedStatus(input);
}

} // namespace

std::optional<int> archivePrintCommand(int argc, char** argv) {
    const int printAt = archiveCommandAt(argc, argv, "print");
    const int csvAt = archiveCommandAt(argc, argv, "csv");
    // The first of the two on the line is the command, as a scan from the left finds it.
    const bool print = printAt >= 0 && (csvAt < 0 || printAt < csvAt);
    const int at = print ? printAt : csvAt;
    if (at < 0)
        return std::nullopt;
    // The variable is set only when empty, so a platform the user chose is kept. It has to be set
    // before the QGuiApplication is constructed, because the platform is chosen then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no display needed for a file
    QGuiApplication app(argc, argv);
    // The words start at the index archiveCommandAt returned, the word after "archive <name>", so
    // parse sees the file first.
    QStringList words;
    for (int i = at; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    Arguments a;
    a.print = print;
    if (!parse(words, a)) {
        std::fputs(Usage, stderr);
        return UsageError;
    }
    return run(a);
}
