#include "Rgmon.h"

#include "ChartSetpoints.h"
#include "ChartWidget.h"
#include "Dialogs.h"
#include "Folders.h"
#include "Rgarc.h"
#include "Rglst.h"
#include "Rgport.h"
#include "Rgprn.h"
#include "SampleBufferOwner.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

#include "ui_Rgmon.h"

namespace {

const QString BinaryFilter = QStringLiteral("Binary files (*.bin *.BIN)");
const QString TextFilter = QStringLiteral("Text files (*.txt)");

} // namespace

TRgWin::TRgWin(SampleBufferOwner& bufferOwner, Folders& folders, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TRgWin>()), bufferOwner_(bufferOwner),
      buffer_(bufferOwner.buffer()), folders_(folders), dialogs_(dialogs),
      feed_(bufferOwner.buffer()) {
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    // The readouts keep one row down to the window's smallest width: their frames leave only a
    // little room around the boxes, which hold the texts.
    for (QGroupBox* group :
         {ui->GroupM1, ui->GroupM2, ui->GroupDiff, ui->GroupRate, ui->GroupInterval})
        group->layout()->setContentsMargins(3, 2, 3, 2);
    // Each panel has room for the longest text it shows; the file name takes the rest.
    const QStringList longest[4] = {
        {},
        {QStringLiteral("Error=000000")},
        {ReadStartText(), ReadFinishedText(), ArchiveLoadedText(0), OpenFileErrorText(),
         DownloadOutcomeText(DownloadOutcome::TimeAbsent),
         DownloadOutcomeText(DownloadOutcome::Stopped)},
        {},
    };
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("ChartPanel%1").arg(i));
        int width = i == 3 ? 200 : 100;
        for (const QString& text : longest[i])
            width = std::max(width, panels_[i]->fontMetrics().horizontalAdvance(text) + 12);
        panels_[i]->setMinimumWidth(width);
        statusBar()->addWidget(panels_[i], i == 3 ? 1 : 0);
    }
    // Command outcomes name whole paths: the line takes the room the panels leave and cuts its
    // text there rather than widen the window; the tooltip holds the whole text.
    reportLine_ = new QLabel(this);
    reportLine_->setObjectName(QStringLiteral("ChartStatus"));
    reportLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(reportLine_, 2);

    // The view asks the buffer through the feed, and tells the window what to show.
    view_.hooks.viewSet = [this](int a, int b) {
        feed_.ViewTimes(a, b);
        ui->StartTime->setText(feed_.startTime);
        ui->StartDate->setText(feed_.startDate);
        ui->StopTime->setText(feed_.stopTime);
        ui->StopDate->setText(feed_.stopDate);
    };
    view_.hooks.drawMarkers = [this] { DrawMarkers(); };
    view_.hooks.locateBlock = [this](int index, int marker, int mode) {
        return feed_.LocateBlock(index, marker, mode);
    };
    // A marker drag ends with the listing of the block under M1 refilled.
    view_.hooks.listBlock = [this] {
        if (blockList_)
            blockList_->refill();
    };
    view_.hooks.differences = [this] { readoutsToLabels(); };
    feed_.axisChanged = [this] { view_.SetAxisRange(feed_.axisLow, feed_.axisHigh); };
    feed_.blockShown = [this] {
        ui->List->setText(QString::number(feed_.listBlock));
        ui->NUnits->setText(QString::number(feed_.nUnits));
        if (blockList_)
            blockList_->refill();
        markListedSample();
    };

    const auto on = [this](QAbstractButton* button, void (TRgWin::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, handler);
    };
    on(ui->BitBtn6, &TRgWin::BitBtn6Click);
    on(ui->MinSX, &TRgWin::MinSXClick);
    on(ui->MaxSX, &TRgWin::MaxSXClick);
    on(ui->BitBtnHZoomP, &TRgWin::BitBtnHZoomPClick);
    on(ui->BitBtnHZoomM, &TRgWin::BitBtnHZoomMClick);
    on(ui->MaxSY, &TRgWin::MaxSYClick);
    on(ui->BitBtnVZoomM, &TRgWin::BitBtnVZoomMClick);
    on(ui->BitBtnVZoomP, &TRgWin::BitBtnVZoomPClick);
    on(ui->MinSY, &TRgWin::MinSYClick);
    on(ui->BlockBndP, &TRgWin::BlockBndPClick);
    on(ui->BlockBndT, &TRgWin::BlockBndTClick);
    on(ui->BlockSek, &TRgWin::BlockSekClick);
    on(ui->BitBtn5, &TRgWin::BitBtn5Click);
    on(ui->Read_Arch_BitBtn12, &TRgWin::Read_Arch_BitBtn12Click);
    on(ui->Save_Text_BitBtn13, &TRgWin::Save_Text_BitBtn13Click);
    on(ui->BitBtn1, &TRgWin::BitBtn1Click);
    on(ui->MrkCheck, &TRgWin::MrkCheckClick);
    on(ui->BitBtnSin, &TRgWin::BitBtnSinClick);
    connect(ui->Graf_Print_BitBtn3, &QAbstractButton::clicked, this, [this] { PrintChart(); });
    connect(ui->ActionPrint, &QAction::triggered, this, [this] { PrintChart(); });
    connect(ui->ActionPrintFont, &QAction::triggered, this, &TRgWin::PrintFontClick);
    addExportActions();
    connect(ui->ActionReadArchive, &QAction::triggered, this, &TRgWin::Read_Arch_BitBtn12Click);
    connect(ui->ActionSaveText, &QAction::triggered, this, &TRgWin::Save_Text_BitBtn13Click);
    connect(ui->ActionExit, &QAction::triggered, this, &TRgWin::BitBtn1Click);
    connect(ui->ActionAbout, &QAction::triggered, this, [this] {
        if (!aboutBox_)
            return;
        if (aboutBox_->isHidden())
            placement::placeCentredOn(aboutBox_, this);
        aboutBox_->exec();
    });
    connect(ui->ActionPrintSetup, &QAction::triggered, this, [this] {
        if (!printSettings_)
            return;
        if (!printSettings_->isVisible())
            PlaceCentred(printSettings_, mainWindow);
        printSettings_->show();
    });
    ui->MenuSettings->menuAction()->setVisible(false);

    buildBetweenMarkers();

    // Off by default: the markers go back to their default places at every change of span.
    pinMarkers_ = new QCheckBox(QStringLiteral("Закрепить маркеры"), ui->Graf_Ctrl);
    pinMarkers_->setObjectName(QStringLiteral("PinMarkers"));
    pinMarkers_->setToolTip(
        QStringLiteral("Маркеры остаются на своих точках при прокрутке и масштабировании"));
    ui->ControlRow->insertWidget(ui->ControlRow->indexOf(ui->BlockSek) + 1, pinMarkers_);
    connect(pinMarkers_, &QCheckBox::toggled, this, [this](bool on) {
        view_.PinMarkers = on;
        if (!bufferHeld_)
            refresh();
    });
    // Enabled while the archive shown has a configuration to take the setpoints from.
    showSetpoints_ = new QCheckBox(QStringLiteral("Уставки"), ui->Graf_Ctrl);
    showSetpoints_->setObjectName(QStringLiteral("ShowSetpoints"));
    showSetpoints_->setToolTip(
        QStringLiteral("Уставки конфигурации, сохранённой рядом с файлом архива"));
    showSetpoints_->setEnabled(false);
    ui->ControlRow->insertWidget(ui->ControlRow->indexOf(pinMarkers_) + 1, showSetpoints_);
    connect(showSetpoints_, &QCheckBox::toggled, this, [this] {
        if (bufferHeld_)
            return;
        statsToLabels();
        refresh();
    });

    connect(ui->ScrollBarX, &QScrollBar::valueChanged, this, &TRgWin::ScrollBarXScroll);
    connect(ui->ScrollBarY, &QScrollBar::valueChanged, this, &TRgWin::ScrollBarYScroll);
    ui->ScrollBarX->installEventFilter(this);
    connect(ui->Chart, &ChartWidget::chartMouseMoved, this, &TRgWin::chartMouseMoved);
    connect(ui->Chart, &ChartWidget::chartMouseReleased, this, [this] { chartMouseReleased(); });
    connect(ui->Chart, &ChartWidget::chartWheel, this, &TRgWin::chartWheel);

    // The window previews its keys: Space resets the view wherever the focus is.
    resetKey_ = new QShortcut(QKeySequence(Qt::Key_Space), this);
    resetKey_->setContext(Qt::WindowShortcut);
    connect(resetKey_, &QShortcut::activated, this, &TRgWin::ResetAndPlot);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TRgWin::Timer1Timer);
    Timer1->start();
    Timer1Timer();

    // A release from a worker's thread comes queued to this one.
    connect(&bufferOwner_, &SampleBufferOwner::bufferClaimed, this, &TRgWin::bufferClaimed);
    connect(&bufferOwner_, &SampleBufferOwner::bufferReleased, this, &TRgWin::bufferReleased);
    if (bufferOwner_.claimed()) {
        bufferClaimed();
        return;
    }
    data_.reset(buffer_);
    ui->Chart->setData(&data_);
    InitView();
}

