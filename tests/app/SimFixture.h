// The program's windows with the simulated instrument in the port list.
#pragma once

#include "AppFixture.h"
#include "Simulator.h"

#include <QComboBox>
#include <QPushButton>

#include <functional>

// Starts `sim`, has `create` make the windows while the simulator's terminal is in the port
// list, shortens the read time-outs so a silent line costs little, and selects the terminal in
// SetCom. The terminal's path, or an empty string after a failure.
inline QString createWithSimulator(AppFixture& f, sim::Simulator& sim,
                                   const std::function<void()>& create) {
    if (!sim.start()) {
        ADD_FAILURE() << sim.lastError();
        return {};
    }
    const QString device = QString::fromStdString(sim.devicePath());
    // The port list is read while the main window is created.
    qputenv("TARS45_PORTS", device.toLocal8Bit());
    create();
    qunsetenv("TARS45_PORTS");
    ComTimeouts quick;
    quick.interval = std::chrono::milliseconds(30);
    quick.total = std::chrono::milliseconds(300);
    quick.writeTotal = std::chrono::milliseconds(300);
    f.objects.port.setTimeouts(quick);
    auto* ports = f.child<QComboBox>("SetCom");
    const int item = ports->findText(device, Qt::MatchEndsWith);
    EXPECT_GE(item, 0);
    ports->setCurrentIndex(item);
    return device;
}

class SimFixture : public AppFixture {
public:
    explicit SimFixture(const sim::SimOptions& options = {}) : sim(options) {}

    void SetUp() override {
        device = createWithSimulator(*this, sim, [this] { createWindows(pcClock); });
        ASSERT_FALSE(device.isEmpty());
    }

    void click(const char* button) { child<QPushButton>(button)->click(); }

    sim::Simulator sim;
    QString device;
    TRgForm::Clock pcClock; // the system clock when empty
};
