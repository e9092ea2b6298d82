// A silent instrument seen through the real main window: while the window's thread waits for a
// reply it keeps painting and running its timers, shows a busy cursor and says that it waits,
// throws the user's clicks away and starts no second exchange.
#include "SimFixture.h"

#include "ArchivePanel.h"
#include "BusyWait.h"
#include "Commands.h"
#include "StatusLog.h"
#include "TransferCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// What a timer saw in the middle of the wait.
struct Probe {
    bool ran = false;
    bool busyCursor = false;
    QString status;
    int paintsBefore = 0;
    int paintsAfter = 0;
};

class BusyWaitWindow : public SimFixture {
public:
    void SetUp() override {
        SimFixture::SetUp();
        // A wait long enough to look into, short enough for a test.
        objects.port.setTimeouts({50ms, 1500ms, 500ms});
        form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
        status3()->installEventFilter(&counter);
    }
    void silence() {
        sim::FaultPlan plan;
        plan.silentFrom = 1;
        sim.setFaults(plan);
    }
    QLabel* status3() { return child<QLabel>("StatusPanel3"); }

    // Arms a timer that, 500 ms into the wait, records what the window shows, lets a paint
    // happen and then does `meanwhile` (the user's click, a timer wanting the line).
    void probeDuringTheWait(const std::function<void()>& meanwhile) {
        QTimer::singleShot(500ms, &form(), [this, meanwhile] {
            probe.ran = true;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            probe.busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
            probe.status = status3()->text();
            probe.paintsBefore = counter.paints;
            status3()->update();
            QTimer::singleShot(100ms, &form(), [this] { probe.paintsAfter = counter.paints; });
            meanwhile();
        });
    }
    void expectTheWaitWasLive() {
        EXPECT_TRUE(probe.ran) << "no timer ran during the wait";
        EXPECT_TRUE(probe.busyCursor);
        EXPECT_EQ(probe.status, BusyWait::waitingText());
        EXPECT_GT(probe.paintsAfter, probe.paintsBefore) << "no paint during the wait";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "busy cursor left behind";
        EXPECT_FALSE(form().busyWait().active());
    }

    // The window manager's close button: a spontaneous close of the window's native side.
    void closeAsTheWindowManagerDoes() {
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        // sendEvent() would clear the flag; the event is delivered as Qt Test delivers input.
        qApp->notify(form().windowHandle(), &event);
    }

    PaintCounter counter;
    Probe probe;
};

TEST_F(BusyWaitWindow, ConnectingToASilentInstrument) {
    silence();
    form().status().MessageLog(QStringLiteral("до подключения"));
    probeDuringTheWait([this] {
        // "Удалить" would empty the log; the measured-value poll would start an exchange.
        QTest::mouseClick(child<QPushButton>("ClearMemo"), Qt::LeftButton);
        form().monitor().Timer_ReadMg->start(10);
    });
    const auto started = std::chrono::steady_clock::now();
    click("ConnectCom");
    const auto took = std::chrono::steady_clock::now() - started;
    form().monitor().Timer_ReadMg->stop();

    expectTheWaitWasLive();
    EXPECT_GE(took, 1400ms); // the wait keeps its length
    EXPECT_TRUE(logLines().contains(QStringLiteral("до подключения"))) << "the click went through";
    EXPECT_GE(form().busyWait().discarded(), 2); // press and release
    EXPECT_EQ(sim.requestCount(), 1) << "a second exchange started during the wait";
    EXPECT_FALSE(objects.device.isConnected());
    EXPECT_EQ(status3()->text(),
              QStringLiteral("Прибор на Com%1 не обнаружен")
                  .arg(portNumberFromText(child<QComboBox>("SetCom")->currentText())));
}

