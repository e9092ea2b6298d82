// tars45-sim: the simulated instrument as a program of its own.
#include "ArchiveModel.h"
#include "CommandLine.h"
#include "ProgramVersion.h"
#include "Simulator.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points `path` at `target`, replacing an existing symlink atomically; refuses to replace
// anything that is not a symlink.
bool placeLink(const std::string& path, const std::string& target, std::string& error) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = path + " exists and is not a symbolic link";
        return false;
    }
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// Removes the link only while it is still ours: another simulator may have taken it over.
void removeLink(const std::string& path, const std::string& target) {
    char buf[256];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<size_t>(n)) == target)
        unlink(path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    sim::CommandLine cl;
    std::string error;
    if (!sim::parseCommandLine(argc, argv, cl, error)) {
        std::fprintf(stderr, "tars45-sim: %s\nTry 'tars45-sim --help'.\n", error.c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(sim::usageText().c_str(), stdout);
        return 0;
    }
    if (cl.programVersion) {
        std::puts("tars45-sim " TARS45_VERSION_TEXT);
        return 0;
    }

    // Signals are taken by sigwait below; the serving thread inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Nothing in this process reads the frame history: a long-running simulator keeps none.
    cl.options.historyLimit = 0;
    sim::Simulator simulator(cl.options);
    simulator.setFaults(cl.faults);
    if (cl.image)
        simulator.setImage(*cl.image);
    if (!simulator.start()) {
        std::fprintf(stderr, "tars45-sim: %s\n", simulator.lastError().c_str());
        return 1;
    }
    const std::string device = simulator.devicePath();
    if (!cl.linkPath.empty() && !placeLink(cl.linkPath, device, error)) {
        std::fprintf(stderr, "tars45-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("PTY %s\n", device.c_str());
    std::fflush(stdout);
    if (cl.options.verbose)
        std::fprintf(stderr, "tars45-sim: archive of %d packets\n%s",
                     simulator.archivePacketCount(),
                     sim::describeArchive(simulator.archiveBlocks()).c_str());

    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    if (cl.options.verbose)
        std::fprintf(stderr, "tars45-sim: signal %d, stopping\n", sig);
    if (!cl.linkPath.empty())
        removeLink(cl.linkPath, device);
    simulator.stop();
    return 0;
}
