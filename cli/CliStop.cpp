/*
 * Routes SIGINT and SIGTERM to a run's stop flag and, when given, to a LineOwner's cancellation,
 * through file-scope pointers that the handler reads. Construction saves the previous dispositions
 * before installing the handler; destruction restores them and clears the pointers.
 */
#include "CliStop.h"

#include "LineOwner.h"

#include <csignal>

namespace {

std::atomic<bool>* running = nullptr;
LineOwner* line = nullptr;
volatile std::sig_atomic_t taken = 0;
struct sigaction previousInt, previousTerm;

extern "C" void onStopSignal(int number) {
    taken = number;
    // Both are lock-free atomics and a write(2): safe in a handler.
    if (running)
        running->store(false);
    if (line)
        line->cancelFromSignal();
}

void install(std::atomic<bool>& flag, LineOwner* owner) {
    running = &flag;
    line = owner;
    taken = 0;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // sa_flags stays 0, so SA_RESTART is off and a blocking call the signal interrupts returns
    // EINTR.
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

} // namespace

StopOnSignal::StopOnSignal(std::atomic<bool>& flag, LineOwner& owner) {
    install(flag, &owner);
}

StopOnSignal::StopOnSignal(std::atomic<bool>& flag) {
    install(flag, nullptr);
}

StopOnSignal::~StopOnSignal() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    running = nullptr;
    line = nullptr;
}

int StopOnSignal::signal() const {
    return taken;
}
