// SIGINT and SIGTERM during a long command-line run (the archive download): the run stops
// after at most its current wait, keeps its file, and the port is closed as on any other
// end, so that the terminal's exclusive flag does not outlive the process.
#pragma once

#include <atomic>

class LineOwner;

class StopOnSignal {
public:
    // Installs the handlers: a signal clears `running` and cancels the line's run.
    StopOnSignal(std::atomic<bool>& running, LineOwner& line);
    // The same without the line: the exchange under way is finished, for a run that must end
    // at a consistent point of its own (a configuration write).
    explicit StopOnSignal(std::atomic<bool>& running);
    ~StopOnSignal(); // puts the previous handlers back
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    // The signal taken, 0 when none came.
    int signal() const;
    // The shell's status for a process ended by that signal: 128 + its number.
    int exitStatus() const { return 128 + signal(); }
};