TRgWin::~TRgWin() = default;

ChartWidget* TRgWin::chart() const {
    return ui->Chart;
}

// ---------------------------------------------------------------------------------------------
void TRgWin::setBlockList(TRgList* list) {
    blockList_ = list;
}

void TRgWin::setPrintSettings(TGraf* settings) {
    printSettings_ = settings;
}

void TRgWin::setAboutBox(QDialog* about) {
    aboutBox_ = about;
}

// Operations

void TRgWin::ShowArchive() {
    if (bufferHeld_) {
        // Rebuilt and enabled when the buffer is released.
        controlsWereEnabled_ = true;
        if (!isVisible())
            PlaceCentred(this, mainWindow);
        show();
        raise();
        return;
    }
    ui->Graf_Ctrl->setEnabled(true);
    if (!isVisible())
        PlaceCentred(this, mainWindow);
    show();
    raise();
    resetForArchive();
    // Shown after the reset, so that the list formats only the block the reset settled on.
    if (blockList_) {
        // Beside the chart, which it is read along with, rather than over it.
        if (!blockList_->isVisible())
            placement::placeBeside(blockList_, this, listArea ? listArea() : QRect(), ui->Chart);
        blockList_->show();
    }
    ui->Chart->setFocus();
    if (!buffer_.HasData() && mainLog)
        mainLog(QStringLiteral("Архив пуст!!"));
}