// The close button pressed while a connect waits for a silent instrument: the window outlives the
// exchange on its stack, and the close is done once the wait is over, not lost.
TEST_F(BusyWaitWindow, CloseDuringAWaitClosesTheWindowAfterIt) {
    silence();
    bool visibleAfterTheClose = false;
    probeDuringTheWait([this, &visibleAfterTheClose] {
        closeAsTheWindowManagerDoes();
        QTimer::singleShot(50ms, &form(), [this, &visibleAfterTheClose] {
            visibleAfterTheClose = form().isVisible();
        });
    });
    click("ConnectCom");

    expectTheWaitWasLive();
    EXPECT_TRUE(visibleAfterTheClose) << "the window closed under the exchange";
    EXPECT_FALSE(objects.device.isConnected());
    for (int i = 0; i < 100 && form().isVisible(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(form().isVisible()) << "the close request was thrown away";
}

// The link monitor's check goes unanswered with nobody at the keyboard: the window stays alive
// through it, its own timer does not pile a second check onto the first, and the log says why
// the window went back to "Подключить".
TEST_F(BusyWaitWindow, LinkMonitorLosesASilentInstrument) {
    click("ConnectCom");
    ASSERT_TRUE(objects.device.isConnected());
    ASSERT_TRUE(child<QCheckBox>("MonitorEnabled")->isChecked());
    sim.clearHistory();
    silence();
    probeDuringTheWait([this] {
        // Pressing "Отключить" now would tear the link down under the running exchange.
        QTest::mouseClick(child<QPushButton>("ConnectCom"), Qt::LeftButton);
    });
    // Every write restarts the monitor's timer; at 10 ms it ticks many times during the wait.
    form().connection().TimerTestConnect->start(10);
    for (int i = 0; i < 400 && objects.device.isConnected(); ++i)
        QTest::qWait(10);

    expectTheWaitWasLive();
    EXPECT_FALSE(objects.device.isConnected());
    EXPECT_EQ(sim.requestsReceived().size(), 1u) << "a second exchange started during the wait";
    EXPECT_GE(form().busyWait().discarded(), 2);
    EXPECT_FALSE(logLines().join('\n').contains(QStringLiteral("свободен")))
        << "the click went through";
    EXPECT_EQ(child<QPushButton>("ConnectCom")->text(), QStringLiteral("Подключить"));
    bool lost = false;
    for (const QString& line : logLines())
        lost = lost || (line.startsWith(QStringLiteral("Связь с прибором на Com")) &&
                        line.contains(QStringLiteral("потеряна")));
    EXPECT_TRUE(lost) << logLines().join('\n').toStdString();
}

// A configuration write sends only the blocks that differ from the instrument's image: an
// unlisted byte of each of the six blocks changes, so that all of them go.
void editEveryBlock(RgDevice& device) {
    for (int offset : {11, 60, 174, 176, 220, 708})
        device.editImage.bytes[offset] = device.deviceImage.bytes[offset] ^ 1;
}

// The window closed while a configuration write waits for a slow instrument, by the window
// manager's button or by the program: the write ends after the block under way without a
// commit, the archive it paused runs again, and only then does the window close.
class CloseDuringWrite : public SimFixture {
public:
    // What the instrument looked like when the window went away.
    class HideWatcher : public QObject {
    public:
        explicit HideWatcher(sim::Simulator& sim) : sim_(sim) {}
        bool hidden = false;
        int archiveAtHide = -1, commitsAtHide = -1;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Hide && !hidden) {
                hidden = true;
                archiveAtHide = sim_.registerValue(ArchiveProcessRegister);
                commitsAtHide = sim_.commitCount();
            }
            return QObject::eventFilter(watched, event);
        }

    private:
        sim::Simulator& sim_;
    };

    int blocksOnWire() const {
        int n = 0;
        for (const auto& f : sim.requestsReceived())
            n += f[1] == 16;
        return n;
    }
};

