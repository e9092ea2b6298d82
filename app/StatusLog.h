// The status line (panel 3 of the status bar) and the message log of the main window.
// Both may be written from any thread; writes from other threads are queued to the window's
// thread, in the order they were made.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <mutex>

#include <QFont>

class QLabel;
class QPlainTextEdit;
class QSocketNotifier;
class QStatusBar;

// The message log's font: `preferred` where it is installed, else the system's fixed-pitch
// font, so that the dumps' columns line up on any machine.
QFont MessageLogFont(const QString& preferred = QStringLiteral("Lucida Console"));

class StatusLog : public QObject {
    Q_OBJECT
public:
    static constexpr int PanelCount = 4;
    static constexpr const char* InitialVersion = "v.1.00.0010";
    // The log keeps its newest lines only: service mode logs every frame of a download.
    static constexpr int LogLineLimit = 20000;

    // Adds the four panels to `bar` (named StatusPanel0..3) and writes into `log`.
    StatusLog(QStatusBar* bar, QPlainTextEdit* log, QObject* parent);
    ~StatusLog() override;

    // Panel 3 and a log line; the status bar is repainted at once because the caller may be
    // in the middle of a long exchange.
    void ShowStatus(const QString& text);
    // A log line only.
    void MessageLog(const QString& text);
    void setPanel(int index, const QString& text); // also from any thread
    void ClearMemo();

    QLabel* panel(int index) const { return panels_.at(static_cast<size_t>(index)); }

    // The system beep, sounded on the window's thread whichever thread asks for it.
    void beep();
    // What beep() sounds; a test replaces it to hear the beeps.
    std::function<void()> sound;

    // Runs `fn` on this object's thread: at once when already there, otherwise queued.
    void onUiThread(std::function<void()> fn);
    // On this object's thread: runs what other threads have queued so far, in order, so that
    // what follows comes after a finished worker's last lines.
    void runQueued();

private:
    // Calls from other threads wait here under a lock of our own and wake the window's thread
    // through a descriptor of our own, not through Qt's event queue: their order with the
    // window's thread is plain to see, also to ThreadSanitizer, which does not see into Qt's
    // queue, and no Qt object crosses between the threads.
    std::mutex queueMutex_;
    std::deque<std::function<void()>> queue_;
    int wakeFd_ = -1;
    QSocketNotifier* wakeNotifier_ = nullptr;
    QStatusBar* bar_;
    QPlainTextEdit* log_;
    std::array<QLabel*, PanelCount> panels_{};
    // The log shows its newest line until the user scrolls up to read older ones.
    bool followTail_ = true;
};
