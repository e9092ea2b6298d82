/*
 * Builds the main window and wires its parts together. The constructor puts the tabs inside a
 * scroll area and creates the status log, busy wait and register commands. It then creates the
 * instrument panels, each given a WindowContext, and connects their callbacks to one another and
 * to the port, Modbus and device objects. Button handlers first check lineTaken, so nothing starts
 * an exchange while a worker's run holds the serial line. A close is held back while a
 * configuration write or a waiting exchange is under way, and a 100 ms timer retries it once both
 * have ended.
 */
#include "RgForm.h"

#include "AppObjects.h"
#include "ArchiveDownloadPanel.h"
#include "ArchivePanel.h"
#include "BusyWait.h"
#include "Commands.h"
#include "ConfigComparePanel.h"
#include "ConnectionPanel.h"
#include "Dialogs.h"
#include "FlashDumpPanel.h"
#include "HotKeys.h"
#include "ImageDumpPanel.h"
#include "InstrumentSearch.h"
#include "LiveMonitor.h"
#include "ModbusTestPanel.h"
#include "ParamEditor.h"
#include "PasswordPanel.h"
#include "PortSelectorLook.h"
#include "ProgramsPanel.h"
#include "RegisterCommands.h"
#include "ScreenFit.h"
#include "StatusLog.h"
#include "TransferCommands.h"
#include "VisitReportPanel.h"
#include "ui_RgForm.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QTimer>
#include <QUrl>

#include <vector>

namespace {

// Indexes of pages in PageControl_Tars45. FormCreate hides both at start, and TabProgram comes
// back with the service panels.
constexpr int TabRegulator = 3;
constexpr int TabProgram = 6;
// Looked up in the executable's folder by Help1Click.
constexpr const char* HelpFile = "Rcfg_Help.1.02.0011.chm";
constexpr const char* UnsavedEditsQuestion =
    "Есть незаписанные изменения конфигурации. Закрыть программу?";

// isHidden reads the widget's own flag rather than its parents', so this flips the widget even
// while its container is hidden; isVisible would read false there every time.
void toggleVisible(QWidget* w) {
    w->setVisible(w->isHidden());
}

// Keeps the first row of other layouts level with a row inside a group box: their top margin
// follows where `first` sits in its box, their spacing the gap down to `second`.
class RowAligner : public QObject {
public:
    // Parented to first, so the aligner is deleted with that widget. Both widgets are watched,
    // because either one moving or resizing changes the top or the gap.
    RowAligner(QWidget* first, QWidget* second, std::initializer_list<QLayout*> layouts)
        : QObject(first), first_(first), second_(second), layouts_(layouts) {
        first->installEventFilter(this);
        second->installEventFilter(this);
    }

protected:
    // Only moves and resizes re-align; every event is passed on untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    // Example: first at y 20 with height 22 and second at y 50 give a top margin of 20 and a
    // spacing of 8. A negative gap, with second above or overlapping first, leaves the spacing as
    // it was.
    void apply() {
        const int top = first_->y();
        const int gap = second_->y() - first_->y() - first_->height();
        for (QLayout* layout : layouts_) {
            QMargins m = layout->contentsMargins();
            // The margin is rewritten only when the top differs, so unchanged rows do not
            // invalidate the layouts again on every event.
            if (m.top() != top) {
                m.setTop(top);
                layout->setContentsMargins(m);
            }
            // Only box layouts have a spacing to set; other layouts get the top margin alone.
            if (auto* box = qobject_cast<QBoxLayout*>(layout); box && gap >= 0)
                box->setSpacing(gap);
        }
    }

    QWidget* first_;
    QWidget* second_;
    std::vector<QLayout*> layouts_;
};

} // namespace

