#include "FlashDumpPanel.h"

#include "AppObjects.h"
#include "ArchiveCalendar.h"
#include "Dialogs.h"
#include "DumpReader.h"
#include "RunClaim.h"
#include "StatusLog.h"
#include "ui_RgForm.h"

#include <QPointer>
#include <QTimer>

namespace {

const QString DumpReadText = QStringLiteral("ReadMem");
const QString StopText = QStringLiteral("Стоп");

} // namespace

FlashDumpPanel::FlashDumpPanel(const WindowContext& context)
    : c_(context), dump_(context.objects.modbus, context.objects.buffer,
                         context.objects.DeviceAddress, running_, *this) {
    Ui::TRgForm& ui = c_.ui;
    dump_.clock = [this] { return c_.host.now(); };
    QPointer<QProgressBar> bar = ui.ProgressReadMem;
    dump_.progress = [this, bar](int done, int total) {
        c_.status.onUiThread([bar, done, total] {
            if (bar) {
                bar->setMaximum(std::max(total, 1));
                bar->setValue(done);
            }
        });
    };
    QObject::connect(ui.ReadMemArc, &QPushButton::clicked, c_.host.window(),
                     [this] { ReadMemArcClick(); });
    QObject::connect(ui.BitBtn11, &QPushButton::clicked, c_.host.window(),
                     [this] { BitBtn11Click(); });
}

FlashDumpPanel::~FlashDumpPanel() {
    stop();
    if (worker_)
        worker_->wait();
}

bool FlashDumpPanel::running() const {
    return running_ || (worker_ && !worker_->isFinished());
}

void FlashDumpPanel::stop() {
    if (!worker_)
        return;
    running_ = false;
    c_.objects.port.line.cancelRun();
}

void FlashDumpPanel::finish() {
    if (!worker_)
        return;
    worker_->wait();
    dumpFinished();
}

void FlashDumpPanel::ReadMemArcClick() {
    if (worker_) {
        // Stop: the worker's current wait ends at once; the button stays disabled until the
        // worker has really finished.
        stop();
        c_.ui.ReadMemArc->setEnabled(false);
        return;
    }
    DumpFlash();
}

void FlashDumpPanel::DumpFlash() {
    const PageCount count = ParsePageCount(c_.ui.Edit_nPage->text());
    if (!count.error.isEmpty()) {
        c_.status.MessageLog(count.error);
        return;
    }
    BufferClaim claim = claimForRun(c_);
    if (!claim)
        return;
    FlashDumpRequest request;
    request.pages = count.pages;
    request.hex = c_.ui.HexMem->isChecked();
    request.baseDir = c_.objects.folders.archive;
    running_ = true; // before the thread starts: a stop from here on is not lost
    worker_ = std::make_unique<FlashDumpThread>(dump_, request);
    worker_->holdBuffer(std::move(claim));
    QObject::connect(worker_.get(), &QThread::finished, c_.host.window(),
                     [this] { dumpFinished(); });
    c_.ui.ProgressReadMem->setRange(0, std::max(count.pages, 1));
    c_.ui.ProgressReadMem->setValue(0);
    c_.ui.ProgressReadMem->show();
    setControlsEnabled(false);
    worker_->start();
}

void FlashDumpPanel::dumpFinished() {
    if (!worker_ || !worker_->isFinished())
        return;
    worker_->wait();
    // The worker's last act is releasing the line under the line's lock; taking that lock
    // orders everything the run did before what this thread does next.
    (void)c_.objects.port.line.runClaimed();
    worker_.reset();
    c_.ui.ProgressReadMem->hide();
    setControlsEnabled(true);
    c_.polling.resume();
}

void FlashDumpPanel::setControlsEnabled(bool enabled) {
    Ui::TRgForm& ui = c_.ui;
    // Everything else that fills or reads the buffer waits for the dump.
    for (QWidget* w : {static_cast<QWidget*>(ui.Edit_nPage), static_cast<QWidget*>(ui.HexMem),
                       static_cast<QWidget*>(ui.BitBtn11), static_cast<QWidget*>(ui.BitBtn_aRead),
                       static_cast<QWidget*>(ui.BitBtn12), static_cast<QWidget*>(ui.BitBtn_Grafik),
                       static_cast<QWidget*>(ui.ArcToTxt)})
        w->setEnabled(enabled);
    ui.ReadMemArc->setEnabled(true);
    ui.ReadMemArc->setText(enabled ? DumpReadText : StopText);
}

void FlashDumpPanel::ReadDumpFile() {
    // A download or dump fills the buffer on its worker: reading a file into it now would
    // mix the two.
    if (c_.objects.bufferOwner.claimed()) {
        c_.status.ShowStatus(SampleBufferOwner::busyText());
        return;
    }
    Ui::TRgForm& ui = c_.ui;
    SampleBuffer& buffer = c_.objects.buffer;
    const QDate b = ui.DatePickerT45b->date();
    const QDate e = ui.DatePickerT45e->date();
    buffer.SetInterval(dayNumber(b.day(), b.month(), b.year()),
                       ui.TimePickerT45b->time().msecsSinceStartOfDay() / 1000,
                       dayNumber(e.day(), e.month(), e.year()),
                       ui.TimePickerT45e->time().msecsSinceStartOfDay() / 1000);
    c_.status.ClearMemo();
    // A cancelled dialog names no file, which fails to open like any other.
    const QString path =
        c_.dialogs.openFile(c_.host.window(), QString(), c_.objects.folders.archive,
                            QStringLiteral("Binary files (*.txt)"));
    const DumpReadResult result = ReadFlashDumpFile(path, buffer);
    if (!result.opened) {
        c_.status.setPanel(3, QStringLiteral("Error open file"));
        if (!path.isEmpty())
            c_.status.MessageLog(result.error);
        return;
    }
    c_.status.MessageLog(QStringLiteral("Start read File"));
    // Pages the dump got no reply for are not erased flash: the chart has a gap there.
    if (result.unreadPages > 0)
        c_.status.MessageLog(
            QStringLiteral("%1 pages of the dump were not read").arg(result.unreadPages));
    c_.status.setPanel(3, QStringLiteral("Файл загружен"));
    if (c_.chart.show)
        c_.chart.show();
}

void FlashDumpPanel::log(const QString& text) {
    c_.status.MessageLog(text);
}

void FlashDumpPanel::mainStatus(const QString& text) {
    c_.status.setPanel(3, text);
}

void FlashDumpPanel::messageBox(const QString& text) {
    c_.status.onUiThread([this, text] { c_.dialogs.message(c_.host.window(), text); });
}
