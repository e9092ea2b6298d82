// The window thread's side of a wait for the instrument: while an exchange of this thread waits
// longer than a moment, the window keeps painting and its timers keep running, the cursor shows
// that the program is busy, the status line says what it waits for, and the user's clicks and
// keys are discarded (a click replayed after an 8 s wait would do something nobody meant). A
// close request is not discarded but kept: the window closes once the wait is over.
#pragma once

#include "LineWait.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class StatusLog;

class BusyWait : public QObject, public LineWaitHook {
public:
    static QString waitingText(); // "Ожидание ответа прибора…"

    BusyWait(StatusLog& status, QObject* parent);
    ~BusyWait() override;

    void waitBegins() override;
    void waiting() override;
    void waitEnds() override;
    void keepAlive() override;

    bool active() const { return active_; }
    // User input events thrown away during waits so far.
    int discarded() const { return discarded_; }
    // A window's close was asked for during a wait and is still to be done.
    bool closeRequested() const { return !closeWanted_.isNull(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keepClose(QObject* watched);
    void closeWhenIdle();

    StatusLog& status_;
    QString before_;                  // what the status line said when the wait began
    QWidget* modalAtStart_ = nullptr; // a dialog opened during the wait gets its input
    QPointer<QWidget> closeWanted_;   // the window whose close waits for the wait's end
    bool active_ = false;
    bool pumping_ = false; // inside keepAlive's turn of the event loop
    int discarded_ = 0;
};
