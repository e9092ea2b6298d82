// The flash dump controls of the archive tab against the simulated instrument: the dump on its
// worker thread with its stop and progress, and a dump file read back into the chart.
#include "SimFixture.h"

#include "ArchiveDownloadPanel.h"
#include "FlashDumpPanel.h"
#include "Rgmon.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

namespace {

class FlashPanel : public SimFixture {
public:
    void SetUp() override {
        pcClock = [] { return QDateTime(QDate(2026, 12, 6), QTime(21, 5, 9)); };
        SimFixture::SetUp();
        objects.folders.archive = dir.path();
        click("ConnectCom");
        ASSERT_TRUE(objects.device.isConnected());
    }
    void dump(const QString& pages) {
        child<QLineEdit>("Edit_nPage")->setText(pages);
        click("ReadMemArc");
    }
    void waitForDump() {
        for (int i = 0; i < 1000 && form().flashDump().running(); ++i)
            QTest::qWait(10);
        ASSERT_FALSE(form().flashDump().running());
        QTest::qWait(20); // queued status and log lines from the worker
    }
    QString panel3() { return child<QLabel>("StatusPanel3")->text(); }

    QTemporaryDir dir;
};

TEST_F(FlashPanel, PageCountsThatAreRefused) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {{"x12", "Неверный формат"}, {"4097", "nPage>4096"}};
    for (const auto& c : cases) {
        dump(c.text);
        EXPECT_FALSE(form().flashDump().running());
        EXPECT_EQ(logLines().last(), QString::fromUtf8(c.line));
    }
    for (const auto& frame : sim.requestsReceived())
        EXPECT_FALSE(frame[1] == 0x41 && frame[2] == 15);
}

TEST_F(FlashPanel, DumpRunsOnItsWorkerAndReadsBackIntoTheChart) {
    child<QCheckBox>("HexMem")->setChecked(true);
    dump("3");
    EXPECT_EQ(child<QPushButton>("ReadMemArc")->text(), QString::fromUtf8("Стоп"));
    EXPECT_FALSE(child<QProgressBar>("ProgressReadMem")->isHidden());
    for (const char* name : {"BitBtn11", "BitBtn_aRead", "Edit_nPage", "HexMem"})
        EXPECT_FALSE(child(name)->isEnabled()) << name;
    EXPECT_FALSE(form().connection().TimerTestConnect->isActive());
    waitForDump();
    EXPECT_EQ(child<QPushButton>("ReadMemArc")->text(), "ReadMem");
    EXPECT_TRUE(child<QProgressBar>("ProgressReadMem")->isHidden());
    EXPECT_TRUE(child("BitBtn_aRead")->isEnabled());
    EXPECT_TRUE(form().connection().TimerTestConnect->isActive());
    EXPECT_EQ(panel3(), "Page=1");
    const QString path = dir.path() + "/20261206/210509.txt";
    EXPECT_TRUE(logLines().contains(path));
    EXPECT_TRUE(logLines().contains("Complete read Dataflash 3 pages"));
    ASSERT_TRUE(QFile::exists(path));

    dialogs.answerPath(path);
    click("BitBtn11");
    EXPECT_EQ(panel3(), QString::fromUtf8("Файл загружен"));
    EXPECT_EQ(logLines().first(), "Start read File"); // the log was emptied first
    EXPECT_TRUE(objects.buffer.HasData());
    ASSERT_NE(RgWin, nullptr);
    EXPECT_TRUE(RgWin->isVisible());

    // A cancelled dialog names no file: nothing is read, the buffer stays.
    click("BitBtn11");
    EXPECT_EQ(panel3(), "Error open file");
    EXPECT_TRUE(objects.buffer.HasData());
}

// Requests without a reply are said in the log and the status line, never "Complete"; the
// file marks their lines and reading it back counts the page as unread.
TEST_F(FlashPanel, RequestsWithoutAReplyAreNotCalledComplete) {
    sim::FaultPlan plan;
    plan.dropEvery = 6; // page 1's second chunk and page 2's fourth
    sim.setFaults(plan);
    child<QCheckBox>("HexMem")->setChecked(true);
    dump("3");
    waitForDump();
    EXPECT_EQ(form().flashDump().dump().outcome(), FlashDumpOutcome::MissingReplies);
    EXPECT_TRUE(logLines().filter("Complete").isEmpty()) << logLines().join('\n').toStdString();
    EXPECT_TRUE(
        logLines().contains("Incomplete read Dataflash 3 pages: 2 page requests got no reply"))
        << logLines().join('\n').toStdString();
    EXPECT_EQ(panel3(), "2 page requests got no reply");
    const QString path = dir.path() + "/20261206/210509.txt";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("  no reply\r\n"), 2 * 8);
    file.close();

    sim.resetFaults();
    dialogs.answerPath(path);
    click("BitBtn11");
    EXPECT_EQ(panel3(), QString::fromUtf8("Файл загружен"));
    EXPECT_TRUE(logLines().contains("2 pages of the dump were not read"))
        << logLines().join('\n').toStdString();
}

TEST_F(FlashPanel, SecondPressStopsTheDump) {
    sim::FaultPlan slow;
    slow.delayMs = 20;
    sim.setFaults(slow);
    dump("4096");
    QTest::qWait(150); // the window stays responsive meanwhile
    click("ReadMemArc");
    EXPECT_FALSE(child("ReadMemArc")->isEnabled()); // until the worker has finished
    waitForDump();
    EXPECT_TRUE(child("ReadMemArc")->isEnabled());
    EXPECT_TRUE(form().flashDump().dump().stopped());
    EXPECT_LT(form().flashDump().dump().pagesRead(), 100);
    EXPECT_TRUE(logLines().filter("Stop     read Dataflash").size() == 1);
}

// While the archive download fills the buffer, neither a dump nor a read-back may start.
TEST_F(FlashPanel, RefusedWhileADownloadRuns) {
    sim::FaultPlan slow;
    slow.delayMs = 20;
    sim.setFaults(slow);
    click("BitBtn_aRead");
    ASSERT_TRUE(form().download().loading());
    const QString lineBusy = QString::fromUtf8("Связь занята: идёт чтение архива");
    const QString bufferBusy = QString::fromUtf8("Архив занят: идёт чтение архива");
    dialogs.answerPath(dir.filePath("any.txt"));
    click("BitBtn11"); // the read-back needs no line, but the buffer is the download's
    EXPECT_EQ(panel3(), bufferBusy);
    EXPECT_TRUE(dialogs.requests().isEmpty());
    dump("2");
    EXPECT_FALSE(form().flashDump().running());
    EXPECT_EQ(panel3(), lineBusy);
    click("BitBtn_aRead"); // stop
    for (int i = 0; i < 500 && form().download().loading(); ++i)
        QTest::qWait(10);
    for (const auto& frame : sim.requestsReceived())
        EXPECT_FALSE(frame[1] == 0x41 && frame[2] == 15);
}

} // namespace
