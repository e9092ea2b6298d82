// Status line and message log, from the window's thread and from others, and the hooks
// through which the serial port and the Modbus layer reach them.
#include "AppFixture.h"

#include "StatusLog.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <functional>
#include <thread>
#include <vector>

namespace {

using StatusAndLog = AppFixture;

QString statusLine(AppFixture& f) {
    // Panel 3 of the status bar holds the status text.
    return f.form().status().panel(3)->text();
}

TEST_F(StatusAndLog, ShowStatusSetsPanelThreeAndAddsALogLine) {
    form().ShowStatus(QStringLiteral("Поиск на Com1. Ждите!"));
    form().MessageLog(QStringLiteral("Код ошибки: E_nrpl"));
    EXPECT_EQ(statusLine(*this), QStringLiteral("Поиск на Com1. Ждите!"));
    // ShowStatus both sets the panel and appends a log line, while MessageLog only appends.
    EXPECT_EQ(logLines(), QStringList({QStringLiteral("Поиск на Com1. Ждите!"),
                                       QStringLiteral("Код ошибки: E_nrpl")}));

    child<QPushButton>("ClearMemo")->click();
    EXPECT_TRUE(logLines().isEmpty());
    // Clearing the log leaves the status line alone.
    EXPECT_EQ(statusLine(*this), QStringLiteral("Поиск на Com1. Ждите!"));
}

TEST_F(StatusAndLog, CallsFromAnotherThreadArriveOnTheWindowThreadInOrder) {
    std::thread worker([this] {
        for (int i = 0; i < 50; ++i)
            form().MessageLog(QStringLiteral("строка %1").arg(i));
        form().ShowStatus(QStringLiteral("Архив считан"));
    });
    // Joined before checking, so every call has been made by the time the log is still seen empty.
    worker.join();
    // Nothing touched the widgets from the worker: it all waits in the event queue.
    EXPECT_TRUE(logLines().isEmpty());
    // qWaitFor runs the event loop until the 50 lines and the status line, 51 in all, have been
    // delivered, or until its timeout ends.
    EXPECT_TRUE(QTest::qWaitFor([this] { return logLines().size() == 51; }));
    const QStringList lines = logLines();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines.at(i), QStringLiteral("строка %1").arg(i));
    EXPECT_EQ(lines.last(), QStringLiteral("Архив считан"));
    EXPECT_EQ(statusLine(*this), QStringLiteral("Архив считан"));
}

TEST_F(StatusAndLog, PortAndModbusHooksWriteToTheWindow) {
    struct Hook {
        const char* name;
        std::function<void(const QString&)> call;
        bool status;
    };
    // Each hook is a std::function handed to the port or Modbus layer; only the port's showStatus
    // is expected to touch the status panel, and all three add a log line.
    const Hook hooks[] = {
        {"port.showStatus", objects.port.showStatus, true},
        {"port.messageLog", objects.port.messageLog, false},
        {"modbus.log", objects.modbus.log, false},
    };
    for (const auto& h : hooks) {
        SCOPED_TRACE(h.name);
        ASSERT_TRUE(h.call);
        child<QPushButton>("ClearMemo")->click();
        // The panel is emptied first, so a hook that must not set it shows as an empty string.
        form().status().setPanel(3, QString());
        const QString text = QString::fromLatin1(h.name);
        // Called on a thread of its own and joined, so the text can only arrive through the
        // window's event queue.
        std::thread([&] { h.call(text); }).join();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !logLines().isEmpty(); }));
        EXPECT_EQ(logLines(), QStringList{text});
        EXPECT_EQ(statusLine(*this), h.status ? text : QString());
    }
}

TEST_F(StatusAndLog, AFailedOpenBeepsOnceOnTheWindowThread) {
    std::vector<QThread*> heard;
    // The sound hook records which thread it ran on instead of beeping.
    form().status().sound = [&heard] { heard.push_back(QThread::currentThread()); };
    objects.port.setPorts({{7, "/nonexistent/ttyTars"}});
    objects.port.CurrentPort = 7;

    std::thread([this] { EXPECT_FALSE(objects.port.ComInit()); }).join();
    EXPECT_TRUE(heard.empty()) << "queued to the window's thread";
    EXPECT_TRUE(QTest::qWaitFor([&heard] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<QThread*>{QThread::currentThread()});
    // The status names port number 7 from the table, not the device path.
    EXPECT_EQ(statusLine(*this), QString::fromUtf8("Ошибка инициализации Com7"));

    EXPECT_FALSE(objects.port.ComInit()); // from the window's own thread: at once
    // From the window's thread the beep happens within ComInit, with no event loop in between.
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(StatusAndLog, EveryWriteRestartsTheLinkMonitorWhenEnabled) {
    auto* monitor = form().findChild<QTimer*>(QStringLiteral("TimerTestConnect"));
    ASSERT_TRUE(objects.port.afterWrite);

    std::thread([this] { objects.port.afterWrite(); }).join();
    // From another thread the restart is queued, so the timer is still stopped right after the
    // join.
    EXPECT_FALSE(monitor->isActive()) << "queued to the window's thread";
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->isActive(); }));

    monitor->stop();
    child<QCheckBox>("MonitorEnabled")->setChecked(false);
    objects.port.afterWrite();
    std::thread([this] { objects.port.afterWrite(); }).join();
    // Delivers the queued call from the worker, so the check sees both the direct call and the
    // queued one ignored.
    QCoreApplication::processEvents();
    EXPECT_FALSE(monitor->isActive());
}

// The dumps' columns need a fixed-pitch font on every machine, whichever families it has.
TEST_F(StatusAndLog, LogFontIsFixedPitchWhateverIsInstalled) {
    EXPECT_TRUE(QFontInfo(child<QPlainTextEdit>("InforF")->font()).fixedPitch());
    for (const QString& family :
         {QStringLiteral("Lucida Console"), QStringLiteral("No Such Font 45"),
          QStringLiteral("DejaVu Sans")}) {
        // Whether the family is fixed-pitch, proportional or missing, the font returned must be
        // fixed-pitch.
        const QFont font = MessageLogFont(family);
        EXPECT_TRUE(QFontInfo(font).fixedPitch())
            << family.toStdString() << " gave " << QFontInfo(font).family().toStdString();
    }
}

} // namespace
