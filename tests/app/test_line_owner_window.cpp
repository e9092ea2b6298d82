// One owner of the serial line, probed through the real main window against the simulated
// instrument with late replies: what the window does while the archive download holds the
// line, when it is stopped, and when the program is closed in the middle of it.
#include "SimFixture.h"

#include "ArchiveDownloadPanel.h"
#include "ArchivePanel.h"
#include "Commands.h"
#include "ConnectionPanel.h"
#include "PasswordPanel.h"
#include "ServiceMode.h"
#include "TransferCommands.h"

#include <QAction>
#include <QDirIterator>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QString Busy = QString::fromUtf8("Связь занята: идёт чтение архива");

class LineOwnerWindow : public SimFixture {
public:
    void SetUp() override {
        SimFixture::SetUp();
        objects.folders.archive = dir.path();
        click("ConnectCom");
        ASSERT_TRUE(objects.device.isConnected());
        // Late replies on a busy machine must not pass for a silent instrument.
        objects.port.setTimeouts({100ms, 2000ms, 1000ms});
    }
    void lateReplies(int ms) {
        sim::FaultPlan plan;
        plan.delayMs = ms;
        sim.setFaults(plan);
    }
    // Waits until the worker has finished and the window has handled its end.
    void waitForEnd() {
        for (int i = 0; i < 2000 && form().download().loading(); ++i)
            QTest::qWait(5);
        ASSERT_FALSE(form().download().loading());
        QTest::qWait(20); // the queued end of the worker and its last log lines
    }
    void startDownload() {
        sim.clearHistory();
        click("BitBtn_aRead");
        ASSERT_TRUE(form().download().loading());
    }
    // Requests the simulator got since the download started, by function code.
    int requestsOtherThanArchive() {
        int n = 0;
        for (const auto& frame : sim.requestsReceived())
            if (frame[1] != 0x41)
                ++n;
        return n;
    }
    int requestsOfFunction(uint8_t function) {
        int n = 0;
        for (const auto& frame : sim.requestsReceived())
            if (frame[1] == function)
                ++n;
        return n;
    }
    int count(const QString& line) { return int(logLines().count(line)); }
    bool logHasError() {
        for (const QString& line : logLines())
            if (line.startsWith(QString::fromUtf8("Код ошибки")))
                return true;
        return false;
    }
    QString panel3() { return child<QLabel>("StatusPanel3")->text(); }
    QStringList archiveFiles() {
        QStringList found;
        QDirIterator it(dir.path(), {"*.BIN"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    QTemporaryDir dir;
};

// The worker may still be inside an exchange after "Стоп загрузки": the controls that start
// exchanges stay disabled until it has finished, then the clock and a reconnection work.
TEST_F(LineOwnerWindow, StopKeepsTheControlsDisabledUntilTheWorkerHasFinished) {
    lateReplies(300);
    startDownload();
    QTest::qWait(100);
    click("BitBtn_aRead"); // Стоп загрузки
    for (const char* name : {"ConnectCom", "Button_ReadTime", "Read", "StartStop", "BitBtn_aRead"})
        EXPECT_FALSE(child(name)->isEnabled()) << name;
    click("Button_ReadTime"); // disabled: nothing happens
    waitForEnd();
    for (const char* name : {"ConnectCom", "Button_ReadTime", "Read", "StartStop", "BitBtn_aRead"})
        EXPECT_TRUE(child(name)->isEnabled()) << name;
    EXPECT_EQ(child<QPushButton>("BitBtn_aRead")->text(), QString::fromUtf8("Загрузка архива"));
    EXPECT_EQ(count(QString::fromUtf8("Загрузка прервана")), 1);

    sim.resetFaults();
    click("Button_ReadTime");
    EXPECT_EQ(panel3(), QString::fromUtf8("Время считано"));
    click("ConnectCom"); // disconnect
    EXPECT_FALSE(objects.device.isConnected());
    click("ConnectCom"); // and connect again
    EXPECT_TRUE(objects.device.isConnected());
    EXPECT_FALSE(logHasError()) << logLines().join('\n').toStdString();
}

// What the line owner would refuse is greyed out while the download holds the line, and comes
// back however the download ends.
TEST_F(LineOwnerWindow, ControlsTheLineOwnerRefusesAreGreyedDuringADownload) {
    const char* buttons[] = {"SearchDevice", "Reset", "ButtonReadPrg", "ButtonWritePrg",
                             "SearchFound"};
    auto* searchItem = form().findChild<QAction*>(QStringLiteral("MenuSearchDevice"));
    ASSERT_NE(searchItem, nullptr);
    const struct {
        const char* ending;
        int silentFrom; // 0: the line answers throughout
        bool stop;
    } ends[] = {{"complete", 0, false}, {"stopped", 0, true}, {"failed", 4, false}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.ending);
        sim::FaultPlan plan;
        plan.delayMs = 20;
        plan.silentFrom = e.silentFrom;
        sim.setFaults(plan);
        objects.port.setTimeouts({100ms, e.silentFrom ? 300ms : 2000ms, 1000ms});
        startDownload();
        for (const char* name : buttons)
            EXPECT_FALSE(child(name)->isEnabled()) << name;
        EXPECT_FALSE(searchItem->isEnabled());
        if (e.stop)
            click("BitBtn_aRead");
        waitForEnd();
        for (const char* name : buttons)
            EXPECT_TRUE(child(name)->isEnabled()) << name;
        EXPECT_TRUE(searchItem->isEnabled());
        sim.resetFaults();
    }
}

// A stop that comes before the worker has begun is not overwritten by the worker.
TEST_F(LineOwnerWindow, StopRightAfterTheStartIsNotLost) {
    lateReplies(20);
    sim.clearHistory();
    form().download().BitBtn_aReadClick();
    form().download().BitBtn_aReadClick();
    waitForEnd();
    EXPECT_EQ(requestsOfFunction(0x41), 0);
    EXPECT_EQ(count(QString::fromUtf8("Загрузка прервана")), 1);
    EXPECT_TRUE(child("ConnectCom")->isEnabled());
}

// Actions that would exchange while the download owns the line say so and do nothing, even
// when they are reached past the disabled controls (keys, menus, scripts).
TEST_F(LineOwnerWindow, ActionsOnATakenLineSayBusyAndDoNothing) {
    lateReplies(40);
    startDownload();
    QTest::qWait(60);
    dialogs.answerQuestion(true); // would confirm the password reset
    const struct {
        const char* name;
        std::function<void()> act;
    } actions[] = {
        {"clock read", [this] { form().Button_ReadTimeClick(); }},
        {"clock write", [this] { form().Button_WriteTimeClick(); }},
        {"clock sync", [this] { form().Button_SynhroTimeClick(); }},
        {"register read", [this] { form().ReadRClick(); }},
        {"register write", [this] { form().WriteRClick(); }},
        {"function test", [this] { form().BitBtn4Click(); }},
        {"measured value", [this] { form().BitBtn_SimClick(); }},
        {"connect", [this] { form().connection().ConnectComClick(); }},
        {"link test", [this] { form().connection().TstComClick(); }},
        {"configuration read", [this] { form().transfer().ReadClick(); }},
        {"archive start/stop", [this] { form().archive().BitBtn8Click(); }},
        {"password reset", [this] { form().password().BitBtn_RstClick(); }},
    };
    for (const auto& a : actions) {
        const int before = count(Busy);
        a.act();
        EXPECT_EQ(count(Busy), before + 1) << a.name;
    }
    EXPECT_EQ(requestsOtherThanArchive(), 0);
    EXPECT_TRUE(objects.device.isConnected());
    EXPECT_FALSE(form().monitor().Timer_ReadMg->isActive());
    EXPECT_EQ(dialogs.questions().size(), 0);
    click("BitBtn_aRead");
    waitForEnd();
    EXPECT_FALSE(logHasError()) << logLines().join('\n').toStdString();
}

// A configuration write arms the sequencer to resume the archive 500 ms later; a download
// started in between keeps the line, and the resume waits for its end.
TEST_F(LineOwnerWindow, ArchiveSequencerWaitsForTheDownload) {
    sim.setRegister(ArchiveProcessRegister, 0);
    ArchiveControl& control = form().archive().control();
    control.ArchiveState = ArchiveControl::PausedForWrite;
    control.ResumeArchiveLater(); // as a configuration write ends
    lateReplies(10);
    startDownload();
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(30);
        form().archive().DelayCMDTimer();
    }
    EXPECT_TRUE(form().archive().DelayCMD->isActive());
    EXPECT_EQ(control.ArchiveState, ArchiveControl::PausedForWrite);
    EXPECT_EQ(requestsOtherThanArchive(), 0);
    waitForEnd();
    if (form().archive().DelayCMD->isActive()) // the timer itself may have ticked since
        form().archive().DelayCMDTimer();
    const QStringList log = logLines();
    const qsizetype loaded = log.indexOf(QString::fromUtf8("Архив загружен 1234567"));
    ASSERT_GE(loaded, 0);
    EXPECT_GT(log.indexOf(QString::fromUtf8("Архив продолжен.")), loaded);
    EXPECT_EQ(sim.registerValue(ArchiveProcessRegister), 1);
    EXPECT_EQ(control.ArchiveState, ArchiveControl::Running);
    EXPECT_FALSE(form().archive().DelayCMD->isActive());
}

// On a silent line the worker waits up to the read's whole time-out (8 s) for bytes: stopping
// and closing the program end that wait at once, keep the file and free the line.
TEST_F(LineOwnerWindow, StopAndCloseOnASilentLineReturnAtOnce) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "stop");
        objects.port.setTimeouts({100ms, 8000ms, 1000ms});
        sim::FaultPlan silent;
        silent.silentFrom = 3; // the opening reply and one packet, then nothing
        sim.setFaults(silent);
        startDownload();
        for (int i = 0; i < 500 && sim.requestCount() < 3; ++i)
            QTest::qWait(2);
        ASSERT_EQ(sim.requestCount(), 3);
        QTest::qWait(20);
        const Clock::time_point asked = Clock::now();
        if (close) {
            windows.reset();
        } else {
            click("BitBtn_aRead");
            while (form().download().loading() && Clock::now() - asked < 10s)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        EXPECT_LT(Clock::now() - asked, 1000ms);
        EXPECT_FALSE(objects.port.line.runClaimed());
        EXPECT_FALSE(archiveFiles().isEmpty());
        if (!close) {
            waitForEnd();
            EXPECT_TRUE(child("ConnectCom")->isEnabled());
        }
        sim.resetFaults();
    }
}

