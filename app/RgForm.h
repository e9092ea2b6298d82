// The main window: the seven tabs, the command buttons, the message log and status bar,
// the timers and the hot keys of the service functions.
#pragma once

#include "Folders.h"
#include "PanelHost.h"
#include "ServiceMode.h"

#include <QDateTime>
#include <QMainWindow>

#include <functional>
#include <memory>

struct AppObjects;
class Dialogs;
class ArchiveDownloadPanel;
class FlashDumpPanel;
class ArchivePanel;
class BusyWait;
class ConfigComparePanel;
class ConnectionPanel;
class InstrumentSearch;
class LiveMonitor;
class HotKeys;
class ParamEditor;
class PasswordPanel;
class ProgramsPanel;
class TransferCommands;
class VisitReportPanel;
class QTimer;
class RegisterCommands;
class FittingScrollArea;
class ScreenFit;
class StatusLog;
namespace Ui {
class TRgForm;
}

class TRgForm : public QMainWindow, public PanelHost {
    Q_OBJECT
public:
    // Source of the PC's date and time for the pickers; the system clock when empty.
    using Clock = std::function<QDateTime()>;

    TRgForm(AppObjects& objects, Dialogs& dialogs, Clock clock = {}, QWidget* parent = nullptr);
    ~TRgForm() override;

    // PanelHost
    QWidget* window() override { return this; }
    QDateTime now() const override { return clock_(); }
    bool lineTaken() override;

    // Status line (panel 3) plus a log line, and a log line alone; callable from any thread.
    void ShowStatus(const QString& text);
    void MessageLog(const QString& text);
    StatusLog& status() { return *status_; }
    BusyWait& busyWait() { return *busyWait_; }
    RegisterCommands& registers() { return *registers_; }
    ParamEditor& editor() { return *editor_; }
    ConnectionPanel& connection() { return *connection_; }
    InstrumentSearch& search() { return *search_; }
    ArchivePanel& archive() { return *archive_; }
    TransferCommands& transfer() { return *transfer_; }
    PasswordPanel& password() { return *password_; }
    ArchiveDownloadPanel& download() { return *download_; }
    ProgramsPanel& programs() { return *programs_; }
    FlashDumpPanel& flashDump() { return *flashDump_; }
    const ServiceSwitches& serviceSwitches() const { return switches_; }
    ScreenFit& screenFit() { return *screenFit_; }
    LiveMonitor& monitor() { return *monitor_; }
    VisitReportPanel& visitReport() { return *visitReport_; }
    ConfigComparePanel& compare() { return *compare_; }
    // The chart window as the panels see it; filled where the windows are made.
    ChartHooks& chartHooks() { return chart_; }

    // What the window asks of the other windows; set where the windows are made.
    std::function<void()> zoomToMarkers;          // the chart window's "Выделить"
    std::function<void(bool)> servicePanelsShown; // the chart window's service panel
    std::function<void()> showAbout;              // the "О программе" box
    // The window closes for good: what is remembered between runs is taken now.
    std::function<void()> closing;
    // Folders remembered from an earlier run, taken when the window is first shown; an empty
    // one starts from the working directory.
    Folders rememberedFolders;

    // Handlers of the window's events and controls.
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void ApplicationEvents1Message(int hotKeyId);
    void ClearMemoClick();
    void DemoExitClick();
    void About1Click();
    void Help1Click();
    void MenuSetMonitoringClick();
    void BitBtn4Click();
    void ReadRClick();
    void WriteRClick();
    void Button_ReadTimeClick();
    void Button_WriteTimeClick();
    void Button_SynhroTimeClick();
    void BitBtn_SimClick();
    // CloseWait: a close put off until the exchange or the write under way has ended.
    void CloseWaitTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectControls();
    void wireHooks();
    void unwireHooks();
    void setPickersFrom(const QDateTime& now);
    void setServicePanels(bool visible);
    // The title's "*" while the edited image differs from the instrument's.
    void showUnsavedEdits();

    std::unique_ptr<Ui::TRgForm> ui;
    FittingScrollArea* tabScroll_ = nullptr;
    ScreenFit* screenFit_ = nullptr;
    AppObjects& objects_;
    Dialogs& dialogs_;
    Clock clock_;
    StatusLog* status_ = nullptr;
    BusyWait* busyWait_ = nullptr; // keeps the window alive while an exchange waits
    QTimer* closeWait_ = nullptr;
    bool closeAfterWrite_ = false; // a close waits for the write's end
    HotKeys* hotKeys_ = nullptr;
    std::unique_ptr<RegisterCommands> registers_;
    ServiceSwitches switches_;
    LinePolling polling_;
    ChartHooks chart_;
    bool shown_ = false;
    std::unique_ptr<ParamEditor> editor_; // settings tabs bound to the edited image
    // Instrument commands, each bound to its controls.
    std::unique_ptr<ConnectionPanel> connection_;
    std::unique_ptr<ArchivePanel> archive_;
    std::unique_ptr<TransferCommands> transfer_;
    PasswordPanel* password_ = nullptr;
    std::unique_ptr<ArchiveDownloadPanel> download_;
    std::unique_ptr<ProgramsPanel> programs_;
    std::unique_ptr<FlashDumpPanel> flashDump_;
    std::unique_ptr<InstrumentSearch> search_; // "Поиск прибора" and "Сброс"
    std::unique_ptr<LiveMonitor> monitor_;     // Timer_ReadMg and the window Sim

    std::unique_ptr<VisitReportPanel> visitReport_;
    void bindInstrumentCommands();
    // "Сравнить…" and its differences window.
    std::unique_ptr<ConfigComparePanel> compare_;
    void bindCompare();
};
