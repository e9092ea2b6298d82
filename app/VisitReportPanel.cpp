/*
 * Adds a device-report action to the Device menu and writes the report as a PDF on a worker
 * thread. The action is enabled only while the instrument is connected, its image has been read
 * and no report is being written. This state is checked again when the menu opens and before each
 * click. A click gathers a snapshot of the instrument's data on the window's thread and asks for a
 * file name. It then hands the snapshot to the worker, whose end comes back to finished through a
 * queued call.
 */
#include "VisitReportPanel.h"

#include "AppObjects.h"
#include "ArchiveDownloadPanel.h"
#include "Dialogs.h"
#include "Journal.h"
#include "StatusLog.h"
#include "ui_RgForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>

namespace {

const QString ActionText = QStringLiteral("Отчёт о приборе…");

} // namespace

VisitReportPanel::VisitReportPanel(const WindowContext& context, ArchiveDownloadPanel& download)
    : c_(context), download_(download) {
    action_ = c_.ui.MenuDevice->addAction(ActionText);
    // The object name lets the action be found by name, as the window's other widgets are.
    action_->setObjectName(QStringLiteral("VisitReport"));
    QObject::connect(action_, &QAction::triggered, c_.host.window(),
                     [this] { VisitReportClick(); });
    QObject::connect(c_.ui.MenuDevice, &QMenu::aboutToShow, c_.host.window(),
                     [this] { updateEnabled(); });
    updateEnabled();
}

VisitReportPanel::~VisitReportPanel() {
    // Destroying a std::thread that can still be joined ends the program, so a running report is
    // waited for first.
    if (worker_.joinable())
        worker_.join();
}

void VisitReportPanel::setImageRead(bool read) {
    imageRead_ = read;
    updateEnabled();
}

void VisitReportPanel::updateEnabled() {
    if (action_)
        action_->setEnabled(c_.objects.device.isConnected() && imageRead_ && done_);
}

VisitReportData VisitReportPanel::data() {
    const AppObjects& o = c_.objects;
    VisitReportData d;
    d.made = c_.host.now();
    d.factoryNumber = o.buffer.InstrumentNumber();
    d.version = o.device.deviceImage.version();
    d.generation = o.device.generation;
    d.fourChannel = o.device.fourChannel != 0;
    d.port = QStringLiteral("Com%1 %2")
                 .arg(o.port.CurrentPort)
                 .arg(o.port.deviceFor(o.port.CurrentPort));
    d.address = o.DeviceAddress;
    d.baud = o.port.baud();
    // The connect read the clock: the instrument's time now is the PC's plus that drift.
    if (const std::optional<int64_t> drift = clockDrift ? clockDrift() : std::nullopt) {
        d.driftSeconds = drift;
        d.clock = d.made.addSecs(*drift);
    }
    d.image = ImageContext{o.device.deviceImage, d.generation, d.fourChannel};
    d.factory = factoryImageContext(d.generation, d.fourChannel);
    if (!o.folders.archive.isEmpty())
        d.journal = journalTail(instrumentFolder(o.folders.archive, d.factoryNumber));
    const ArchiveDownload& last = download_.download();
    // The archive file is named only when the last download has finished and wrote its file
    // without an error.
    if (!download_.loading() && last.fileWritten() && last.fileError().isEmpty())
        d.archivePath = last.filePath();
    return d;
}

void VisitReportPanel::VisitReportClick() {
    // Checked again here, because the connection may have changed since the menu was opened.
    updateEnabled();
    if (!action_ || !action_->isEnabled())
        return;
    const VisitReportData d = data();
    // Without an archive folder the report is suggested in the current directory; otherwise it
    // goes in the instrument's own folder.
    const QString folder = c_.objects.folders.archive.isEmpty()
                               ? QDir::currentPath()
                               : instrumentFolder(c_.objects.folders.archive, d.factoryNumber);
    // The suggested name holds the report time as day, month, two-digit year, hour, minute and
    // second.
    const QString suggested = QDir(folder).filePath(
        QStringLiteral("Отчёт ") + d.made.toString(QStringLiteral("ddMMyy-hhmmss")) +
        QStringLiteral(".pdf"));
    const QString path =
        c_.dialogs.saveFile(c_.host.window(), QStringLiteral("Отчёт о приборе"), suggested,
                            QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    // A finished earlier worker must be joined before the thread object is assigned again;
    // assigning to a joinable std::thread ends the program.
    if (worker_.joinable())
        worker_.join();
    // Disables the action until finished runs, so only one report is written at a time.
    done_ = false;
    updateEnabled();
    c_.status.ShowStatus(QStringLiteral("Запись отчёта в файл ") + QDir::toNativeSeparators(path));
    // The chart of a long archive takes longer than the window may wait: the PDF is made
    // here, its end delivered on the window's thread.
    QPointer<QAction> context = action_;
    // The snapshot and path are captured by value, so the worker never reads the window's objects
    // while it runs.
    worker_ = std::thread([this, d, path, context] {
        QString error;
        const bool written = writeVisitReport(d, path, &error);
        QMetaObject::invokeMethod(
            context, [this, path, written, error] { finished(path, written, error); },
            Qt::QueuedConnection);
    });
}

void VisitReportPanel::finish() {
    if (worker_.joinable())
        worker_.join();
    if (action_)
        QCoreApplication::sendPostedEvents(action_, QEvent::MetaCall);
}

void VisitReportPanel::finished(const QString& path, bool written, const QString& error) {
    // Re-enables the action, subject to the connection and image checks in updateEnabled.
    done_ = true;
    updateEnabled();
    c_.status.ShowStatus(
        written ? QStringLiteral("Отчёт записан в файл ") + QDir::toNativeSeparators(path) : error);
}
