#include "LiveMonitor.h"

#include "AppObjects.h"
#include "Commands.h"
#include "RegisterCommands.h"
#include "Rgsim.h"
#include "WindowPlacement.h"

#include <QTimer>

LiveMonitor::LiveMonitor(AppObjects& objects, RegisterCommands& registers, QTimer& timer,
                         QWidget& mainWindow)
    : objects_(objects), registers_(registers), timer_(timer), mainWindow_(mainWindow) {
    registers_.measuredValue = [this](int32_t thousandths) { showValue(thousandths); };
    registers_.measuredValueFailed = [this] { end(); };
}

void LiveMonitor::open() {
    if (Sim) {
        if (!Sim->isVisible())
            PlaceCentred(Sim, &mainWindow_);
        Sim->show();
        Sim->raise();
        Sim->activateWindow();
    }
    timer_.start();
}

void LiveMonitor::tick() {
    if (objects_.port.line.runClaimed())
        return;
    registers_.ReadRegister(MeasuredValueRegister);
}

void LiveMonitor::showValue(int32_t thousandths) {
    if (!Sim)
        return;
    Sim->setMeasure(objects_.device.measuredValueText(thousandths));
    double low = 0.0;
    double high = 0.0;
    range(low, high);
    Sim->setMeasureLine(MeasureLinePercent(thousandths * 0.001, low, high));
}

void LiveMonitor::end() {
    // Quietly: the user sees the window go and starts again with "Измер".
    timer_.stop();
    if (Sim)
        Sim->close();
}

void LiveMonitor::range(double& low, double& high) const {
    const RgDevice& device = objects_.device;
    // In conventional units the instrument reports the value on the conventional scale.
    const bool conventional = device.conventionalSetpoints();
    low = device.getFieldValue(conventional ? Field::Iolo : Field::Dplo);
    high = device.getFieldValue(conventional ? Field::Iohi : Field::Dphi);
}
