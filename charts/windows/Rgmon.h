// The chart window over the sample buffer: the archive as one line over a time axis, zoom
// and scroll of both axes, the two measuring markers with their readouts, the record and
// parameter marks, reading a stored archive file and the text export. The view state and its
// navigation live in ChartView and the texts in ChartFeed; this window binds them to its
// controls and forwards its events to them. While a worker holds the buffer (a download, a
// flash dump) the window reads nothing from it: the chart is blank, its controls and commands
// are disabled, and it is rebuilt when the buffer is released.
#pragma once

#include "ArchiveSetpoints.h"
#include "ChartData.h"
#include "ChartFeed.h"
#include "ChartRenderer.h"
#include "ChartSetpoints.h"
#include "ChartView.h"
#include "MarkerStats.h"

#include <QFont>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class Dialogs;
class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QTimer;
class QShortcut;
class SampleBuffer;
class SampleBufferOwner;
struct Folders;
class ChartWidget;
class QDialog;
class TGraf;
class TRgList;

namespace Ui {
class TRgWin;
}

class QToolButton;

class TRgWin : public QMainWindow {
    Q_OBJECT
public:
    TRgWin(SampleBufferOwner& bufferOwner, Folders& folders, Dialogs& dialogs,
           QWidget* parent = nullptr);
    ~TRgWin() override;

    // --- Operations

    // Shows the window over the loaded archive, rebuilt from the buffer; an empty buffer is
    // reported to the main window's log.
    void ShowArchive();
    void ResetAndPlot();
    void InitView();
    void SetView(float a, float b);
    void DefaultMarkers();
    void DrawMarkers();
    void ShowRangeX(int n);
    // Stretches the span between the two markers over the chart; also hot key Ctrl+Space.
    void ZoomToMarkers();
    void ZoomStepX(bool out);
    void ApplyZoomY(ZoomY kind);
    // Reads a stored archive file into the buffer and shows it; false when it cannot be read
    // or the buffer is held by a worker.
    bool OpenArchiveFile(const QString& path);
    // The setpoints of the configuration file at `path` for the archive shown, whatever file it
    // was read from. A file that is no configuration (not a regular file of 1024 bytes) is
    // reported in a message box and changes nothing; false then.
    bool UseSetpointsConfig(const QString& path);
    // "…" beside "Уставки": asks for the configuration file.
    void PickSetpointsConfigClick();

    // --- Printing and exports (ChartWindowExports.cpp)

    // The current view on one page of the default printer; without a printer into a PDF file
    // whose name is asked for. False when nothing was printed.
    bool PrintChart();
    void SavePictureClick();
    void SaveCsvClick();
    void PrintFontClick();
    QFont FontDialog; // the print font
    // The font dialog; replaced by tests. Nothing when cancelled.
    std::function<std::optional<QFont>(QWidget*, const QFont&)> chooseFont;

    // A worker holds the buffer: the window reads nothing from it until it is released.
    bool bufferHeld() const { return bufferHeld_; }

    void setServicePanelVisible(bool visible);
    bool servicePanelVisible() const;
    // The four panels of the window's status bar (archive report, errors, file name...).
    void setStatusPanel(int index, const QString& text);
    QString statusPanel(int index) const;
    // The outcome of one of the window's commands (a file saved, printed or read, or why not):
    // on the window's own status line, and in the main window's log, which the chart hides.
    void report(const QString& text);
    QString reportLine() const;

    // The main window's clock label, written with this window's every second.
    void setMainRealTime(QLabel* label) { mainRealTime_ = label; }
    // A line for the main window's message log.
    std::function<void(const QString&)> mainLog;
    // The window this one opens centred on.
    QWidget* mainWindow = nullptr;
    // Room for the block list, which opens beside this window; the usable part of this
    // window's screen when unset or empty.
    std::function<QRect()> listArea;
    // The windows this one works with: the block list that follows M1, the print settings
    // and the about box of its menu. Set where the windows are made.
    void setBlockList(TRgList* list);
    void setPrintSettings(TGraf* settings);
    void setAboutBox(QDialog* about);

    ChartView& view() { return view_; }
    ChartFeed& feed() { return feed_; }
    const ChartData& chartData() const { return data_; }
    ChartWidget* chart() const;
    QTimer* Timer1 = nullptr;

    // --- Handlers

