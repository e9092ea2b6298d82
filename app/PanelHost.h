// What a panel of the main window may ask of the window, and what panels tell each other.
// Panels include this, never the main window's class: the window wires them together.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

class PanelHost {
public:
    // The window: parent of the panel's dialogs and timers, context of its connections.
    virtual QWidget* window() = 0;
    // The PC's date and time as the window sees it (tests set it).
    virtual QDateTime now() const = 0;
    // True, after saying "Связь занята: идёт чтение архива", while a download or a flash dump
    // owns the serial line: a user action that would exchange does nothing then.
    virtual bool lineTaken() = 0;

protected:
    ~PanelHost() = default;
};

// The chart window as the panels that fill the buffer see it; set where the windows are made.
struct ChartHooks {
    // Shows the chart window over the loaded archive.
    std::function<void()> show;
    // One panel of the chart window's status bar.
    std::function<void(int, const QString&)> setStatus;
    // The setpoints of a configuration file for the archive shown.
    std::function<void(const QString&)> useSetpointsConfig;
};

// A long run on the line (download, flash dump, search) pauses the panels that poll it (the
// link monitor, the live value) and resumes them at its end; neither side knows the other.
class LinePolling {
public:
    struct Listener {
        std::function<void()> pause;
        std::function<void()> resume;
    };
    void listen(Listener listener) { listeners_.push_back(std::move(listener)); }
    void pause() {
        for (const Listener& l : listeners_)
            if (l.pause)
                l.pause();
    }
    void resume() {
        for (const Listener& l : listeners_)
            if (l.resume)
                l.resume();
    }

private:
    std::vector<Listener> listeners_;
};