void TRgWin::loadSetpoints(const QString& configPath) {
    setpointLines_.clear();
    if (!configPath.isEmpty() && QFileInfo::exists(configPath)) {
        const ConfigFileResult config = ReadConfigFile(configPath);
        if (config.image)
            setpointLines_ = SetpointLines(*config.image);
        else if (mainLog)
            mainLog(config.error);
    }
    // On by default whenever there are setpoints to draw.
    const QSignalBlocker quiet(showSetpoints_);
    showSetpoints_->setEnabled(!setpointLines_.empty());
    showSetpoints_->setChecked(!setpointLines_.empty());
}

std::vector<StatsLevel> TRgWin::statsLevels() const {
    // The setpoints drawn on blocks between the markers, in their order, each once.
    std::vector<StatsLevel> levels;
    if (!showSetpoints_->isChecked())
        return levels;
    const int lo = std::min(view_.Marker1, view_.Marker2);
    const int hi = std::max(view_.Marker1, view_.Marker2);
    std::vector<bool> drawn(setpointLines_.size(), false);
    for (const SetpointSpan& span : setpointSpans_)
        if (span.first <= hi && span.first + span.count > lo)
            drawn[static_cast<size_t>(span.line)] = true;
    for (size_t i = 0; i < setpointLines_.size(); ++i)
        if (drawn[i])
            levels.push_back({setpointLines_[i].name, setpointLines_[i].value});
    return levels;
}

void TRgWin::resetForArchive() {
    // Pinned samples belong to the archive shown before: another one gets the default markers.
    // The check reads the whole chain: once per archive, not at every reset of the view.
    const std::vector<ArchiveFinding> findings =
        buffer_.HasData() ? CheckArchive(buffer_, damage_) : std::vector<ArchiveFinding>{};
    clockBackMarks_ = ClockBackMarks(findings);
    if (blockList_)
        blockList_->setFindings(FindingTexts(findings));
    const bool pinned = view_.PinMarkers;
    view_.PinMarkers = false;
    ResetAndPlot();
    view_.PinMarkers = pinned;
    refresh();
}

void TRgWin::InitView() {
    if (bufferHeld_)
        return;
    feed_.PresetTimes(QDateTime::currentDateTime());
    const int total = buffer_.HasData() ? buffer_.TotalSamples() : 0;
    view_.InitView(total, ui->ScrollBarX->width());
    // The margin a size change gives, so that a reset and the command line draw alike.
    view_.LeftMargin = ChartView::LeftMarginFor(ui->Chart->width());
    // The chain's blocks, as the block walk and the command line count them.
    ui->Lists->setText(QString::number(buffer_.ChainBlocks()));
    ui->NUnitsAll->setText(QString::number(view_.SampleCount));
    refresh();
}

void TRgWin::ResetAndPlot() {
    if (bufferHeld_)
        return;
    InitView();
    // Every sample of the chain, with its marks: the plot is rebuilt only here.
    buffer_.Rewind(SampleBuffer::RewindWalk);
    ChartPlot plot = PlotAll(buffer_);
    summary_.reset(buffer_, plot);
    data_.reset(buffer_, std::move(plot));
    setpoints_ = ChartSetpointsOf(buffer_, setpointLines_);
    setpointSpans_ = SetpointSpans(buffer_, setpointLines_);
    scales_ = BlockScalesOf(buffer_);
    tintsAxis_ = -2; // recomputed at the next refresh
    buffer_.Rewind(SampleBuffer::RewindWalk);
    ui->Chart->setData(&data_);
    view_.ViewFromScrollFraction();
    lastReadout_[0] = lastReadout_[1] = -1;
    DrawMarkers();
    // The new buffer may hold another block under M1 with the same number as before.
    feed_.ForgetShownBlock();
    if (buffer_.HasData() && data_.sampleCount() > 0)
        feed_.LocateBlock(static_cast<int>(view_.ViewStart), view_.Marker1, 0);
    else
        forgetShownArchive();
    view_.LastScrollBarWidth = std::max(ui->ScrollBarX->width(), 1);
    refresh();
}

