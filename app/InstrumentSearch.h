// Finding the instrument from the main window: "Поиск прибора" tries every listed port at
// every speed (and, with "все адреса", every address) on a thread of its own, and "Сброс"
// lists the ports afresh.
#pragma once

#include "InstrumentScan.h"
#include "WindowContext.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class ComPort;
class ConnectionPanel;
class QComboBox;
class QLabel;
class QProgressBar;
class QWidget;

// The port a session starts on: the first path of TARS45_PORTS; empty when it is not set.
QString startupPortDevice();

// Fills the port selector with the ports that open and selects the first of `preferred`
// (device paths) that is listed, else the first port; returns the number of ports listed.
// Each port that did not open adds its reason and what helps to `unopened`.
int fillPortSelector(QComboBox& SetCom, ComPort& port, const QStringList& preferred,
                     QStringList* unopened = nullptr);

class InstrumentSearch {
public:
    InstrumentSearch(const WindowContext& context, ConnectionPanel& connection);
    ~InstrumentSearch(); // stops a running scan and waits for it

    // "Поиск прибора" (button and menu item): starts a scan, or stops the one running.
    void SearchDeviceClick();
    // A row of the list of instruments found by an address scan: connect to it.
    void SearchFoundClick(int row);
    // "Сброс": the link is dropped and the ports are listed afresh, so an adapter that was
    // unplugged and plugged in again is found without restarting.
    void ResetClick();

    bool running() const { return running_; }
    // Waits for the scanning thread and delivers its end (tests).
    void finish();
    // Shows the scan's latest try: the bar over all tries planned, the port, speed and
    // address, and the time left. The window's timer calls it while a scan runs.
    void tick();
    const std::vector<ScanFound>& found() const { return found_; }

private:
    void finished(const ScanResult& result);
    void setControlsEnabled(bool enabled);
    void connectTo(const ScanFound& found, bool setAddress);

    WindowContext c_;
    ConnectionPanel& connection_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    bool running_ = false;
    bool allAddresses_ = false;
    ScanResult result_; // filled by the worker, read after it has ended
    QObject endNotice_; // receives the worker's end; dies with this object
    std::vector<std::pair<QPointer<QWidget>, bool>> disabled_;
    std::vector<ScanFound> found_;
    QString lostDevice_;          // the selected port that the last "Сброс" no longer found
    QProgressBar* bar_ = nullptr; // made here: the window's form stays as it is
    QLabel* stepLabel_ = nullptr;
    QTimer ticker_;
    std::mutex stepMutex_;
    std::optional<ScanStep> step_; // the worker's latest try, not yet shown
};