    void BitBtn6Click();
    void MinSXClick();
    void MaxSXClick();
    void BitBtnHZoomPClick();
    void BitBtnHZoomMClick();
    void MaxSYClick();
    void BitBtnVZoomMClick();
    void BitBtnVZoomPClick();
    void MinSYClick();
    void BlockBndPClick();
    void BlockBndTClick();
    void BlockSekClick();
    void BitBtn5Click();
    void Read_Arch_BitBtn12Click();
    void Save_Text_BitBtn13Click();
    void BitBtn1Click();
    void MrkCheckClick();
    void BitBtnSinClick();
    void ScrollBarXScroll(int position);
    void ScrollBarYScroll(int position);
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The view, the scroll bars, the labels and the chart's scene brought up to date.
    void refresh();
    void syncScrollBars();
    void readoutsToLabels();
    // The block list marks the line holding the sample under M1, while it lists M1's block.
    void markListedSample();
    // Readouts, axis title, block counters and listing emptied: the buffer holds no samples.
    void forgetShownArchive();
    void chartMouseMoved(float x, float y, Qt::MouseButtons buttons,
                         Qt::KeyboardModifiers modifiers);
    void chartMouseReleased();
    void chartWheel(int delta, Qt::KeyboardModifiers modifiers);
    void scrollBarXResized();
    void addExportActions();
    // The folder of a file the user chose to save into: the next save dialog opens there.
    void rememberExportFolder(const QString& path);
    // The status line alone, for an outcome the log receives line by line.
    void showReport(const QString& text);
    void bufferClaimed();
    void bufferReleased(bool changed);
    // The "Между маркерами" group: made once, its texts from the summary at every marker move.
    void buildBetweenMarkers();
    void statsToLabels();
    // The setpoint lines of the configuration file at `configPath` (none when empty or absent).
    void loadSetpoints(const QString& configPath);
    // Takes these lines, "Уставки" on when there are any.
    void setSetpointLines(std::vector<SetpointLine> lines);
    // The setpoints drawn on the blocks between the markers: what the time above is asked of.
    std::vector<StatsLevel> statsLevels() const;
    // ResetAndPlot for an archive just loaded: pinned markers start from their defaults.
    void resetForArchive();
    // The controls and commands that read the buffer, enabled or not.
    void setBufferControlsEnabled(bool enabled);

    std::unique_ptr<Ui::TRgWin> ui;
    QLabel* panels_[4] = {};
    QLabel* reportLine_ = nullptr;
    SampleBufferOwner& bufferOwner_;
    SampleBuffer& buffer_;
    Folders& folders_;
    Dialogs& dialogs_; // archive files to read and texts to save
    ChartView view_;
    ChartFeed feed_;
    ChartData data_;
    std::unique_ptr<SampleBuffer> servicePattern_; // the "SIN" test pattern
    QLabel* mainRealTime_ = nullptr;
    QPointer<TRgList> blockList_;
    QPointer<TGraf> printSettings_;
    QPointer<QDialog> aboutBox_;
    int lastReadout_[2] = {-1, -1};    // marker indexes whose readouts are shown
    bool syncing_ = false;             // scroll bars being set from the view
    bool bufferHeld_ = false;          // a worker fills the buffer
    bool controlsWereEnabled_ = false; // Graf_Ctrl before the hold
    QShortcut* resetKey_ = nullptr;
    QCheckBox* pinMarkers_ = nullptr; // "Закрепить маркеры"
    MarkerSummary summary_;           // rebuilt with the plot
    // The setpoints of the configuration beside the archive file read, none without one.
    QCheckBox* showSetpoints_ = nullptr; // "Уставки"
    QToolButton* pickSetpointsConfig_ = nullptr;
    std::vector<SetpointLine> setpointLines_;
    std::vector<ChartSetpoint> setpoints_; // as drawn, rebuilt with the plot
    std::vector<SetpointSpan> setpointSpans_;
    std::vector<ArchiveDamage> damage_; // skipped by the read of the file shown
    std::vector<int> clockBackMarks_;   // of the archive's check
    std::vector<BlockScale> scales_;    // of every block, rebuilt with the plot
    std::vector<ChartBlockTint> tints_; // against the block listed when they were made
    int tintsAxis_ = -2;
    struct StatsLabels {
        QGroupBox* group = nullptr;
        QLabel *minValue = nullptr, *minUnit = nullptr, *minDate = nullptr, *minTime = nullptr;
        QLabel *maxValue = nullptr, *maxUnit = nullptr, *maxDate = nullptr, *maxTime = nullptr;
        QLabel *mean = nullptr, *meanUnit = nullptr, *samples = nullptr;
        QHBoxLayout* aboveRow = nullptr;
        std::vector<QLabel*> aboveCaptions, above;
    } stats_;
};