// An empty clock falls back to the system time, so clock_ can be called without a check.
TRgForm::TRgForm(AppObjects& objects, Dialogs& dialogs, Clock clock, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TRgForm>()), objects_(objects),
      dialogs_(dialogs), clock_(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime)) {
    ui->setupUi(this);
    // The tabs scroll when the screen has no room for them.
    tabScroll_ = new FittingScrollArea;
    tabScroll_->setObjectName(QStringLiteral("TabScroll"));
    // replaceWidget hands back the layout item that held the tab widget, which is deleted here;
    // the tab widget then becomes the scroll area's content.
    delete ui->WorkAreaLayout->replaceWidget(ui->PageControl_Tars45, tabScroll_);
    tabScroll_->setContent(ui->PageControl_Tars45);

    ui->InforF->setFont(MessageLogFont());
    new PortSelectorLook(ui->SetCom);
    // The corner labels and the break sensor's row stand level with the setpoint and
    // hysteresis rows of the channel boxes.
    for (QLabel* label : {ui->Label_SetsCorner, ui->Label_SetsHyst})
        label->setFixedHeight(ui->sCh1->sizeHint().height());
    // Owned by sCh1 through its QObject parent, so it needs no delete of its own.
    new RowAligner(ui->sCh1, ui->gCh1, {ui->SetsCornerLayout, ui->BreakHeaderLayout});

    // Menus that exist for their items only; nothing shows them.
    ui->MenuFile->menuAction()->setVisible(false);
    ui->MenuCmd->menuAction()->setVisible(false);
    ui->MenuSet->menuAction()->setVisible(false);

    // Registr is filled from ModbusTestPanel's item table, and index 0 is selected so that a
    // register is chosen from the start.
    for (int i = 0; i < ModbusTestPanel::RegisterItemCount; ++i)
        ui->Registr->addItem(ModbusTestPanel::registerItemText(i));
    ui->Registr->setCurrentIndex(0);

    // StatusLog and BusyWait come first because everything after may report or wait. registers_
    // must exist before bindInstrumentCommands, which hands it to the password panel and the
    // monitor; editor_ must exist before the lambdas and bindCompare that use it.
    status_ = new StatusLog(ui->StatusProg, ui->InforF, this);
    busyWait_ = new BusyWait(*status_, this);
    closeWait_ = new QTimer(this);
    closeWait_->setObjectName(QStringLiteral("CloseWait"));
    closeWait_->setInterval(100);
    connect(closeWait_, &QTimer::timeout, this, [this] { CloseWaitTimer(); });
    registers_ = std::make_unique<RegisterCommands>(*ui, this, objects_, dialogs_, *status_);
    registers_->clock = clock_;
    editor_ = std::make_unique<ParamEditor>(*ui, this, objects_, dialogs_, *status_);

    connectControls();
    bindInstrumentCommands();
    bindCompare();
    // wireHooks follows bindInstrumentCommands because its hooks reach download_, connection_ and
    // transfer_.
    wireHooks();
    FormCreate();

    // Fixed size that follows the contents, so panels shown later still fit; the screen's room
    // caps it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    screenFit_ = new ScreenFit(this, tabScroll_);
    adjustSize();
    screenFit_->centre();
}

TRgForm::~TRgForm() {
    search_.reset();    // stops and joins a running scan before the log it writes to goes
    download_.reset();  // stops and joins a running download before its hooks go
    flashDump_.reset(); // the same for a flash dump
    // The form's widgets outlive `ui` while the base class deletes them; a filter that reads
    // `ui` must not see their last events.
    delete password_;
    password_ = nullptr;
    // The port, Modbus and device hooks capture this. Clearing them stops those shared objects
    // from calling into a window that is being destroyed.
    unwireHooks();
}

void TRgForm::connectControls() {
    connect(ui->ClearMemo, &QPushButton::clicked, this, &TRgForm::ClearMemoClick);
    connect(ui->DemoExit, &QPushButton::clicked, this, &TRgForm::DemoExitClick);
    connect(ui->ExitProg, &QAction::triggered, this, &TRgForm::DemoExitClick);
    connect(ui->About1, &QAction::triggered, this, &TRgForm::About1Click);
    connect(ui->Help1, &QAction::triggered, this, &TRgForm::Help1Click);
    connect(ui->MenuSetMonitoring, &QAction::triggered, this, &TRgForm::MenuSetMonitoringClick);
    connect(ui->BitBtn4, &QPushButton::clicked, this, &TRgForm::BitBtn4Click);
    connect(ui->ReadR, &QPushButton::clicked, this, &TRgForm::ReadRClick);
    connect(ui->WriteR, &QPushButton::clicked, this, &TRgForm::WriteRClick);
}