void TRgWin::forgetShownArchive() {
    // Nothing of an archive read before may stand beside an empty plot.
    feed_.marker.fill(MarkerTexts{QString(), QString(), QString(), QStringLiteral(" ")});
    feed_.interval.clear();
    feed_.difference.clear();
    feed_.rate.clear();
    feed_.unitD = feed_.unitS = QStringLiteral(" ");
    feed_.axisTitle = QStringLiteral("    ");
    feed_.listBlock = feed_.nUnits = 0;
    view_.SetAxisRange(0.0f, 100.0f);
    readoutsToLabels();
    ui->List->setText(QStringLiteral("0"));
    ui->NUnits->setText(QStringLiteral("0"));
    if (blockList_) {
        blockList_->clear();
        blockList_->markLine(-1);
    }
}

void TRgWin::SetView(float a, float b) {
    if (bufferHeld_)
        return;
    view_.SetView(a, b);
    refresh();
}

void TRgWin::DefaultMarkers() {
    view_.DefaultMarkers();
}

void TRgWin::DrawMarkers() {
    if (bufferHeld_)
        return;
    if (buffer_.HasData()) {
        if (view_.Marker1 != lastReadout_[0]) {
            feed_.MarkerReadout(view_.Marker1, 1);
            lastReadout_[0] = view_.Marker1;
        }
        if (view_.Marker2 != lastReadout_[1]) {
            feed_.MarkerReadout(view_.Marker2, 2);
            lastReadout_[1] = view_.Marker2;
        }
    }
    readoutsToLabels();
    markListedSample();
}

void TRgWin::markListedSample() {
    if (!blockList_)
        return;
    // The listing opens with the block's line, then ten samples a line.
    constexpr int HeadLines = 1;
    constexpr int SamplesPerLine = 10;
    const int first = feed_.listedFirst();
    const int m1 = view_.Marker1;
    const bool listed = first >= 0 && m1 >= first && m1 < first + feed_.nUnits;
    blockList_->markLine(listed ? HeadLines + (m1 - first) / SamplesPerLine : -1);
}

void TRgWin::readoutsToLabels() {
    ui->Mrk1dat->setText(feed_.marker[0].time);
    ui->Mrk1tim->setText(feed_.marker[0].date);
    ui->Mrk1vol->setText(feed_.marker[0].value);
    ui->UnitM1->setText(feed_.marker[0].unit);
    ui->Mrk2dat->setText(feed_.marker[1].time);
    ui->Mrk2tim->setText(feed_.marker[1].date);
    ui->Mrk2vol->setText(feed_.marker[1].value);
    ui->UnitM2->setText(feed_.marker[1].unit);
    ui->m_Sub->setText(feed_.interval);
    ui->v_Sub->setText(feed_.difference);
    ui->m_Spd->setText(feed_.rate);
    ui->UnitD->setText(feed_.unitD);
    ui->UnitS->setText(feed_.unitS);
    statsToLabels();
}

void TRgWin::buildBetweenMarkers() {
    // Under the readouts, in their style. Unchecked, the group folds to its title and the plot
    // takes the room back.
    auto* group = new QGroupBox(QStringLiteral("Между маркерами"), ui->Graf_Ctrl);
    group->setObjectName(QStringLiteral("BetweenMarkers"));
    group->setCheckable(true);
    group->setChecked(true);
    group->setToolTip(QStringLiteral("Статистика точек между маркерами M1 и M2"));
    // The readouts above set the window's smallest width; this row is cut rather than widen it.
    group->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(group);
    outer->setContentsMargins(3, 0, 3, 2);
    auto* body = new QWidget(group);
    body->setObjectName(QStringLiteral("BetweenMarkersBody"));
    outer->addWidget(body);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    connect(group, &QGroupBox::toggled, body, &QWidget::setVisible);

    const auto caption = [&](const QString& text) {
        auto* label = new QLabel(text, body);
        row->addWidget(label);
        return label;
    };
    const auto box = [&](const char* name, int width, bool sunken = true) {
        auto* label = new QLabel(body);
        label->setObjectName(QString::fromLatin1(name));
        label->setMinimumWidth(width);
        if (sunken)
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        row->addWidget(label);
        return label;
    };
    caption(QStringLiteral("Мин"));
    stats_.minValue = box("StatsMinValue", 60);
    stats_.minUnit = box("StatsMinUnit", 30, false);
    stats_.minDate = box("StatsMinDate", 90);
    stats_.minTime = box("StatsMinTime", 70);
    row->addSpacing(8);
    caption(QStringLiteral("Макс"));
    stats_.maxValue = box("StatsMaxValue", 60);
    stats_.maxUnit = box("StatsMaxUnit", 30, false);
    stats_.maxDate = box("StatsMaxDate", 90);
    stats_.maxTime = box("StatsMaxTime", 70);
    row->addSpacing(8);
    caption(QStringLiteral("Среднее"));
    stats_.mean = box("StatsMean", 60);
    stats_.meanUnit = box("StatsMeanUnit", 30, false);
    row->addSpacing(8);
    caption(QStringLiteral("Точек"));
    stats_.samples = box("StatsSamples", 60);
    // The time above each setpoint drawn: a caption and a box per setpoint, made as they come.
    stats_.aboveRow = new QHBoxLayout();
    stats_.aboveRow->setSpacing(4);
    row->addLayout(stats_.aboveRow);
    row->addStretch(1);
    stats_.group = group;
    ui->GrafCtrlLayout->insertWidget(ui->GrafCtrlLayout->indexOf(ui->ReadoutRow) + 1, group);
}

