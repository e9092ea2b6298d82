/*
 * Prints the two marker readouts of an archive as tab-separated lines on standard output, and
 * optionally the statistics of the samples between them. The command parses its words, reads the
 * archive, and checks both indexes against the sample total. It then feeds the indexes to
 * ChartFeed's MarkerReadout in marker order and prints the feed's texts. With --stats, a
 * MarkerSummary computes the range's statistics. With --setpoints, those statistics also include
 * an "above" count for each setpoint level whose span touches the range.
 */
#include "CliArchiveMarkers.h"

#include "ArchiveCheckCommands.h"
#include "ArchiveSetpoints.h"
#include "ChartFeed.h"
#include "CliArchiveInput.h"
#include "CliCommon.h"
#include "MarkerStats.h"
#include "Rgarc.h"
#include "Rgggf.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

using namespace cli;

namespace {

// Fields are joined with tabs and written as UTF-8. An empty field still keeps its tab, so the
// columns stay in place.
void printLine(const QStringList& fields) {
    const QByteArray line = fields.join(QLatin1Char('\t')).toUtf8();
    std::printf("%s\n", line.constData());
}

} // namespace

int ArchiveMarkersCommand(const QStringList& args) {
    QString file;
    // Both markers start unset, so a missing --m1 or --m2 can be told apart from index 0.
    std::optional<int> m[2];
    bool stats = false;
    bool setpoints = false;
    QString config;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const int which = a == QLatin1String("--m1") ? 0 : a == QLatin1String("--m2") ? 1 : -1;
        if (which >= 0 && i + 1 < args.size()) {
            bool ok = false;
            const int index = args[++i].toInt(&ok);
            // A non-number or a negative index stops the command at once. The upper bound needs
            // the archive and is checked after reading.
            if (!ok || index < 0) {
                error(QStringLiteral("%1 takes a sample index from 0.").arg(a));
                return UsageError;
            }
            m[which] = index;
        } else if (a == QLatin1String("--stats")) {
            stats = true;
        } else if (a == QLatin1String("--setpoints")) {
            setpoints = true;
        } else if (a == QLatin1String("--config") && i + 1 < args.size()) {
            config = args[++i];
        } else if (!a.startsWith(QLatin1String("--")) && file.isEmpty()) {
            file = a;
        } else {
            error(QStringLiteral("usage: archive markers FILE.BIN --m1 I --m2 J [--stats "
                                 "[--setpoints [--config F]]]"));
            return UsageError;
        }
    }
    // --setpoints needs --stats and --config needs --setpoints; either alone is a usage error, as
    // is a missing file or marker. A repeated --m1 or --m2 simply replaced the earlier value.
    if (file.isEmpty() || !m[0] || !m[1] || (setpoints && !stats) ||
        (!config.isEmpty() && !setpoints)) {
        error(QStringLiteral(
            "usage: archive markers FILE.BIN --m1 I --m2 J [--stats [--setpoints [--config F]]]"));
        return UsageError;
    }
    auto buffer = std::make_unique<SampleBuffer>();
    const ArchiveInput input = readArchiveInput(file, *buffer);
    if (input == ArchiveInput::Refused)
        return UsageError;
    // An archive without data counts as zero samples, so any index fails the check below. With 500
    // samples, indexes 0 to 499 pass.
    const int total = buffer->HasData() ? buffer->TotalSamples() : 0;
    for (int k = 0; k < 2; ++k) {
        if (*m[k] >= total) {
            error(QStringLiteral("--m%1 %2 lies past the archive's %3 samples.")
                      .arg(k + 1)
                      .arg(*m[k])
                      .arg(total));
            return UsageError;
        }
    }
    std::vector<StatsLevel> levels;
    if (setpoints) {
        const auto lines = loadSetpointLines(file, config);
        if (!lines)
            return UsageError;
        // The setpoints the chart draws between the markers: those of the blocks in the range.
        const int lo = std::min(*m[0], *m[1]);
        const int hi = std::max(*m[0], *m[1]);
        std::vector<bool> drawn(lines->size(), false);
        // A span counts when it overlaps the closed range lo..hi, that is, it starts at or before
        // hi and ends past lo. With markers 40 and 10, a span of first 35 and count 10 counts; a
        // span of first 5 and count 5 ends at 9 and does not.
        for (const SetpointSpan& span : SetpointSpans(*buffer, *lines))
            if (span.first <= hi && span.first + span.count > lo)
                drawn[static_cast<size_t>(span.line)] = true;
        // Levels keep the configuration's order, and the "above" lines below pair them with the
        // statistics by index.
        for (size_t i = 0; i < lines->size(); ++i)
            if (drawn[i])
                levels.push_back({(*lines)[i].name, (*lines)[i].value});
    }
    ChartFeed feed(*buffer);
    // In the window's order: marker 1, then marker 2.
    feed.MarkerReadout(*m[0], 1);
    feed.MarkerReadout(*m[1], 2);
    for (int k = 0; k < 2; ++k) {
        const MarkerTexts& t = feed.marker[k];
        printLine({QStringLiteral("M%1").arg(k + 1), t.date, t.time, t.value, t.unit});
    }
    printLine({QStringLiteral("dt"), feed.interval});
    printLine({QStringLiteral("dv"), feed.difference, feed.unitD});
    printLine({QStringLiteral("rate"), feed.rate, feed.unitS});
    if (stats) {
        MarkerSummary summary;
        summary.reset(*buffer);
        const MarkerStats s = summary.stats(*m[0], *m[1], levels);
        const MarkerStatsTexts t = markerStatsTexts(s);
        // Values without the readout's padding; a blank stays the blank "dv" prints.
        const auto value = [&](const QString& text) { return s.sameUnit ? text.trimmed() : text; };
        printLine({QStringLiteral("min"), value(t.minValue), t.minUnit, t.minDate, t.minTime});
        printLine({QStringLiteral("max"), value(t.maxValue), t.maxUnit, t.maxDate, t.maxTime});
        printLine({QStringLiteral("mean"), value(t.mean), t.meanUnit});
        printLine({QStringLiteral("samples"), t.samples});
        // Bounded by both lists, so neither is indexed past its end.
        for (size_t i = 0; i < levels.size() && i < t.above.size(); ++i)
            printLine({QStringLiteral("above"), levels[i].name, t.above[i]});
    }
    // A failed flush of standard output turns success into UsageError.
    return finishedStatus(input, std::fflush(stdout) == 0 ? Ok : UsageError);
}
