// Archive process control of the main window: start and stop, the timed deletion and the
// pause and resume around configuration writes, sequenced by the DelayCMD timer.
#pragma once

#include "Commands.h"
#include "WindowContext.h"

#include <functional>

class ConfigWriteJob;

class QTimer;

class ArchivePanel : public ArchiveView {
public:
    explicit ArchivePanel(const WindowContext& context);

    // The configuration write the DelayCMD timer drives; it ticks the archive sequencer too.
    ConfigWriteJob* writeJob = nullptr;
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

    bool question(const QString& title, const QString& text);

    // ArchiveView
    void ShowStatus(const QString& text) override;
    void showErrorCode(uint8_t result) override;
    void showArchiveRunning(bool running) override;
    void refreshCurrentPanel() override;
    void setPanelsEnabled(bool enabled) override;
    void progress(int percent) override;
    void startDelayTimer(int intervalMs) override;
    void stopDelayTimer() override;
    bool lineTaken() const override;

private:
    WindowContext c_;
    ArchiveControl control_;
};