void TRgWin::statsToLabels() {
    if (!stats_.group || bufferHeld_)
        return;
    const bool any = data_.sampleCount() > 0;
    const std::vector<StatsLevel> levels = any ? statsLevels() : std::vector<StatsLevel>{};
    const MarkerStats s =
        any ? summary_.stats(view_.Marker1, view_.Marker2, levels) : MarkerStats{};
    MarkerStatsTexts t = markerStatsTexts(s);
    if (!any) {
        // Nothing loaded: blanks, as the marker readouts.
        t = markerStatsTexts(MarkerStats{});
        t.samples.clear();
    }
    stats_.minValue->setText(t.minValue);
    stats_.minUnit->setText(t.minUnit);
    stats_.minDate->setText(t.minDate);
    stats_.minTime->setText(t.minTime);
    stats_.maxValue->setText(t.maxValue);
    stats_.maxUnit->setText(t.maxUnit);
    stats_.maxDate->setText(t.maxDate);
    stats_.maxTime->setText(t.maxTime);
    stats_.mean->setText(t.mean);
    stats_.meanUnit->setText(t.meanUnit);
    stats_.samples->setText(t.samples);
    // One caption and box per level, rebuilt only when the levels change.
    QWidget* body = stats_.samples->parentWidget();
    if (stats_.above.size() != levels.size()) {
        for (QLabel* label : stats_.aboveCaptions)
            delete label;
        for (QLabel* label : stats_.above)
            delete label;
        stats_.aboveCaptions.clear();
        stats_.above.clear();
        for (size_t i = 0; i < levels.size(); ++i) {
            auto* caption = new QLabel(body);
            caption->setObjectName(QStringLiteral("StatsAboveName%1").arg(i));
            auto* value = new QLabel(body);
            value->setObjectName(QStringLiteral("StatsAbove%1").arg(i));
            value->setMinimumWidth(64);
            value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            stats_.aboveRow->addWidget(caption);
            stats_.aboveRow->addWidget(value);
            stats_.aboveCaptions.push_back(caption);
            stats_.above.push_back(value);
        }
    }
    for (size_t i = 0; i < levels.size(); ++i) {
        stats_.aboveCaptions[i]->setText(QStringLiteral("> ") + levels[i].name);
        stats_.above[i]->setText(i < t.above.size() ? t.above[i] : QStringLiteral(" "));
    }
}

void TRgWin::ShowRangeX(int n) {
    if (bufferHeld_)
        return;
    view_.ShowRangeX(n);
    refresh();
}

void TRgWin::ZoomToMarkers() {
    if (bufferHeld_)
        return;
    view_.ZoomToMarkers();
    refresh();
}

void TRgWin::ZoomStepX(bool out) {
    if (bufferHeld_)
        return;
    view_.ZoomStepX(out);
    refresh();
}

void TRgWin::ApplyZoomY(ZoomY kind) {
    if (bufferHeld_)
        return;
    view_.ApplyZoomY(kind);
    refresh();
}

