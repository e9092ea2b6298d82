#include "ArchiveDownloadPanel.h"

#include "AppObjects.h"
#include "Dialogs.h"
#include "Rgarc.h"
#include "RunClaim.h"
#include "StatusLog.h"
#include "ui_RgForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace {

const QString BinaryFilter = QStringLiteral("Binary files (*.bin *.BIN)");
const QString TextFilter = QStringLiteral("Text files (*.txt)");

// Whole seconds: the request's end stamp carries the milliseconds' low byte.
void keepWholeSeconds(QTimeEdit* picker) {
    const QTime t = picker->time();
    if (t.msec() != 0)
        picker->setTime(QTime(t.hour(), t.minute(), t.second()));
}

} // namespace

ArchiveDownloadPanel::ArchiveDownloadPanel(const WindowContext& context)
    : c_(context), download_(context.objects.modbus, context.objects.buffer,
                             context.objects.DeviceAddress, loading_, *this) {
    Ui::TRgForm& ui = c_.ui;
    WaitArc = new QTimer(c_.host.window());
    WaitArc->setObjectName(QStringLiteral("WaitArc"));
    WaitArc->setInterval(1000);
    QObject::connect(WaitArc, &QTimer::timeout, c_.host.window(), [this] { WaitArcTimer(); });
    QObject::connect(ui.BitBtn_aRead, &QPushButton::clicked, c_.host.window(),
                     [this] { BitBtn_aReadClick(); });
    QObject::connect(ui.BitBtn_Grafik, &QPushButton::clicked, c_.host.window(),
                     [this] { BitBtn_GrafikClick(); });
    QObject::connect(ui.BitBtn3, &QPushButton::clicked, c_.host.window(),
                     [this] { BitBtn3Click(); });
    QObject::connect(ui.BitBtn12, &QPushButton::clicked, c_.host.window(),
                     [this] { BitBtn12Click(); });
    QObject::connect(ui.ArcToTxt, &QPushButton::clicked, c_.host.window(),
                     [this] { ArcToTxtClick(); });
    for (QRadioButton* mode :
         {ui.RadioButton_FullRead, ui.RadioButton_Continue, ui.RadioButton_Data})
        QObject::connect(mode, &QRadioButton::clicked, c_.host.window(),
                         [this] { RadioButton_DataClick(); });
    QObject::connect(ui.TimePickerT45b, &QTimeEdit::timeChanged, c_.host.window(),
                     [this] { TimePickerT45bChange(); });
    QObject::connect(ui.TimePickerT45e, &QTimeEdit::timeChanged, c_.host.window(),
                     [this] { TimePickerT45eChange(); });
}

ArchiveDownloadPanel::~ArchiveDownloadPanel() {
    // Quitting: the worker's wait for bytes ends at once, it closes its file and frees the line.
    stop();
    finish();
}

void ArchiveDownloadPanel::finish() {
    if (!worker_)
        return;
    worker_->wait();
    // The worker's last act is releasing the line under the line's lock; taking that lock
    // here orders everything the run did before what this thread does next.
    (void)c_.objects.port.line.runClaimed();
}

bool ArchiveDownloadPanel::loading() const {
    return loading_ || (worker_ && !worker_->isFinished());
}

void ArchiveDownloadPanel::stop() {
    loading_ = false;
    c_.objects.port.line.cancelRun();
}

DownloadRequest ArchiveDownloadPanel::request() const {
    const Ui::TRgForm& ui = c_.ui;
    DownloadRequest r;
    r.mode = ui.RadioButton_Data->isChecked()       ? ReadMode::Interval
             : ui.RadioButton_Continue->isChecked() ? ReadMode::Continue
                                                    : ReadMode::Full;
    r.clearAfterRead = ui.ClearAfterRead->isChecked();
    r.begin = QDateTime(ui.DatePickerT45b->date(), ui.TimePickerT45b->time());
    r.end = QDateTime(ui.DatePickerT45e->date(), ui.TimePickerT45e->time());
    r.baseDir = c_.objects.folders.archive;
    // The instrument's image as read in this connection, not the edited one; without such a
    // read the download reads it first.
    r.saveConfiguration = true;
    const RgDevice& device = c_.objects.device;
    if (device.isConnected() && device.testLinkFlag(LS_CONFIG_READ))
        r.configuration = device.deviceImage;
    return r;
}

