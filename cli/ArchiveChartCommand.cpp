/*
 * Implements the "archive chart" command line command. It finds the subcommand in argv, parses the
 * options, reads the archive into a SampleBuffer, and optionally loads setpoints. It then builds
 * the scene that the chart window would show after opening the file, renders it into an offscreen
 * image, and writes it as PNG. The offscreen platform is chosen by default, so no display is
 * needed. It also provides the helpers archiveCommandAt and parseViewRange.
 */
#include "ArchiveChartCommand.h"

#include "ArchiveCheckCommands.h"
#include "ChartData.h"
#include "ChartRenderer.h"
#include "ChartSetpoints.h"
#include "CheckedFile.h"
#include "CliArchiveInput.h"
#include "CliCommon.h"
#include "Rgarc.h"
#include "Rgggf.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <cstdio>
#include <memory>

using namespace cli;

namespace {

// Printed to stderr whenever parsing fails.
const char* const Usage =
    "Usage: tars45-cli archive chart FILE.BIN --out chart.png [--size WxH] [--view FIRST:LAST]\n"
    "                 [--seconds] [--setpoints [--config FILE.cfg]]\n"
    "  Draws the chart of an archive file as the chart window shows it after opening it: the\n"
    "  whole archive (or samples FIRST to LAST), markers at 1/8 and 8/10 of the view, the\n"
    "  value axis of the block under the red marker. Default size 1200x500. --setpoints\n"
    "  draws the setpoints of the configuration FILE.cfg beside FILE.BIN (or --config) on\n"
    "  the blocks of their unit.\n";

struct Arguments {
    QString file;
    QString out;
    QSize size{1200, 500};
    bool hasView = false;
    int first = 0, last = 0;
    bool seconds = false;
    bool setpoints = false;
    QString config;
};

// words[0] is the archive file. Each option that takes a value consumes the next word. An unknown
// word, or an option given last with no value (such as a trailing "--out"), fails the whole parse.
bool parse(const QStringList& words, Arguments& a) {
    if (words.isEmpty())
        return false;
    a.file = words[0];
    for (int i = 1; i < words.size(); ++i) {
        const QString& w = words[i];
        const bool hasValue = i + 1 < words.size();
        if (w == QLatin1String("--out") && hasValue) {
            a.out = words[++i];
        } else if (w == QLatin1String("--size") && hasValue) {
            // Each side must have 1 to 5 digits. "800x600" matches, while "800X600" or "800x" fail
            // without a message.
            const auto m =
                QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(words[++i]);
            if (!m.hasMatch())
                return false;
            a.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
            // The size is checked for range only after the pattern has matched. "150x600" is
            // rejected with its own message.
            if (a.size.width() < 200 || a.size.height() < 120 || a.size.width() > 10000 ||
                a.size.height() > 10000) {
                error(QStringLiteral("the size must be from 200x120 to 10000x10000."));
                return false;
            }
        } else if (w == QLatin1String("--view") && hasValue) {
            if (!parseViewRange(words[++i], a.first, a.last))
                return false;
            a.hasView = true;
        } else if (w == QLatin1String("--seconds")) {
            a.seconds = true;
        } else if (w == QLatin1String("--setpoints")) {
            a.setpoints = true;
        } else if (w == QLatin1String("--config") && hasValue) {
            a.config = words[++i];
        } else {
            return false;
        }
    }
    // A configuration is only for the setpoints.
    return !a.out.isEmpty() && (a.setpoints || a.config.isEmpty());
}

// A PNG written in full or not at all; anything but a regular file is refused.
bool writePng(const QImage& image, const QString& path) {
    // A refused path is reported before any encoding is done.
    if (const QString refusal = CheckedFile::refusal(path); !refusal.isEmpty()) {
        error(refusal);
        return false;
    }
    // The image is first encoded in memory, so a failed encoding leaves the target file untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        error(QStringLiteral("the chart could not be encoded as PNG."));
        return false;
    }
    if (const QString failure = WriteWholeFile(path, bytes); !failure.isEmpty()) {
        error(failure);
        return false;
    }
    return true;
}