bool TRgWin::OpenArchiveFile(const QString& path) {
    if (bufferHeld_) {
        setStatusPanel(2, SampleBufferOwner::busyText());
        report(SampleBufferOwner::busyText());
        return false;
    }
    setStatusPanel(2, ReadStartText());
    const ArchiveReadResult result = ReadArchiveFile(path, buffer_);
    damage_ = result.damage;
    loadSetpoints(result.opened && result.usable() ? ConfigPathBeside(path) : QString());
    if (!result.opened) {
        setStatusPanel(2, OpenFileErrorText());
        report(OpenFileErrorText() + QLatin1Char(' ') + QDir::toNativeSeparators(path));
        return false;
    }
    if (!result.usable()) {
        // The read cleared the buffer: the chart is shown empty rather than left drawing what
        // is gone, and nothing claims a loaded archive.
        setStatusPanel(2, ArchiveNoBlockText());
        setStatusPanel(3, QStringLiteral(" "));
        report(ArchiveNoBlockText() + QLatin1Char(' ') + QDir::toNativeSeparators(path));
        ShowArchive();
        return false;
    }
    // Drawn up to what the buffer holds; what was skipped or left out is said, in the log line
    // by line and on the status line after the outcome.
    const QStringList warnings = ReadBackWarnings(result);
    if (mainLog)
        for (const QString& line : warnings)
            mainLog(line);
    const ReadBackReport texts = ReadBackReportTexts(path, result, buffer_);
    setStatusPanel(2, texts.loaded.chartStatus);
    setStatusPanel(3, texts.chartFile);
    setStatusPanel(1, texts.chartErrors);
    if (mainLog)
        mainLog(texts.loaded.mainStatus);
    showReport((QStringList{texts.loaded.mainStatus} + warnings).join(QStringLiteral("; ")));
    ShowArchive();
    return true;
}

void TRgWin::refresh() {
    ChartScene scene;
    scene.viewStart = view_.ViewStart;
    scene.viewEnd = view_.ViewEnd;
    scene.percentMin = view_.PercentMin;
    scene.percentMax = view_.PercentMax;
    scene.percentLow = view_.LeftAxisMin;
    scene.percentHigh = view_.LeftAxisMax;
    scene.valueLow = view_.ValueAxisMin;
    scene.valueHigh = view_.ValueAxisMax;
    scene.valueTitle = feed_.axisTitle;
    scene.marker1 = view_.Marker1;
    scene.marker2 = view_.Marker2;
    scene.pinnedMarkers = view_.PinMarkers;
    if (showSetpoints_->isChecked())
        scene.setpoints = setpoints_;
    scene.clockBackMarks = clockBackMarks_;
    scene.selectionVisible = view_.SelectionVisible;
    scene.selX1 = view_.SelX1;
    scene.selX2 = view_.SelX2;
    scene.selY1 = view_.SelY1;
    scene.selY2 = view_.SelY2;
    scene.leftMarginPercent = view_.LeftMargin;
    scene.seconds = ui->BlockSek->isChecked();
    scene.showParameterMarks = ui->BlockBndP->isChecked();
    scene.showGapMarks = ui->BlockBndT->isChecked();
    scene.empty = data_.sampleCount() == 0;
    if (!scene.empty) {
        // The blocks drawn against another scale than the axis's block, the one listed.
        if (feed_.listedFirst() != tintsAxis_) {
            tintsAxis_ = feed_.listedFirst();
            tints_ = BlockTintsOf(scales_, tintsAxis_);
        }
        scene.tints = tints_;
        scene.marker1Tag = MarkerTagText(feed_.marker[0]);
        scene.marker2Tag = MarkerTagText(feed_.marker[1]);
    }
    ui->Chart->setScene(scene);
    syncScrollBars();
}

