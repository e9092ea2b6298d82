// The connect button, the port, address and speed controls, the link monitor and the link
// test of the main window.
#pragma once

#include "Connection.h"
#include "WindowContext.h"

#include <functional>

class QTimer;

class ConnectionPanel : public ConnectionView {
public:
    explicit ConnectionPanel(const WindowContext& context);

    // What a successful connect goes on with: the clock, factory number and archive state
    // reads and the configuration read.
    std::function<void()> afterConnect;
    // The four-channel controls of the settings tabs follow the connected instrument.
    std::function<void(bool)> showFourChannel;

    void ConnectComClick();
    void TstComClick();
    void PacketClick();
    // The link monitor and the link test; nothing while another exchange or a run owns the
    // line (the next tick goes on).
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
    bool resumeLinkTimer_ = false; // the link timer ran when a long run paused it

public:
    QTimer* TimerTestConnect = nullptr; // link monitor and link test
};