void ArchiveDownloadPanel::BitBtn_aReadClick() {
    if (worker_) {
        if (!loading_)
            return; // already stopping: the worker's `finished` restores the window
        // Stop: the worker's current wait ends at once and it reports "Загрузка прервана".
        // The controls stay disabled until it has really finished.
        WaitArc->stop();
        stopped_ = true;
        stop();
        c_.ui.BitBtn_aRead->setEnabled(false);
        return;
    }
    BufferClaim claim = claimForRun(c_);
    if (!claim)
        return;
    const DownloadRequest r = request();
    if (r.mode != ReadMode::Interval && r.clearAfterRead)
        c_.ui.ClearAfterRead->setChecked(false);
    stopped_ = false;
    loading_ = true; // before the thread starts: a stop from here on is not lost
    worker_ = std::make_unique<RgPort>(download_, r);
    worker_->holdBuffer(std::move(claim));
    QObject::connect(worker_.get(), &QThread::finished, c_.host.window(),
                     [this] { WaitArcTimer(); });
    setControlsEnabled(false);
    // Only a read by date knows its total in advance; anything else is a busy bar with the
    // packets counted beside it.
    byDate_ = r.mode == ReadMode::Interval;
    c_.ui.ReadM->setRange(0, byDate_ ? 100 : 0);
    c_.ui.ReadM->setValue(0); // whatever the last transfer left there is not this download's
    c_.ui.ReadMText->setText(DownloadCountText(DownloadProgress()));
    c_.ui.BitBtn_aRead->setText(QStringLiteral("Стоп загрузки"));
    worker_->start();
    WaitArc->start();
}

void ArchiveDownloadPanel::WaitArcTimer() {
    if (worker_ && !worker_->isFinished()) {
        // A late reply: the status line counts the wait rather than stand still.
        const DownloadProgress now = download_.progress();
        c_.ui.ReadMText->setText(DownloadCountText(now));
        if (loading_ && now.waitingMs >= LateReplyMs)
            c_.status.setPanel(3, DownloadProgressText(now));
        return;
    }
    WaitArc->stop();
    if (!worker_)
        return; // this download's end has been handled already
    finish();
    worker_.reset(); // the chart window gets the buffer back and forgets the last file's name
    showEnd();
    if (!stopped_)
        BitBtn_GrafikClick();
    setControlsEnabled(true);
    c_.polling.resume();
}

void ArchiveDownloadPanel::showEnd() {
    c_.status.runQueued(); // the worker's last status lines go first, not over what follows
    const DownloadProgress last = download_.progress();
    const DownloadOutcome outcome = download_.outcome();
    QProgressBar* bar = c_.ui.ReadM;
    bar->setRange(0, 100);
    if (outcome == DownloadOutcome::Complete)
        bar->setValue(100);
    else if (!byDate_)
        bar->setValue(0);
    else
        bar->setValue(std::max(last.percent, 0));
    c_.ui.ReadMText->setText(DownloadCountText(last));
    // A file that failed has said so already; one that holds nothing was removed.
    if (!download_.fileWritten() || !download_.fileError().isEmpty())
        return;
    const QString path = download_.filePath();
    const QString text = DownloadFileText(outcome, path);
    c_.status.MessageLog(text);
    if (outcome != DownloadOutcome::Complete)
        c_.status.setPanel(3, text);
    if (c_.chart.setStatus) {
        c_.chart.setStatus(3, QDir::toNativeSeparators(path));
        if (outcome != DownloadOutcome::Complete)
            c_.chart.setStatus(2, text);
    }
    // The chart draws the setpoints of the configuration saved with the download.
    if (!download_.configPath().isEmpty() && c_.chart.useSetpointsConfig)
        c_.chart.useSetpointsConfig(download_.configPath());
}