// A link test that ran before the download goes on after it, at its own pace.
TEST_F(LineOwnerWindow, LinkTestIsResumedAfterTheDownload) {
    click("ConnectCom"); // disconnect: the test runs on a free port
    ASSERT_FALSE(objects.device.isConnected());
    form().connection().TstComClick();
    ASSERT_TRUE(objects.device.testLinkFlag(LS_TEST));
    ASSERT_TRUE(form().connection().TimerTestConnect->isActive());
    startDownload();
    EXPECT_FALSE(form().connection().TimerTestConnect->isActive());
    waitForEnd();
    EXPECT_TRUE(form().connection().TimerTestConnect->isActive());
    EXPECT_EQ(form().connection().TimerTestConnect->interval(), Connection::TestIntervalMs);
    EXPECT_TRUE(objects.device.testLinkFlag(LS_TEST));
}

// What the sanitizer run exercises: while the worker downloads and logs every frame, the user
// toggles the packet log with the hot keys, clicks the clock, disconnect and connect, and
// closes the program.
TEST_F(LineOwnerWindow, ConcurrentUseDuringADownload) {
    form().ApplicationEvents1Message(HK_ServiceArm);
    form().ApplicationEvents1Message(HK_ServiceToggle);
    ASSERT_TRUE(objects.modbus.serviceLog);
    lateReplies(2);
    startDownload();
    const Clock::time_point until = Clock::now() + 300ms;
    for (int round = 0; Clock::now() < until; ++round) {
        form().ApplicationEvents1Message(HK_ServiceToggle);
        if (round % 2)
            form().ApplicationEvents1Message(HK_ServiceArm);
        form().Button_ReadTimeClick();
        form().connection().ConnectComClick();
        form().connection().ConnectComClick();
        QTest::qWait(3);
    }
    EXPECT_TRUE(objects.device.isConnected());
    EXPECT_GT(count(Busy), 0);
    EXPECT_EQ(requestsOtherThanArchive(), 0);
    EXPECT_FALSE(logHasError()) << logLines().join('\n').toStdString();
    const Clock::time_point asked = Clock::now();
    windows.reset(); // closed in the middle of the download
    EXPECT_LT(Clock::now() - asked, 1000ms);
    EXPECT_FALSE(objects.port.line.runClaimed());
}

} // namespace
