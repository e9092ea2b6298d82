// Archive process control of the main window: start and stop, the timed deletion and the
// pause and resume around configuration writes, sequenced by the DelayCMD timer.
#pragma once

#include "Commands.h"
#include "WindowContext.h"

#include <functional>

class QTimer;

class ArchivePanel : public ArchiveView {
public:
    explicit ArchivePanel(const WindowContext& context);

    // Runs the configuration write that waited for a deletion.
    std::function<void()> pendingWrite;
    // The archive state changed: the panels that show it follow.
    std::function<void()> archiveStateChanged;

    void BitBtn8Click();
    void ArEnClearClick();
    void ArcClearClick();
    // One step of the archive command sequence; nothing while an exchange waits for its
    // reply (the next tick goes on).
    void DelayCMDTimer();
    QTimer* DelayCMD = nullptr; // archive command sequencer
    void BitBtn7Click();

    ArchiveControl& control() { return control_; }

    // ArchiveView
    bool question(const QString& title, const QString& text) override;
    void ShowStatus(const QString& text) override;
    void showErrorCode(uint8_t result) override;
    void showArchiveRunning(bool running) override;
    void refreshCurrentPanel() override;
    void setPanelsEnabled(bool enabled) override;
    void progress(int percent) override;
    void startDelayTimer(int intervalMs) override;
    void stopDelayTimer() override;
    void runPendingWrite() override;
    bool lineTaken() const override;

private:
    WindowContext c_;
    ArchiveControl control_;
};
