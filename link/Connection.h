// Finding and identifying the instrument on a port, the connected state, the link monitor
// and the link test.
#pragma once

#include "LinkState.h"

#include <QString>

#include <cstdint>

class ComPort;
class Modbus;

// What the connection asks of the window (or of the command line); every hook may be left
// as it is.
class ConnectionView {
public:
    virtual ~ConnectionView() = default;
    virtual void ShowStatus(const QString&) {}
    virtual void messageBox(const QString&) {}
    // ShowConnected's and Disconnect's controls.
    virtual void showConnectedControls(bool /*fourChannel*/) {}
    virtual void showDisconnectedControls() {}
    virtual void releaseConnectButton() {}
    // The version bytes V1..V4 of an accepted instrument: stored in the images, window refreshed.
    virtual void versionAccepted(const uint8_t* /*version*/) {}
    // "Com%d %6d" of the port and baud rate in use.
    virtual void announceConnection(const QString&) {}
    virtual bool monitorEnabled() const { return false; }
    virtual void startLinkTimer(int /*intervalMs*/) {}
    virtual void stopLinkTimer() {}
    // While the link test runs, the connect button is disabled and the port controls too.
    virtual void showTestControls(bool /*running*/) {}
    virtual void showTestCounters(const QString&) {}
};

class Connection {
public:
    static constexpr int32_t OldestVersion = 0x01500037; // 1.80.0055
    static constexpr int MonitorIntervalMs = 5000;
    static constexpr int TestIntervalMs = 100;

    Connection(ComPort& port, Modbus& modbus, LinkState& state, const uint8_t& deviceAddress,
               ConnectionView& view)
        : port_(port), mb_(modbus), state_(state), address_(deviceAddress), view_(view) {}

    // Connects on `port`, or disconnects when the instrument is connected there already.
    bool ConnectToggle(int port, bool showSuccess, bool showFailure);
    bool IdentifyInstrument();
    void ShowConnected();
    void Disconnect();

    bool OpenForTest(int port);
    void LinkTestToggle(int selectedPort);
    // Starts the test without its timer when needed, then sends one test request.
    void PacketClick(int selectedPort);
    void LinkTestPacket();
    void TimerTestConnectTimer();
    void LinkMonitorTick();

    // The last identification's version bytes V1..V4 and their value.
    const uint8_t* versionBytes() const { return version_; }
    int32_t version() const;
    bool refused() const { return refused_; }
    uint32_t testTotal() const { return total_; }
    uint32_t testGood() const { return good_; }

private:
    void startTest(int selectedPort, bool withTimer, bool& started);

    ComPort& port_;
    Modbus& mb_;
    LinkState& state_;
    const uint8_t& address_;
    ConnectionView& view_;
    uint8_t version_[4] = {};
    bool refused_ = false; // the last identification found firmware too old
    uint32_t total_ = 0;
    uint32_t good_ = 0;
};
