// The program's windows with the simulated instrument in the port list.
#pragma once

#include "AppFixture.h"
#include "Simulator.h"

#include <QComboBox>
#include <QPushButton>

class SimFixture : public AppFixture {
public:
    explicit SimFixture(const sim::SimOptions& options = {}) : sim(options) {}

    void SetUp() override {
        ASSERT_TRUE(sim.start()) << sim.lastError();
        device = QString::fromStdString(sim.devicePath());
        // The port list is read while the main window is created.
        qputenv("TARS45_PORTS", device.toLocal8Bit());
        AppFixture::SetUp();
        qunsetenv("TARS45_PORTS");
        ComTimeouts quick;
        quick.interval = std::chrono::milliseconds(30);
        quick.total = std::chrono::milliseconds(300);
        quick.writeTotal = std::chrono::milliseconds(300);
        objects.port.setTimeouts(quick);
        auto* ports = child<QComboBox>("SetCom");
        const int item = ports->findText(device, Qt::MatchEndsWith);
        ASSERT_GE(item, 0);
        ports->setCurrentIndex(item);
    }

    void click(const char* button) { child<QPushButton>(button)->click(); }

    sim::Simulator sim;
    QString device;
};
