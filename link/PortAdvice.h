// What to tell the user when a serial port cannot be opened: the reason and what helps.
#pragma once

#include <QString>

#include <optional>

// A process that holds a device open, as /proc shows it.
struct PortHolder {
    long pid = 0;
    QString name; // the program's name (comm)
};

// The first process other than this one that has `device` open; nothing when none is visible
// (other users' processes are hidden from an unprivileged user).
std::optional<PortHolder> findPortHolder(const QString& device, const QString& procRoot = {});

// Russian advice for an open that failed with `error` (errno): no permission, busy (naming
// `holder` when known), gone (the adapter was unplugged), or the system's own words.
QString portOpenAdvice(const QString& device, int error,
                       const std::optional<PortHolder>& holder = std::nullopt);
