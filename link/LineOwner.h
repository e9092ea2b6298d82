// Who may use the serial line now. Every exchange, from any thread, takes the line for its
// duration; a long run (the archive download, the flash dump) takes it for its whole length.
// A thread that finds the line taken is refused at once: nobody queues behind a download.
#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

class LineOwner {
public:
    LineOwner();
    ~LineOwner();
    LineOwner(const LineOwner&) = delete;
    LineOwner& operator=(const LineOwner&) = delete;

    // What a refused user action says.
    static QString busyText();

    // Takes the line for a run that the calling thread is about to start on another thread
    // (or run itself). From here until releaseRun() no other thread may exchange; the run's
    // thread binds itself with adoptRun(). False when the line is taken.
    bool claimRun();
    // The run's thread, before its first exchange.
    void adoptRun();
    // Ends the run: the line is free again and a pending cancel is forgotten.
    void releaseRun();
    bool runClaimed() const;

    // Makes the run's waits for the line end at once; its exchanges fail until the run is
    // released. Nothing when no run holds the line.
    void cancelRun();
    // The same without looking at the run: async-signal-safe (an atomic store and a write to
    // an event descriptor), for a signal handler of a process that is about to end its run.
    void cancelFromSignal();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Readable while a cancel is pending; waits poll it beside the port.
    int wakeDescriptor() const { return wake_; }

    // One exchange (or port operation): true when the calling thread may use the line now.
    // Holds nest on one thread.
    bool enter();
    void leave();
    // An exchange is under way on some thread (or a run holds the line): a timer that would
    // start one should wait for its next tick.
    bool busy() const;

    // While the thread that holds the line lets its event loop run during a wait (to keep its
    // window painting), no exchange may start, not even a nested one on that same thread.
    void holdExchanges(bool held);

private:
    void drainWake();

    mutable std::mutex m_;
    bool runClaimed_ = false;
    std::thread::id runThread_{}; // empty between claimRun() and adoptRun()
    std::thread::id exchangeThread_{};
    int exchangeDepth_ = 0;
    bool exchangesHeld_ = false;
    std::atomic<bool> cancelled_{false};
    int wake_ = -1;
};

// Holds the line for one exchange; false when another thread has it.
class LineLock {
public:
    explicit LineLock(LineOwner& line) : line_(line), held_(line.enter()) {}
    ~LineLock() {
        if (held_)
            line_.leave();
    }
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;
    explicit operator bool() const { return held_; }

private:
    LineOwner& line_;
    bool held_;
};