void TRgForm::bindInstrumentCommands() {
    const WindowContext context{*this, *ui, objects_, dialogs_, *status_, polling_, chart_};
    connection_ = std::make_unique<ConnectionPanel>(context);
    archive_ = std::make_unique<ArchivePanel>(context);
    transfer_ = std::make_unique<TransferCommands>(context, *archive_);
    // Lets a transfer tell that the window is waiting to close, whether for this write or for a
    // waiting exchange.
    transfer_->closing = [this] { return closeAfterWrite_ || busyWait_->closeRequested(); };
    // Held as a raw pointer and deleted by hand in the destructor, ahead of the widgets.
    password_ = new PasswordPanel(context, *registers_);
    download_ = std::make_unique<ArchiveDownloadPanel>(context);
    flashDump_ = std::make_unique<FlashDumpPanel>(context);
    search_ = std::make_unique<InstrumentSearch>(context, *connection_);
    programs_ = std::make_unique<ProgramsPanel>(context);
    new ImageDumpPanel(context); // owned by the window
    visitReport_ = std::make_unique<VisitReportPanel>(context, *download_);
    visitReport_->clockDrift = [this] { return registers_->clockDrift(); };
    // Set only once archive_ exists; register 60 reads and writes reach the archive control
    // through this pointer.
    registers_->archive = &archive_->control();
    connection_->showFourChannel = [this](bool on) { editor_->showFourChannelControls(on); };
    archive_->archiveStateChanged = [this] { editor_->showFixedCurrentPanel(); };
    download_->archiveStateChanged = [this] { editor_->showFixedCurrentPanel(); };
    editor_->archiveState = [this] { return uint8_t(archive_->control().ArchiveState); };
    editor_->instrumentNumber = [this] { return objects_.buffer.InstrumentNumber(); };

    // After a transfer, the clock, archive process and factory number are read again; their
    // results are not checked here.
    transfer_->readInstrumentState = [this] {
        registers_->ReadRegister(ClockRegister);
        registers_->ReadRegister(ArchiveProcessRegister);
        registers_->ReadRegister(FactoryNumberRegister);
    };
    // The drift is reported only when this clock read succeeded. A drift kept from an earlier read
    // is never logged as if it were current.
    connection_->afterConnect = [this] {
        if (registers_->ReadRegister(ClockRegister))
            registers_->reportClockDrift();
        registers_->ReadRegister(FactoryNumberRegister);
        registers_->ReadRegister(ArchiveProcessRegister);
        // The result of the configuration read tells the visit report whether an image was read.
        visitReport_->setImageRead(transfer_->readConfiguration());
    };
    monitor_ = std::make_unique<LiveMonitor>(objects_, *registers_, *this, polling_);

    connect(ui->Button_ReadTime, &QPushButton::clicked, this, &TRgForm::Button_ReadTimeClick);
    connect(ui->Button_WriteTime, &QPushButton::clicked, this, &TRgForm::Button_WriteTimeClick);
    connect(ui->Button_SynhroTime, &QPushButton::clicked, this, &TRgForm::Button_SynhroTimeClick);
    connect(ui->BitBtn_Sim, &QPushButton::clicked, this, &TRgForm::BitBtn_SimClick);
}

void TRgForm::bindCompare() {
    const WindowContext context{*this, *ui, objects_, dialogs_, *status_, polling_, chart_};
    compare_ = std::make_unique<ConfigComparePanel>(context, *editor_);
}

void TRgForm::Button_ReadTimeClick() {
    if (lineTaken())
        return;
    registers_->ReadRegister(ClockRegister);
}

void TRgForm::Button_WriteTimeClick() {
    if (lineTaken())
        return;
    registers_->WriteRegister(ClockRegister);
}

void TRgForm::Button_SynhroTimeClick() {
    if (lineTaken())
        return;
    registers_->WriteRegister(ClockSyncRegister);
}

void TRgForm::BitBtn_SimClick() {
    if (lineTaken())
        return;
    monitor_->open();
}

void TRgForm::wireHooks() {
    ComPort& port = objects_.port;
    port.showStatus = [this](const QString& text) { ShowStatus(text); };
    port.messageLog = [this](const QString& text) { MessageLog(text); };
    port.beep = [this] { status_->beep(); };
    // Every frame written starts the link monitor's interval afresh.
    port.afterWrite = [this] {
        status_->onUiThread([this] {
            if (ui->MonitorEnabled->isChecked() && !download_->loading())
                connection_->TimerTestConnect->start();
        });
    };
    objects_.modbus.log = [this](const QString& text) { MessageLog(text); };
    // The port waits through busyWait_, and closeEvent checks that same object before it lets the
    // window go.
    port.setWaitHook(busyWait_);
    objects_.device.imagesChanged = [this] { showUnsavedEdits(); };
}

