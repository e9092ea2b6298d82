// tars45-cli archive print FILE.BIN --pdf OUT.pdf [--view FIRST:LAST] [--layout FILE.txt] and
// tars45-cli archive csv FILE.BIN --out F.csv [--view FIRST:LAST]: the chart window's printout
// into a PDF and its table of samples, without a desktop.
#pragma once

#include <optional>

// The exit status when the arguments name one of these commands, nothing otherwise. It runs
// before the command line's own application object: printing text needs a GUI application.
std::optional<int> archivePrintCommand(int argc, char** argv);
