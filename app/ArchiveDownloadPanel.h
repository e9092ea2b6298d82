// The archive reading group of the "Архив" tab: the download on its worker thread, reading a
// stored file back, the text export and the choice of the archive folder.
#pragma once

#include "Rgport.h"
#include "WindowContext.h"

#include <atomic>
#include <functional>
#include <memory>

class QTimer;

class ArchiveDownloadPanel : public DownloadView {
public:
    explicit ArchiveDownloadPanel(const WindowContext& context);
    ~ArchiveDownloadPanel() override;

    void BitBtn_aReadClick();
    // End of a download: restores the window once the worker has finished, and meanwhile
    // counts a late reply's wait in the status line.
    void WaitArcTimer();
    QTimer* WaitArc = nullptr;
    // The archive state may have changed (a download that cleared the archive).
    std::function<void()> archiveStateChanged;
    void RadioButton_DataClick();
    void TimePickerT45bChange();
    void TimePickerT45eChange();
    void BitBtn3Click();
    void BitBtn12Click();
    void ArcToTxtClick();
    void BitBtn_GrafikClick();

    // A download runs: from its start until its worker has finished.
    bool loading() const;
    // Waits for a running download's thread to end (tests, closing the window).
    void finish();
    // Asks the download to stop; its wait for the line ends at once.
    void stop();
    ArchiveDownload& download() { return download_; }

    // DownloadView: called on the download thread, shown on the window's.
    void log(const QString& text) override;
    void mainStatus(const QString& text) override;
    void chartStatus(const QString& text) override;
    void messageBox(const QString& text) override;
    void beep(int hz, int ms) override;
    void progress(const DownloadProgress& progress) override;

private:
    DownloadRequest request() const;
    void setControlsEnabled(bool enabled);
    // The bar, the packet count, and what the day's file holds, once the worker has ended.
    void showEnd();

    WindowContext c_;
    std::atomic<bool> loading_{false};
    ArchiveDownload download_;
    std::unique_ptr<RgPort> worker_;
    bool stopped_ = false; // the user stopped this download
    bool byDate_ = false;  // a read by date: the bar has a total
};
