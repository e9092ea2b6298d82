/*
 * Polls the measured value every 500 ms while monitoring runs. Each tick reads
 * MeasuredValueRegister through RegisterCommands, whose callbacks either show the value and its
 * bar in the Sim window or end monitoring. The window starts and stops the timer through hooks set
 * in setWindow. A pause of the line stops the timer and hides the window; no resume is registered,
 * so monitoring stays off afterwards.
 */
#include "LiveMonitor.h"

#include "AppObjects.h"
#include "Commands.h"
#include "PanelHost.h"
#include "RegisterCommands.h"
#include "Rgsim.h"
#include "WindowPlacement.h"

#include <QTimer>

LiveMonitor::LiveMonitor(AppObjects& objects, RegisterCommands& registers, QWidget& mainWindow,
                         LinePolling& polling)
    : objects_(objects), registers_(registers), mainWindow_(mainWindow) {
    Timer_ReadMg = new QTimer(&mainWindow);
    Timer_ReadMg->setObjectName(QStringLiteral("Timer_ReadMg"));
    Timer_ReadMg->setInterval(500);
    QObject::connect(Timer_ReadMg, &QTimer::timeout, &mainWindow, [this] { tick(); });
    registers_.measuredValue = [this](int32_t thousandths) { showValue(thousandths); };
    registers_.measuredValueFailed = [this] { end(); };
    // A long run on the line ends the monitoring: the value would stand still meanwhile.
    polling.listen({[this] {
                        Timer_ReadMg->stop();
                        if (window_)
                            window_->hide();
                    },
                    {}});
}

void LiveMonitor::setWindow(TSim* window) {
    window_ = window;
    if (!window)
        return;
    window->startPolling = [this] { Timer_ReadMg->start(); };
    window->stopPolling = [this] { Timer_ReadMg->stop(); };
}

void LiveMonitor::open() {
    if (window_) {
        // Centred only when hidden, so a window already shown keeps the place the user moved it
        // to.
        if (!window_->isVisible())
            PlaceCentred(window_, &mainWindow_);
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    // Starts even without a window; each value then reaches showValue, which returns early.
    Timer_ReadMg->start();
}

void LiveMonitor::tick() {
    // A busy line only skips this tick; the next one comes 500 ms later.
    if (objects_.port.line.busy())
        return;
    registers_.ReadRegister(MeasuredValueRegister);
}

void LiveMonitor::showValue(int32_t thousandths) {
    if (!window_)
        return;
    window_->setMeasure(objects_.device.measuredValueText(thousandths));
    double low = 0.0;
    double high = 0.0;
    range(low, high);
    // The value comes in thousandths, so 12345 becomes 12.345 and is placed as a percentage
    // between low and high.
    window_->setMeasureLine(MeasureLinePercent(thousandths * 0.001, low, high));
}

void LiveMonitor::end() {
    // Quietly: the user sees the window go and starts again with "Измер".
    Timer_ReadMg->stop();
    if (window_)
        window_->close();
}

void LiveMonitor::range(double& low, double& high) const {
    const RgDevice& device = objects_.device;
    // In conventional units the instrument reports the value on the conventional scale.
    const bool conventional = device.conventionalSetpoints();
    // The conventional scale uses the current-output limits Iolo/Iohi; otherwise the display range
    // Dplo/Dphi.
    low = device.getFieldValue(conventional ? Field::Iolo : Field::Dplo);
    high = device.getFieldValue(conventional ? Field::Iohi : Field::Dphi);
}
