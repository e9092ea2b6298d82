// "tars45-cli scan": every instrument that answers on the given ports, speeds and addresses.
#pragma once

#include <QStringList>

#include <optional>

// The exit status of a scan command line, or nothing when `args` is not one.
std::optional<int> scanCommand(const QStringList& args);
