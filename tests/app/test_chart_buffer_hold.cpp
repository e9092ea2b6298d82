// The chart window over a buffer that a worker fills: a stored archive is on screen when a
// flash dump and then a download start. While the worker holds the buffer the chart draws
// nothing from it, its navigation and commands are disabled and file reads are refused; when
// the worker lets go the chart is rebuilt from the new contents and no longer names the file
// it showed before.
#include "SimFixture.h"

#include "ArchiveDownloadPanel.h"
#include "ChartWidget.h"
#include "FlashDumpPanel.h"
#include "Rgmon.h"
#include "SimArchiveFile.h"

#include <QAction>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <functional>

namespace {

const QString BufferBusy = QString::fromUtf8("Архив занят: идёт чтение архива");

class ChartBufferHold : public SimFixture {
public:
    void SetUp() override {
        pcClock = [] { return QDateTime(QDate(2026, 12, 6), QTime(21, 5, 9)); };
        SimFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        objects.folders.archive = dir.path();
        bin = writeSimArchive(dir.filePath("a.BIN"), 5000);
        ASSERT_FALSE(bin.isEmpty());
        click("ConnectCom");
        ASSERT_TRUE(objects.device.isConnected());
    }

    template <class T = QWidget> T* w(const char* name) {
        T* found = RgWin->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString chartPanel(int i) { return RgWin->statusPanel(i); }

    // The stored archive through the chart's own "Чтение Архива", drawn on screen.
    void openStored() {
        dialogs.answerPath(bin);
        w<QPushButton>("Read_Arch_BitBtn12")->click();
        ASSERT_TRUE(RgWin->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(RgWin));
        ASSERT_EQ(chartPanel(3), bin);
        ASSERT_GT(RgWin->chartData().sampleCount(), 0);
        RgWin->chart()->repaint();
    }

    void slowReplies(int ms) {
        sim::FaultPlan plan;
        plan.delayMs = ms;
        sim.setFaults(plan);
    }

    // Everything a user could do to the chart while the worker runs. None of it may read the
    // buffer: the chart stays blank, the view stays where it was, nothing is read in.
    void pokeTheChart() {
        ChartWidget* chart = RgWin->chart();
        const float start = RgWin->view().ViewStart;
        const float end = RgWin->view().ViewEnd;
        const qsizetype asked = dialogs.requests().size();
        chart->repaint();
        const QPointF p = chart->rect().center();
        QWheelEvent wheel(p, chart->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &wheel);
        QTest::mouseClick(chart, Qt::LeftButton, Qt::NoModifier, chart->rect().center());
        RgWin->ZoomToMarkers(); // the main window's Ctrl+Space
        RgWin->ZoomStepX(false);
        RgWin->resize(RgWin->width() + 8, RgWin->height());
        for (const char* name : {"ActionReadArchive", "ActionSaveText", "ActionPrint",
                                 "ActionSavePicture", "ActionSaveCsv"})
            w<QAction>(name)->trigger();
        EXPECT_EQ(RgWin->view().ViewStart, start);
        EXPECT_EQ(RgWin->view().ViewEnd, end);
        EXPECT_EQ(dialogs.requests().size(), asked); // no file dialog opened
    }

    void expectHeld() {
        EXPECT_TRUE(RgWin->bufferHeld());
        EXPECT_TRUE(RgWin->chart()->dataHeld());
        EXPECT_EQ(chartPanel(0), BufferBusy);
        for (const char* name :
             {"BitBtn6", "MinSX", "MaxSX", "BitBtnHZoomP", "BitBtnHZoomM", "MaxSY", "BitBtnVZoomM",
              "BitBtnVZoomP", "MinSY", "BitBtn5", "ScrollBarX", "ScrollBarY", "Chart",
              "Read_Arch_BitBtn12", "Graf_Print_BitBtn3", "Save_Text_BitBtn13"})
            EXPECT_FALSE(w(name)->isEnabled()) << name;
        for (const char* name : {"ActionReadArchive", "ActionSaveText", "ActionPrint",
                                 "ActionSavePicture", "ActionSaveCsv"})
            EXPECT_FALSE(w<QAction>(name)->isEnabled()) << name;
    }

    void expectFree() {
        EXPECT_FALSE(RgWin->bufferHeld());
        EXPECT_FALSE(RgWin->chart()->dataHeld());
        EXPECT_TRUE(chartPanel(0).isEmpty());
        for (const char* name :
             {"BitBtn6", "MinSX", "BitBtnHZoomP", "ScrollBarX", "ScrollBarY", "Chart",
              "Read_Arch_BitBtn12", "Graf_Print_BitBtn3", "Save_Text_BitBtn13"})
            EXPECT_TRUE(w(name)->isEnabled()) << name;
        for (const char* name : {"ActionReadArchive", "ActionSaveText", "ActionPrint",
                                 "ActionSavePicture", "ActionSaveCsv"})
            EXPECT_TRUE(w<QAction>(name)->isEnabled()) << name;
    }

    // Runs the window's event loop while `running` holds, poking the chart while the buffer is
    // claimed; the chart's reads of its data must not move meanwhile. Returns the polls made
    // while claimed.
    int whileClaimed(const std::function<bool()>& running) {
        const int reads = RgWin->chart()->dataReads();
        int polls = 0;
        for (int i = 0; i < 4000 && running(); ++i) {
            if (objects.bufferOwner.claimed()) {
                RgWin->chart()->repaint();
                EXPECT_EQ(RgWin->chart()->dataReads(), reads) << "poll " << i;
                ++polls;
            }
            QTest::qWait(5);
        }
        EXPECT_FALSE(running());
        return polls;
    }

    QTemporaryDir dir;
    QString bin;
};

TEST_F(ChartBufferHold, FlashDumpThenDownloadNeverDrawFromTheBufferTheyFill) {
    openStored();

    // --- The flash dump
    slowReplies(20);
    child<QLineEdit>("Edit_nPage")->setText("4096");
    const int readsBefore = RgWin->chart()->dataReads();
    click("ReadMemArc");
    ASSERT_TRUE(form().flashDump().running());
    ASSERT_TRUE(objects.bufferOwner.claimed());
    expectHeld(); // at once, before the worker's first write
    pokeTheChart();
    EXPECT_EQ(RgWin->chart()->dataReads(), readsBefore);

    // Reading a file into the buffer is refused, before any dialog, from both windows.
    const qsizetype asked = dialogs.requests().size();
    EXPECT_FALSE(RgWin->OpenArchiveFile(bin));
    EXPECT_EQ(chartPanel(2), BufferBusy);
    form().flashDump().ReadDumpFile();
    EXPECT_EQ(child<QLabel>("StatusPanel3")->text(), BufferBusy);
    form().download().BitBtn12Click();
    EXPECT_EQ(child<QLabel>("StatusPanel3")->text(), BufferBusy);
    EXPECT_EQ(dialogs.requests().size(), asked);
    EXPECT_EQ(chartPanel(3), bin);

    // Poked while the dump runs; after the stop it may end before the next poll.
    QElapsedTimer pokes;
    pokes.start();
    EXPECT_GT(whileClaimed([&] { return form().flashDump().running() && pokes.elapsed() < 100; }),
              0);
    click("ReadMemArc"); // stop: the pages read so far replace the archive
    whileClaimed([&] { return form().flashDump().running(); });
    QTest::qWait(30); // the queued release
    expectFree();
    EXPECT_TRUE(chartPanel(3).trimmed().isEmpty()); // the .BIN is no longer what is drawn
    EXPECT_EQ(RgWin->chartData().sampleCount(),
              objects.buffer.HasData() ? objects.buffer.TotalSamples() : 0);
    RgWin->chart()->repaint();
    EXPECT_GT(RgWin->chart()->dataReads(), readsBefore); // drawn again

    // --- The download, over the stored archive opened again
    sim.setFaults({});
    openStored();
    slowReplies(5);
    const int readsBeforeDownload = RgWin->chart()->dataReads();
    click("BitBtn_aRead");
    ASSERT_TRUE(form().download().loading());
    expectHeld();
    pokeTheChart();
    EXPECT_GT(whileClaimed([&] { return form().download().loading(); }), 0);
    QTest::qWait(30);
    form().download().WaitArcTimer();
    expectFree();
    EXPECT_TRUE(RgWin->isVisible());
    EXPECT_NE(chartPanel(3), bin);
    EXPECT_GT(RgWin->chartData().sampleCount(), 0);
    EXPECT_EQ(RgWin->chartData().sampleCount(), objects.buffer.TotalSamples());
    RgWin->chart()->repaint();
    EXPECT_GT(RgWin->chart()->dataReads(), readsBeforeDownload);
}

// A download refused before it wrote anything leaves the buffer as it was: the chart keeps its
// archive and the name of its file.
TEST_F(ChartBufferHold, DownloadThatChangesNothingKeepsTheFile) {
    openStored();
    const int samples = RgWin->chartData().sampleCount();
    const uint64_t revision = objects.buffer.Revision();
    child<QRadioButton>("RadioButton_Data")->click();
    // An interval ending before it begins is refused before anything is sent.
    child<QDateEdit>("DatePickerT45b")->setDate(QDate(2026, 12, 6));
    child<QDateEdit>("DatePickerT45e")->setDate(QDate(2026, 12, 5));
    click("BitBtn_aRead");
    EXPECT_GE(whileClaimed([&] { return form().download().loading(); }), 0);
    QTest::qWait(30);
    form().download().WaitArcTimer();
    ASSERT_EQ(objects.buffer.Revision(), revision);
    expectFree();
    EXPECT_EQ(chartPanel(3), bin);
    EXPECT_EQ(RgWin->chartData().sampleCount(), samples);
}

} // namespace