void TRgForm::unwireHooks() {
    objects_.port.setWaitHook(nullptr);
    objects_.port.showStatus = nullptr;
    objects_.port.messageLog = nullptr;
    objects_.port.beep = nullptr;
    objects_.port.afterWrite = nullptr;
    objects_.modbus.log = nullptr;
    objects_.modbus.serviceLog = false;
    objects_.device.imagesChanged = nullptr;
}

// True while a worker's run holds the line (taken by claimForRun), with the busy text shown on the
// status line. Callers return at once, so no exchange starts alongside the worker.
bool TRgForm::lineTaken() {
    if (!objects_.port.line.runClaimed())
        return false;
    ShowStatus(LineOwner::busyText());
    return true;
}

void TRgForm::ShowStatus(const QString& text) {
    status_->ShowStatus(text);
}

void TRgForm::MessageLog(const QString& text) {
    status_->MessageLog(text);
}

void TRgForm::FormCreate() {
    hotKeys_ = new HotKeys(this, [this](int id) { ApplicationEvents1Message(id); });

    // A session started for a given port (TARS45_PORTS) starts on it.
    QStringList unopened;
    // Ports that could not be opened come back as reasons, which are only logged.
    fillPortSelector(*ui->SetCom, objects_.port, {startupPortDevice()}, &unopened);
    for (const QString& reason : unopened)
        MessageLog(reason);

    setPickersFrom(clock_());
    ui->PswValue->setText(QStringLiteral("0000"));

    // The factory image fills every control; the tabs below are hidden after it, whatever
    // its version would show.
    objects_.device.initialise();
    ui->PageControl_Tars45->setTabVisible(TabRegulator, false);
    ui->PageControl_Tars45->setTabVisible(TabProgram, false);
}

// Example: at 14:37 the begin pickers show today at 14:30, and the end and real-time pickers show
// 14:37. The seconds are set to zero in every picker.
void TRgForm::setPickersFrom(const QDateTime& now) {
    const QDate today = now.date();
    const int hour = now.time().hour();
    const int minute = now.time().minute();
    ui->DatePickerT45b->setDate(today);
    ui->DatePickerT45e->setDate(today);
    ui->TimePickerT45b->setTime(QTime(hour, minute - minute % 10, 0));
    ui->TimePickerT45e->setTime(QTime(hour, minute, 0));
    ui->DatePickerRealT->setDate(today);
    ui->TimePickerRealT->setTime(QTime(hour, minute, 0));
}

// Folders start from the working directory. A remembered archive or program folder replaces its
// default only when not empty, while the export folder is taken as remembered even when empty.
void TRgForm::FormShow() {
    objects_.folders = Folders::fromCurrentDirectory();
    if (!rememberedFolders.archive.isEmpty())
        objects_.folders.archive = rememberedFolders.archive;
    if (!rememberedFolders.program.isEmpty())
        objects_.folders.program = rememberedFolders.program;
    objects_.folders.exports = rememberedFolders.exports;
    ui->ArcEditTars45->setText(objects_.folders.archive);
    ui->ArcTextTars45->setText(objects_.folders.archive);
    ui->Dir_Prog->setText(objects_.folders.program);
}

void TRgForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormShow runs on the first show only, so later shows keep the folders as the user changed
    // them.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TRgForm::showUnsavedEdits() {
    setWindowModified(transfer_->unsavedEdits());
}

bool TRgForm::FormCloseQuery() {
    // Edits the instrument has not got would go with the window. After a close that waited
    // for a write, this asks only when the write did not take them.
    if (transfer_->unsavedEdits() && !dialogs_.question(this, QStringLiteral("Подтвердите"),
                                                        QString::fromUtf8(UnsavedEditsQuestion)))
        return false;
    // Hot keys are released only once the close is certain; a refused close keeps them registered.
    if (hotKeys_)
        hotKeys_->unregisterAll();
    return true;
}