TEST_F(CloseDuringWrite, TheWriteEndsConsistentlyAndThenTheWindowCloses) {
    const struct {
        const char* name;
        bool byWindowManager;
    } cases[] = {{"window manager", true}, {"program", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.resetFaults();
        sim.setRegister(ArchiveProcessRegister, 1);
        form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
        if (!objects.device.isConnected())
            click("ConnectCom");
        ASSERT_TRUE(objects.device.isConnected());
        ASSERT_EQ(form().archive().control().ArchiveState, ArchiveControl::Running);
        editEveryBlock(objects.device);
        dialogs.answerQuestion(true); // write
        dialogs.answerQuestion(true); // stop the archive
        // The stopped write leaves the edit unwritten: the close asks, once the write is over.
        dialogs.answerQuestion(true);
        const QString closeQuestion =
            QStringLiteral("Есть незаписанные изменения конфигурации. Закрыть программу?");
        const qsizetype closeQuestions = dialogs.questions().count(closeQuestion);
        const int commits = sim.commitCount();
        sim.clearHistory();
        // Replies late enough for the window to wait for them with its event loop running.
        objects.port.setTimeouts({50ms, 1500ms, 500ms});
        sim::FaultPlan slow;
        slow.delayMs = 300;
        sim.setFaults(slow);
        HideWatcher watcher(sim);
        form().installEventFilter(&watcher);

        bool visibleAfterTheClose = false;
        bool askedUnderTheWrite = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, &form(), [&] {
            if (blocksOnWire() < 1)
                return;
            poll.stop();
            if (c.byWindowManager) {
                QCloseEvent event;
                QSpontaneKeyEvent::setSpontaneous(&event);
                qApp->notify(form().windowHandle(), &event);
            } else {
                form().close();
            }
            visibleAfterTheClose = form().isVisible();
            askedUnderTheWrite = dialogs.questions().count(closeQuestion) > closeQuestions;
        });
        poll.start();
        click("Write");
        poll.stop();
        for (int i = 0; i < 300 && form().isVisible(); ++i)
            QTest::qWait(10);
        form().removeEventFilter(&watcher);

        EXPECT_TRUE(visibleAfterTheClose) << "the window closed under the write";
        EXPECT_FALSE(askedUnderTheWrite);
        EXPECT_EQ(dialogs.questions().count(closeQuestion), closeQuestions + 1);
        EXPECT_FALSE(form().isVisible()) << "the window did not close after the write";
        EXPECT_TRUE(watcher.hidden);
        EXPECT_EQ(watcher.archiveAtHide, 1) << "closed before the archive ran again";
        EXPECT_EQ(watcher.commitsAtHide, commits);
        EXPECT_EQ(sim.commitCount(), commits) << "a part of the blocks was committed";
        EXPECT_LT(blocksOnWire(), 6);
        EXPECT_EQ(sim.registerValue(ArchiveProcessRegister), 1);
        EXPECT_EQ(form().archive().control().ArchiveState, ArchiveControl::Running);
    }
}

// At a field speed every exchange is longer than a slice of the event loop even when the
// instrument answers at once: the window must keep running between the bytes of a reply and
// between the short exchanges of a connect, a read and a write, and still hold off the user.
class FieldSpeedWindow : public SimFixture {
public:
    static sim::SimOptions paced() {
        sim::SimOptions options;
        options.paceBaud = 9600;
        return options;
    }
    FieldSpeedWindow() : SimFixture(paced()) {}
    void SetUp() override {
        SimFixture::SetUp();
        objects.port.setTimeouts({50ms, 1000ms, 500ms});
        auto* speed = child<QComboBox>("DevSpd");
        speed->setCurrentIndex(speed->findText(QStringLiteral("9600")));
        emit speed->activated(speed->currentIndex());
        form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    }
};

TEST_F(FieldSpeedWindow, TheEventLoopRunsDuringEveryExchange) {
    struct Case {
        const char* button;
        int yesAnswers; // "Запись новой кофигурации", "Останавливать архив?"
    };
    for (const Case& c : {Case{"ConnectCom", 0}, Case{"Read", 0}, Case{"Write", 2}}) {
        SCOPED_TRACE(c.button);
        for (int i = 0; i < c.yesAnswers; ++i)
            dialogs.answerQuestion(true);
        if (c.yesAnswers > 0) // the write: edits made only now, so the read keeps no question
            editEveryBlock(objects.device);
        form().status().MessageLog(QStringLiteral("до обмена"));
        const int discardedBefore = form().busyWait().discarded();
        int ticksDuringExchanges = 0;
        bool clicked = false;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (!objects.port.line.busy())
                return;
            ++ticksDuringExchanges;
            if (!clicked) {
                clicked = true;
                // "Удалить" would empty the log.
                QTest::mouseClick(child<QPushButton>("ClearMemo"), Qt::LeftButton);
            }
        });
        tick.start();
        click(c.button);
        tick.stop();
        while (form().transfer().writeUnderWay())
            QTest::qWait(10);

        EXPECT_TRUE(objects.device.isConnected());
        EXPECT_GE(ticksDuringExchanges, 3) << "the event loop did not run during the exchanges";
        EXPECT_TRUE(clicked);
        EXPECT_TRUE(logLines().contains(QStringLiteral("до обмена"))) << "the click went through";
        EXPECT_GE(form().busyWait().discarded(), discardedBefore + 2); // press and release
    }
}

} // namespace
