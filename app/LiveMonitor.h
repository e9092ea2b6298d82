// Live monitoring: the timer Timer_ReadMg polls the measured value and the window Sim shows
// it. A poll is one exchange on the user-interface thread; the first poll that fails ends
// monitoring and closes the window without a message, so a silent instrument costs one read
// time-out and no more.
#pragma once

#include <QPointer>

#include <cstdint>

struct AppObjects;
class LinePolling;
class QTimer;
class QWidget;
class RegisterCommands;
class TSim;

class LiveMonitor {
public:
    LiveMonitor(AppObjects& objects, RegisterCommands& registers, QWidget& mainWindow,
                LinePolling& polling);

    // The window that shows the value; set where the windows are made.
    void setWindow(TSim* window);

    // "Измер": Sim opens centred on the main window and the polls start.
    void open();
    // One poll; nothing while a download or another exchange owns the line (the tick waits
    // for it).
    void tick();

    QTimer* Timer_ReadMg = nullptr; // measured-value poll

private:
    void showValue(int32_t thousandths);
    void end();
    // The measuring range in the unit of the measured value.
    void range(double& low, double& high) const;

    AppObjects& objects_;
    RegisterCommands& registers_;
    QWidget& mainWindow_;
    QPointer<TSim> window_;
};
