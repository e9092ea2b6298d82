// tars45-cli archive setpoints FILE.BIN [--config FILE.cfg] and archive check FILE.BIN: the
// setpoint lines the chart draws over an archive, and what a careful reader of it must know.
#pragma once

#include "Setpoints.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class SampleBuffer;

// The words after "archive setpoints".
int archiveSetpointsCommand(const QStringList& words);
// The words after "archive check".
int archiveCheckCommand(const QStringList& words);

// The setpoint lines of `config`, or of the configuration beside `archivePath` when `config`
// is empty. Nothing after saying on standard error why there is none (exit status 2).
std::optional<std::vector<SetpointLine>> loadSetpointLines(const QString& archivePath,
                                                           const QString& config);
