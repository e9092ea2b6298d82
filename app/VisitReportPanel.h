// "Прибор" → "Отчёт о приборе…": the visit report of the instrument read in this session (its
// identity, clock drift from the connect, configuration, journal) and of the archive downloaded
// in this session, written as a PDF on a thread of its own so that a long archive never holds
// the window.
#pragma once

#include "VisitReport.h"
#include "WindowContext.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

class QAction;
class ArchiveDownloadPanel;

class VisitReportPanel {
public:
    VisitReportPanel(const WindowContext& context, ArchiveDownloadPanel& download);
    ~VisitReportPanel(); // waits for a report being written

    // The connect's configuration read ended: the report needs the image it gives.
    void setImageRead(bool read);
    // The instrument's clock minus the PC's as of the last clock read; none before one.
    std::function<std::optional<int64_t>()> clockDrift;

    // Enabled while an instrument is connected, its image read, and no report is being written.
    void updateEnabled();
    void VisitReportClick();
    bool running() const { return !done_; }
    // Waits for the report's thread and delivers its end (tests).
    void finish();

    QAction* action() const { return action_; }
    // What the report of the window's state holds now (the archive: the file of the last
    // download, if it was written).
    VisitReportData data();

private:
    void finished(const QString& path, bool written, const QString& error);

    WindowContext c_;
    ArchiveDownloadPanel& download_;
    QPointer<QAction> action_;
    bool imageRead_ = false;
    std::thread worker_;
    bool done_ = true;
};
