// tars45-cli archive chart FILE.BIN --out chart.png [--size WxH] [--view FIRST:LAST]
// [--seconds]: the chart of a stored archive as a PNG, drawn as the chart window draws it.
#pragma once

#include <QString>

#include <optional>

// The exit status when the arguments name this command, nothing otherwise. It runs before
// the command line's own application object: drawing text needs a GUI application.
std::optional<int> archiveChartCommand(int argc, char** argv);

// Shared by the archive commands that draw (chart, print, csv).
// The index of the word after "archive <name>" in the arguments, or -1.
int archiveCommandAt(int argc, char** argv, const char* name);
// "FIRST:LAST" as two sample indexes; false for anything else.
bool parseViewRange(const QString& text, int& first, int& last);
