// tars45-cli flash dump --pages N [--hex] --dir D: the instrument's archive flash dumped page by
// page into D/<yyyymmdd>/<hhmmss>.txt; tars45-cli flash load FILE.txt: a dump read back, its
// rebuilt blocks listed.
#pragma once

#include <QStringList>

#include <optional>

// The exit status when the arguments (without the program name) name a flash command,
// nothing otherwise. The global options (--port, --baud, --address, --timeout, --verbose) may
// come anywhere.
std::optional<int> flashCommand(const QStringList& args);
