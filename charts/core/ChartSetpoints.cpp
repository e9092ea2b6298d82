#include "ChartSetpoints.h"

#include <QLocale>

std::vector<ChartSetpoint> ChartSetpointsOf(SampleBuffer& buffer,
                                            const std::vector<SetpointLine>& lines) {
    QLocale locale; // as the value axis: the system's separator, no grouping
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    std::vector<ChartSetpoint> out;
    for (const SetpointSpan& s : SetpointSpans(buffer, lines)) {
        const SetpointLine& line = lines[static_cast<size_t>(s.line)];
        ChartSetpoint c;
        c.first = s.first;
        c.count = s.count;
        c.percent = s.percent;
        c.bandLow = s.bandLow;
        c.bandHigh = s.bandHigh;
        c.label =
            line.name + u' ' + locale.toString(line.value, 'f', line.decimals) + u' ' + line.unit;
        out.push_back(c);
    }
    return out;
}

std::vector<int> ClockBackMarks(const std::vector<ArchiveFinding>& findings) {
    std::vector<int> marks;
    for (const ArchiveFinding& f : findings)
        if (f.kind == ArchiveFinding::Kind::ClockBack)
            marks.push_back(f.sample);
    return marks;
}

QString MarkerTagText(const MarkerTexts& readout) {
    const QString value = readout.value.trimmed();
    if (value.isEmpty())
        return {};
    const QString unit = readout.unit.trimmed();
    return unit.isEmpty() ? value : value + u' ' + unit;
}