void TRgForm::closeEvent(QCloseEvent* event) {
    // A configuration write cut off would leave the instrument's archive stopped: the write
    // ends at its next block and resumes the archive, and the window closes after that. An
    // exchange waiting on this window's stack is let finish too.
    if (transfer_->writeUnderWay() || busyWait_->active()) {
        closeAfterWrite_ = true;
        closeWait_->start();
        event->ignore();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // closing runs only when the close goes ahead, so what is remembered is taken from the final
    // state.
    if (closing)
        closing();
    event->accept();
}

void TRgForm::CloseWaitTimer() {
    // Runs every 100 ms while a close is pending. Once neither a write nor a waiting exchange is
    // under way, the timer stops and the flag read by transfer_->closing is cleared. close() then
    // enters closeEvent again, which this time reaches FormCloseQuery.
    if (transfer_->writeUnderWay() || busyWait_->active())
        return;
    closeWait_->stop();
    closeAfterWrite_ = false;
    close();
}

void TRgForm::ApplicationEvents1Message(int hotKeyId) {
    // switches_ turns the key into optional effects, given whether the MODBUS panel is shown now.
    // Only the effects it sets are applied, and the service-log flag follows the switches after
    // every key.
    const HotKeyEffect e = switches_.handle(hotKeyId, !ui->PanelMODBUS->isHidden());
    if (e.servicePanels)
        setServicePanels(*e.servicePanels);
    if (e.modbusPanel)
        ui->PanelMODBUS->setVisible(*e.modbusPanel);
    if (e.calibrationItems) {
        for (QAction* item : {ui->LoadTune1, ui->SaveTuneAs1, ui->SaveAsTxt})
            item->setVisible(*e.calibrationItems);
        // The service items need their menu on the bar to be reachable at all.
        ui->MenuFile->menuAction()->setVisible(*e.calibrationItems);
    }
    if (e.toggleTestButtons) {
        toggleVisible(ui->TstCom);
        toggleVisible(ui->Packet);
    }
    if (e.toggleRepair)
        toggleVisible(ui->Repair);
    if (e.zoomToMarkers && zoomToMarkers)
        zoomToMarkers();
    objects_.modbus.serviceLog = switches_.serviceLog();
}

// Also shows or hides the program tab that FormCreate hid, and tells the chart window when that
// hook is set.
void TRgForm::setServicePanels(bool visible) {
    ui->Service->setVisible(visible);
    ui->Panel_ReadMem->setVisible(visible);
    ui->PanelEEtoMemo->setVisible(visible);
    if (servicePanelsShown)
        servicePanelsShown(visible);
    ui->PageControl_Tars45->setTabVisible(TabProgram, visible);
}

void TRgForm::ClearMemoClick() {
    status_->ClearMemo();
}

void TRgForm::DemoExitClick() {
    close();
}

void TRgForm::About1Click() {
    if (showAbout)
        showAbout();
}

void TRgForm::Help1Click() {
    // A missing help file or viewer is not reported.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QApplication::applicationDirPath() +
                                                  QLatin1Char('/') + QLatin1String(HelpFile)));
}

// Flips the monitoring check box and labels the menu item with the action that a further click
// would take.
void TRgForm::MenuSetMonitoringClick() {
    const bool on = !ui->MonitorEnabled->isChecked();
    ui->MonitorEnabled->setChecked(on);
    ui->MenuSetMonitoring->setText(on ? QStringLiteral("Стоп Мониторинга")
                                      : QStringLiteral("Старт Мониторинга"));
}

// Runs a Modbus test with the function chosen in ComModBus on the register of the chosen Registr
// item. An empty result line is not logged.
void TRgForm::BitBtn4Click() {
    if (lineTaken())
        return;
    const QString line =
        ModbusTestPanel::runTest(objects_.modbus, ui->ComModBus->currentIndex(),
                                 ModbusTestPanel::registerOfItem(ui->Registr->currentIndex()));
    if (!line.isEmpty())
        MessageLog(line);
}

void TRgForm::ReadRClick() {
    if (lineTaken())
        return;
    // SelectedRegister makes RegisterCommands take the register from Registr instead of a fixed
    // number.
    registers_->ReadRegister(RegisterCommands::SelectedRegister);
}

void TRgForm::WriteRClick() {
    if (lineTaken())
        return;
    registers_->WriteRegister(RegisterCommands::SelectedRegister);
}