void ArchiveDownloadPanel::setControlsEnabled(bool enabled) {
    Ui::TRgForm& ui = c_.ui;
    if (!enabled) {
        ui.cPanel->hide();
        ui.ArEnClear->setChecked(false);
    }
    // Every control that could start another exchange or touch the buffer: what the line's
    // owner would refuse is greyed rather than left to do nothing.
    QWidget* controls[] = {ui.ConnectCom,
                           ui.SearchDevice,
                           ui.SearchFound,
                           ui.Reset,
                           ui.ButtonReadPrg,
                           ui.ButtonWritePrg,
                           ui.Read,
                           ui.Write,
                           ui.Source,
                           ui.BitBtn_Sim,
                           ui.BitBtn_Grafik,
                           ui.RadioButton_FullRead,
                           ui.RadioButton_Continue,
                           ui.RadioButton_Data,
                           ui.StartStop,
                           ui.ArEnClear,
                           ui.BitBtn_Psw,
                           ui.BitBtn_Rst,
                           ui.Button_ReadTime,
                           ui.Button_WriteTime,
                           ui.Button_SynhroTime,
                           ui.PanelMODBUS,
                           ui.TstCom,
                           ui.Packet,
                           ui.BitBtn5,
                           ui.BitBtn9,
                           ui.BitBtn12,
                           ui.ArcToTxt,
                           ui.BitBtn3,
                           ui.SetCom,
                           ui.DevAdr,
                           ui.DevSpd};
    for (QWidget* w : controls)
        w->setEnabled(enabled);
    ui.BitBtn_aRead->setEnabled(true);
    if (enabled) {
        ui.ArcClear->setEnabled(false); // only ticking ArEnClear enables it
        // Port controls stay locked while an instrument is connected.
        const bool free = !c_.objects.device.isConnected();
        for (QWidget* w : {static_cast<QWidget*>(ui.SetCom), static_cast<QWidget*>(ui.DevAdr),
                           static_cast<QWidget*>(ui.DevSpd), static_cast<QWidget*>(ui.TstCom)})
            w->setEnabled(free);
        if (archiveStateChanged)
            archiveStateChanged();
        ui.BitBtn_aRead->setText(QStringLiteral("Загрузка архива"));
    } else {
        ui.ArcClear->setEnabled(false);
    }
    for (QAction* item : {ui.LoadTune1, ui.SaveTuneAs1, ui.SaveAsTxt, ui.MenuSearchDevice})
        item->setEnabled(enabled);
}

void ArchiveDownloadPanel::RadioButton_DataClick() {
    c_.ui.LoadDate->setVisible(c_.ui.RadioButton_Data->isChecked());
}

void ArchiveDownloadPanel::TimePickerT45bChange() {
    keepWholeSeconds(c_.ui.TimePickerT45b);
}

void ArchiveDownloadPanel::TimePickerT45eChange() {
    keepWholeSeconds(c_.ui.TimePickerT45e);
}

void ArchiveDownloadPanel::BitBtn3Click() {
    const QString folder = c_.dialogs.folder(c_.host.window(), QStringLiteral("Каталог архива"),
                                             c_.objects.folders.archive);
    if (folder.isEmpty())
        return;
    c_.objects.folders.archive = folder;
    c_.ui.ArcEditTars45->setText(folder);
    c_.ui.ArcTextTars45->setText(folder);
}

