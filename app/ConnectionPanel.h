// The connect button, the port, address and speed controls, the link monitor and the link
// test of the main window.
#pragma once

#include "Connection.h"
#include "WindowContext.h"

#include <functional>

class ConnectionPanel : public ConnectionView {
public:
    explicit ConnectionPanel(const WindowContext& context);

    // What a successful connect goes on with: the clock, factory number and archive state
    // reads and the configuration read.
    std::function<void()> afterConnect;

    void ConnectComClick();
    void TstComClick();
    void PacketClick();
    void TimerTestConnectTimer();
    void DevAdrChange();
    void DevSpdChange();
    int SelectedPort() const;

    Connection& connection() { return connection_; }

    // ConnectionView
    void ShowStatus(const QString& text) override;
    void messageBox(const QString& text) override;
    void showConnectedControls(bool fourChannel) override;
    void showDisconnectedControls() override;
    void releaseConnectButton() override;
    void versionAccepted(const uint8_t* version) override;
    void announceConnection(const QString& text) override;
    bool monitorEnabled() const override;
    void startLinkTimer(int intervalMs) override;
    void stopLinkTimer() override;
    void showTestControls(bool running) override;
    void showTestCounters(const QString& text) override;

private:
    WindowContext c_;
    Connection connection_;
    bool rewritingAddress_ = false;
};