void TRgWin::syncScrollBars() {
    syncing_ = true;
    // The view's bars hold a maximum and a page; Qt's range excludes the page.
    const ScrollBarState& x = view_.ScrollX;
    ui->ScrollBarX->setRange(0, std::max(x.maximum - x.pageSize, 0));
    ui->ScrollBarX->setPageStep(std::max(x.pageSize, 1));
    ui->ScrollBarX->setValue(x.position);
    const ScrollBarState& y = view_.ScrollY;
    ui->ScrollBarY->setRange(0, std::max(y.maximum - y.pageSize, 0));
    ui->ScrollBarY->setPageStep(std::max(y.pageSize, 1));
    ui->ScrollBarY->setValue(y.position);
    syncing_ = false;
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TRgWin::BitBtn6Click() {
    ResetAndPlot();
}

void TRgWin::MinSXClick() {
    ShowRangeX(view_.SampleCount);
}

void TRgWin::MaxSXClick() {
    ShowRangeX(10);
}

void TRgWin::BitBtnHZoomPClick() {
    ZoomStepX(false);
}

void TRgWin::BitBtnHZoomMClick() {
    ZoomStepX(true);
}

void TRgWin::MaxSYClick() {
    ApplyZoomY(ZoomY::Largest);
}

void TRgWin::BitBtnVZoomMClick() {
    ApplyZoomY(ZoomY::StepIn);
}

void TRgWin::BitBtnVZoomPClick() {
    ApplyZoomY(ZoomY::StepOut);
}

void TRgWin::MinSYClick() {
    ApplyZoomY(ZoomY::Reset);
}

void TRgWin::BlockBndPClick() {
    if (!bufferHeld_)
        refresh();
}

void TRgWin::BlockBndTClick() {
    if (!bufferHeld_)
        refresh();
}

void TRgWin::BlockSekClick() {
    if (bufferHeld_)
        return;
    ResetAndPlot();
    ui->Chart->setFocus();
}

void TRgWin::BitBtn5Click() {
    ZoomToMarkers();
}

void TRgWin::Read_Arch_BitBtn12Click() {
    if (bufferHeld_) {
        OpenArchiveFile(QString()); // refused before any dialog, with the reason
        return;
    }
    const QString path = dialogs_.openFile(this, QString(), folders_.archive, BinaryFilter);
    if (!path.isEmpty())
        OpenArchiveFile(path);
}

void TRgWin::Save_Text_BitBtn13Click() {
    if (bufferHeld_)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString proposal = ExportFileName(folders_.archive, now);
    const QString path =
        dialogs_.saveFile(this, QString(), proposal, TextFilter, QStringLiteral("txt"));
    if (path.isEmpty())
        return; // cancelled: nothing is written
    ExportOptions options;
    options.chartPoints = data_.sampleCount();
    options.progress = [this](const QString& text) { setStatusPanel(3, text); };
    options.log = [this](const QString& text) {
        if (mainLog)
            mainLog(text);
    };
    const ExportResult result = ExportText(path, buffer_, now, options);
    const QString file = QDir::toNativeSeparators(path);
    if (!result.opened) {
        report(OpenFileErrorText() + QLatin1Char(' ') + file);
        dialogs_.message(this, OpenFileErrorText(), Dialogs::Severity::Error);
    } else if (!result.written) {
        const QString failure = QStringLiteral("Ошибка записи файла ") + file;
        report(failure);
        dialogs_.message(this, failure, Dialogs::Severity::Error);
    } else {
        report(QStringLiteral("Архив сохранён в текстовый файл ") + file);
    }
}

void TRgWin::BitBtn1Click() {
    close();
}

void TRgWin::closeEvent(QCloseEvent* event) {
    // The list belongs to the chart: it goes with it, and the program keeps running.
    if (blockList_)
        blockList_->hide();
    QMainWindow::closeEvent(event);
}

void TRgWin::MrkCheckClick() {
    if (ui->MrkCheck->isChecked() && !bufferHeld_) {
        DrawMarkers();
        ui->Chart->setFocus();
    }
}

void TRgWin::BitBtnSinClick() {
    if (bufferHeld_)
        return;
    // A service pattern: one block of 10001 points of a sine over the whole plot height.
    const bool pinned = view_.PinMarkers;
    view_.PinMarkers = false;
    InitView();
    view_.PinMarkers = pinned;
    servicePattern_ = std::make_unique<SampleBuffer>();
    servicePattern_->Clear();
    // Frames as the instrument sends them: an opener with the header, then sample frames.
    std::array<uint8_t, 4 + 128> frame{1, 65, 2, 0};
    const std::array<uint8_t, 16> header{0, 1, 0, 0, 0, 0, 0x03, 0xE8, 0, 0, 0, 0, 1, 1, 20, 20};
    std::copy(header.begin(), header.end(), frame.begin() + 4);
    int used = 4 + 16;
    const auto flush = [&] {
        frame[3] = static_cast<uint8_t>((used - 4) / 2);
        servicePattern_->AppendFrame(frame.data(), used);
        frame[2] = 3;
        used = 4;
    };
    for (int i = 0; i <= 10000; ++i) {
        const double y = 50.0 + 50.0 * std::sin(i * 0.0628318592);
        const auto code = static_cast<uint16_t>(std::lround(2000.0 + y * 580.0));
        frame[static_cast<size_t>(used)] = static_cast<uint8_t>(code & 0xFF);
        frame[static_cast<size_t>(used) + 1] = static_cast<uint8_t>(code >> 8);
        used += 2;
        if (used == static_cast<int>(frame.size()))
            flush();
    }
    if (used > 4)
        flush();
    data_.reset(*servicePattern_);
    summary_.reset(*servicePattern_);
    ui->Chart->setData(&data_);
    view_.InitView(data_.sampleCount(), ui->ScrollBarX->width());
    refresh();
}

void TRgWin::ScrollBarXScroll(int position) {
    if (syncing_ || bufferHeld_)
        return;
    view_.ScrollBarXMoved(position);
    refresh();
}

void TRgWin::ScrollBarYScroll(int position) {
    if (syncing_ || bufferHeld_)
        return;
    view_.ScrollBarYMoved(position);
    refresh();
}

void TRgWin::Timer1Timer() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    const QString text =
        QString::asprintf("%02d-%02d-%02d%02d   %02d:%02d:%02d", d.day(), d.month(), d.year() / 100,
                          d.year() % 100, t.hour(), t.minute(), t.second());
    ui->RealTime->setText(text);
    if (mainRealTime_)
        mainRealTime_->setText(text);
}