void ArchiveDownloadPanel::BitBtn12Click() {
    if (c_.objects.bufferOwner.claimed()) {
        c_.status.ShowStatus(SampleBufferOwner::busyText());
        return;
    }
    c_.status.ClearMemo();
    const QString path =
        c_.dialogs.openFile(c_.host.window(), QString(), c_.objects.folders.archive, BinaryFilter);
    if (path.isEmpty())
        return;
    SampleBuffer& buffer = c_.objects.buffer;
    c_.status.ShowStatus(ReadStartText());
    const ArchiveReadResult result = ReadArchiveFile(path, buffer);
    if (!result.opened) {
        c_.status.setPanel(3, OpenFileErrorText());
        c_.status.MessageLog(result.error);
        return;
    }
    if (!result.usable()) {
        // As the chart window's own read: the buffer is cleared and nothing claims a loaded
        // archive.
        c_.status.setPanel(3, ArchiveNoBlockText());
        c_.status.MessageLog(ArchiveNoBlockText() + QLatin1Char(' ') +
                             QDir::toNativeSeparators(path));
        if (c_.chart.setStatus) {
            c_.chart.setStatus(2, ArchiveNoBlockText());
            c_.chart.setStatus(3, QStringLiteral(" "));
        }
        return;
    }
    for (const QString& line : ReadBackWarnings(result))
        c_.status.MessageLog(line);
    const ReadBackReport report = ReadBackReportTexts(path, result, buffer);
    c_.status.setPanel(3, report.loaded.mainStatus);
    c_.status.MessageLog(report.loaded.mainStatus);
    if (c_.chart.setStatus) {
        c_.chart.setStatus(2, report.loaded.chartStatus);
        c_.chart.setStatus(3, report.chartFile);
        c_.chart.setStatus(1, report.chartErrors);
    }
}

void ArchiveDownloadPanel::ArcToTxtClick() {
    const QDateTime now = c_.host.now();
    const QString proposal = ExportFileName(c_.objects.folders.archive, now);
    const QString path = c_.dialogs.saveFile(c_.host.window(), QString(), proposal, TextFilter,
                                             QStringLiteral("txt"));
    if (path.isEmpty())
        return; // cancelled: nothing is written
    ExportOptions options;
    options.progress = [this](const QString& text) {
        c_.status.setPanel(3, text);
        c_.ui.StatusProg->repaint();
    };
    options.log = [this](const QString& text) { c_.status.MessageLog(text); };
    const ExportResult result = ExportText(path, c_.objects.buffer, now, options);
    if (!result.error.isEmpty())
        c_.status.MessageLog(result.error);
    if (!result.opened)
        c_.dialogs.message(c_.host.window(), OpenFileErrorText(), Dialogs::Severity::Error);
    else if (!result.written)
        c_.dialogs.message(c_.host.window(), result.error, Dialogs::Severity::Error);
}

void ArchiveDownloadPanel::BitBtn_GrafikClick() {
    // The chart window reports an empty archive to the log itself.
    if (c_.chart.show)
        c_.chart.show();
}

void ArchiveDownloadPanel::log(const QString& text) {
    c_.status.MessageLog(text);
}

void ArchiveDownloadPanel::mainStatus(const QString& text) {
    c_.status.setPanel(3, text);
}

void ArchiveDownloadPanel::chartStatus(const QString& text) {
    c_.status.onUiThread([this, text] {
        if (c_.chart.setStatus)
            c_.chart.setStatus(2, text);
    });
}

void ArchiveDownloadPanel::messageBox(const QString& text) {
    c_.status.onUiThread([this, text] { c_.dialogs.message(c_.host.window(), text); });
}

void ArchiveDownloadPanel::progress(const DownloadProgress& progress) {
    c_.status.onUiThread([this, progress] {
        // A busy bar (no maximum) takes no value: its total is not known.
        if (progress.percent >= 0 && c_.ui.ReadM->maximum() > 0)
            c_.ui.ReadM->setValue(progress.percent);
        c_.ui.ReadMText->setText(DownloadCountText(progress));
    });
}

void ArchiveDownloadPanel::beep(int /*hz*/, int /*ms*/) {
    // A tone of a given pitch is not portable; the system beep stands for it.
    c_.status.beep();
}
