// How long stopping the archive download and closing the program take while the worker waits
// on a silent line (the instrument stopped answering: each read would wait 8 s). Runs the real
// main window against the simulated instrument on the offscreen platform; each case runs
// several times and the median and the slowest run are reported.
#include "AppObjects.h"
#include "ArchiveDownloadPanel.h"
#include "ConnectionPanel.h"
#include "RgForm.h"
#include "ScriptedDialogs.h"
#include "Simulator.h"
#include "Startup.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;

constexpr int Runs = 9;

// One download brought to a silent wait, then stopped (or the windows closed); the time from
// the request until the download has ended, in milliseconds, or a negative value on failure.
double oneRun(bool close) {
    sim::Simulator sim;
    if (!sim.start())
        return -1;
    const QString device = QString::fromStdString(sim.devicePath());
    qputenv("TARS45_PORTS", device.toLocal8Bit());
    AppObjects objects;
    ScriptedDialogs dialogs;
    auto windows = std::make_unique<AppWindows>(objects, dialogs);
    qunsetenv("TARS45_PORTS");
    QTemporaryDir dir;
    objects.folders.archive = dir.path();
    TRgForm& form = *windows->RgForm;
    auto* ports = form.findChild<QComboBox*>(QStringLiteral("SetCom"));
    ports->setCurrentIndex(ports->findText(device, Qt::MatchEndsWith));
    form.connection().ConnectComClick();
    if (!objects.device.isConnected())
        return -1;
    sim::FaultPlan silent;
    silent.silentFrom = 3; // the opening reply and one packet, then nothing
    sim.setFaults(silent);
    form.download().BitBtn_aReadClick();
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
    while (sim.requestCount() < 3 && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // inside the unanswered read
    const Clock::time_point asked = Clock::now();
    if (close) {
        windows.reset();
    } else {
        form.download().BitBtn_aReadClick();
        while (form.download().loading() && Clock::now() - asked < std::chrono::seconds(10))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return duration<double, std::milli>(Clock::now() - asked).count();
}

void report(const char* name, bool close) {
    std::vector<double> ms;
    for (int i = 0; i < Runs; ++i)
        ms.push_back(oneRun(close));
    std::sort(ms.begin(), ms.end());
    const bool failed = ms.front() < 0;
    std::printf("%s during a download on a silent line: median %.1f ms, slowest %.1f ms "
                "(%d runs; goal: within 100 ms)%s\n",
                name, ms[ms.size() / 2], ms.back(), Runs, failed ? " FAILED RUN" : "");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    report("stop", false);
    report("close", true);
    return 0;
}