void TRgWin::chartMouseMoved(float x, float y, Qt::MouseButtons buttons,
                             Qt::KeyboardModifiers modifiers) {
    const bool left = buttons.testFlag(Qt::LeftButton);
    if (!left || bufferHeld_)
        return;
    view_.MouseMove(x, y, left, modifiers.testFlag(Qt::ShiftModifier));
    refresh();
}

void TRgWin::chartMouseReleased() {
    if (bufferHeld_)
        return;
    view_.MouseUp();
    refresh();
}

void TRgWin::chartWheel(int delta, Qt::KeyboardModifiers modifiers) {
    if (delta == 0 || bufferHeld_)
        return; // a horizontal wheel, or nothing to move over
    view_.Wheel(delta, modifiers.testFlag(Qt::ControlModifier),
                modifiers.testFlag(Qt::ShiftModifier));
    refresh();
}

void TRgWin::scrollBarXResized() {
    if (bufferHeld_)
        return; // the release rebuilds the view for the width it finds
    view_.Resize(ui->Chart->width(), ui->ScrollBarX->width());
    refresh();
}

bool TRgWin::eventFilter(QObject* watched, QEvent* event) {
    // The chart and the bar below it change width together; the bar is laid out last.
    if (watched == ui->ScrollBarX && event->type() == QEvent::Resize)
        scrollBarXResized();
    return QMainWindow::eventFilter(watched, event);
}

void TRgWin::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    ui->Read_Arch_BitBtn12->setText(QStringLiteral("Чтение\nАрхива"));
    ui->Graf_Print_BitBtn3->setText(QStringLiteral("Печать\nГрафика"));
    ui->Save_Text_BitBtn13->setText(QStringLiteral("Сохранить\n Текст"));
}

// ---------------------------------------------------------------------------------------------
// The buffer held by a worker

void TRgWin::bufferClaimed() {
    if (bufferHeld_)
        return;
    bufferHeld_ = true;
    controlsWereEnabled_ = ui->Graf_Ctrl->isEnabled();
    // A drag under way ends here: its release would come to a disabled chart.
    view_.MouseUp();
    setBufferControlsEnabled(false);
    ui->Chart->setDataHeld(true, SampleBufferOwner::busyText());
    setStatusPanel(0, SampleBufferOwner::busyText());
}

void TRgWin::bufferReleased(bool changed) {
    if (!bufferHeld_)
        return;
    bufferHeld_ = false;
    ui->Chart->setDataHeld(false);
    setStatusPanel(0, QString());
    setBufferControlsEnabled(true);
    if (changed || !ui->Chart->data()) {
        // Another archive: the name and errors of the file read before are not its own.
        setStatusPanel(3, QString());
        setStatusPanel(1, QString());
        loadSetpoints(QString()); // a download: no configuration file goes with it
        damage_.clear();
        resetForArchive();
    } else {
        // Same data; the width may have changed meanwhile.
        scrollBarXResized();
    }
}

void TRgWin::setBufferControlsEnabled(bool enabled) {
    // Graf_Ctrl holds the navigation: the buttons, the scroll bars and the chart's mouse.
    ui->Graf_Ctrl->setEnabled(enabled && controlsWereEnabled_);
    for (QWidget* w :
         {static_cast<QWidget*>(ui->Read_Arch_BitBtn12),
          static_cast<QWidget*>(ui->Graf_Print_BitBtn3),
          static_cast<QWidget*>(ui->Save_Text_BitBtn13), static_cast<QWidget*>(ui->BitBtnSin)})
        w->setEnabled(enabled);
    for (QAction* a : {ui->ActionReadArchive, ui->ActionSaveText, ui->ActionPrint})
        a->setEnabled(enabled);
    for (const char* name : {"ActionSavePicture", "ActionSaveCsv"})
        if (auto* a = findChild<QAction*>(QString::fromLatin1(name)))
            a->setEnabled(enabled);
    resetKey_->setEnabled(enabled);
}

// ---------------------------------------------------------------------------------------------

void TRgWin::setStatusPanel(int index, const QString& text) {
    if (index >= 0 && index < 4)
        panels_[index]->setText(text);
}

QString TRgWin::statusPanel(int index) const {
    return index >= 0 && index < 4 ? panels_[index]->text() : QString();
}

void TRgWin::report(const QString& text) {
    showReport(text);
    if (mainLog)
        mainLog(text);
}

void TRgWin::showReport(const QString& text) {
    reportLine_->setText(text);
    reportLine_->setToolTip(text);
}

QString TRgWin::reportLine() const {
    return reportLine_->text();
}

void TRgWin::setServicePanelVisible(bool visible) {
    ui->PanelAddFun->setVisible(visible);
}

bool TRgWin::servicePanelVisible() const {
    return !ui->PanelAddFun->isHidden();
}