int run(const Arguments& a) {
    auto buffer = std::make_unique<SampleBuffer>();
    const ArchiveInput input = readArchiveInput(a.file, *buffer);
    // Only a refused input stops the command here. Other outcomes go on and are folded into the
    // exit status by finishedStatus.
    if (input == ArchiveInput::Refused)
        return UsageError;
    std::vector<ChartSetpoint> setpoints;
    if (a.setpoints) {
        const auto lines = loadSetpointLines(a.file, a.config);
        // Setpoints that cannot be loaded end the command before anything is drawn.
        if (!lines)
            return UsageError;
        setpoints = ChartSetpointsOf(*buffer, *lines);
    }
    ChartData data;
    data.reset(*buffer);
    // The view count is at least 1, so an empty archive still gets the view 0..1.
    const int count = std::max(1, data.sampleCount());

    float viewStart = 0, viewEnd = static_cast<float>(count);
    if (a.hasView) {
        // With 1000 samples, "0:1000" is accepted, but "10:10" and "0:1001" are rejected.
        if (a.first >= a.last || a.last > count) {
            error(
                QStringLiteral("the view must be FIRST:LAST with FIRST < LAST <= %1.").arg(count));
            return UsageError;
        }
        viewStart = static_cast<float>(a.first);
        viewEnd = static_cast<float>(a.last);
    }
    // As the window opens it: markers, value axis, tags, tints and clock-back marks.
    ChartScene scene = OpenedChartScene(*buffer, data, viewStart, viewEnd, a.size.width());
    scene.seconds = a.seconds;
    scene.setpoints = std::move(setpoints);
    // An empty archive is only reported. The blank chart is still rendered and written.
    if (scene.empty)
        error(QStringLiteral("the archive holds no samples; the chart is empty."));

    QImage image(a.size, QImage::Format_RGB32);
    // RGB32 has no transparency, so the image is painted white before the chart is drawn on it.
    image.fill(Qt::white);
    QPainter painter(&image);
    ChartRenderer().render(painter, image.rect(), data, scene);
    painter.end();
    // The PNG result is passed through finishedStatus together with the input's outcome to give
    // the exit status.
    return finishedStatus(input, writePng(image, a.out) ? Ok : UsageError);
}

} // namespace

std::optional<int> archiveChartCommand(int argc, char** argv) {
    const int at = archiveCommandAt(argc, argv, "chart");
    if (at < 0)
        return std::nullopt;
    // A platform the user has already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no display needed for an image
    // QPainter drawing on a QImage, including text, needs a QGuiApplication instance.
    QGuiApplication app(argc, argv);
    QStringList words;
    // The words start just after "archive chart", so words[0] is FILE.BIN.
    for (int i = at; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    Arguments a;
    if (!parse(words, a)) {
        std::fputs(Usage, stderr);
        return UsageError;
    }
    return run(a);
}

int archiveCommandAt(int argc, char** argv, const char* name) {
    // The function looks for the adjacent pair "archive" followed by the name anywhere in argv.
    // For "prog archive chart a.bin" it returns 3. It returns -1 when the pair is absent, which
    // makes archiveChartCommand return nullopt.
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "archive") == 0 && qstrcmp(argv[i + 1], name) == 0)
            return i + 2;
    return -1;
}

bool parseViewRange(const QString& text, int& first, int& last) {
    // Up to 9 digits keeps toInt within int range. "12:40" gives first 12 and last 40. Ordering is
    // not checked here; run checks it against the sample count.
    const auto m = QRegularExpression(QStringLiteral("^(\\d{1,9}):(\\d{1,9})$")).match(text);
    if (!m.hasMatch())
        return false;
    first = m.captured(1).toInt();
    last = m.captured(2).toInt();
    return true;
}
