// The flash dump controls of the hidden "Dump" panel of the archive tab (shown in service
// mode): the page dump on a worker thread with its stop and progress, and reading a dump file
// back into the chart.
#pragma once

#include "FlashDump.h"
#include "WindowContext.h"

#include <atomic>
#include <memory>

class FlashDumpPanel : public DownloadView {
public:
    explicit FlashDumpPanel(const WindowContext& context);
    ~FlashDumpPanel() override;

    // Starts DumpFlash, or stops the dump that runs.
    void ReadMemArcClick();
    void DumpFlash();
    void BitBtn11Click() { ReadDumpFile(); }
    void ReadDumpFile();

    // A dump runs: from its start until its worker has finished.
    bool running() const;
    // Waits for a running dump's thread to end and restores the panel (tests, closing).
    void finish();
    // Asks the dump to stop; its wait for the line ends at once.
    void stop();
    FlashDump& dump() { return dump_; }

    // DownloadView: called on the dump's thread, shown on the window's.
    void log(const QString& text) override;
    void mainStatus(const QString& text) override;
    void messageBox(const QString& text) override;

private:
    void dumpFinished();
    void setControlsEnabled(bool enabled);

    WindowContext c_;
    std::atomic<bool> running_{false};
    FlashDump dump_;
    std::unique_ptr<FlashDumpThread> worker_;
};
