// tars45-cli programs read --out FILE | programs write FILE | programs list FILE: the
// regulator programs of the "Программа" tab from a script.
#pragma once

#include "CliCommon.h"

#include <QStringList>

#include <optional>

// The exit status when `words` (the command and its arguments) name a programs command,
// nothing otherwise: 0 success, 1 instrument error or no reply, 2 bad usage or file error.
std::optional<int> programsCommand(const QStringList& words, const cli::LineOptions& line);
