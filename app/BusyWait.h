// The window thread's side of a wait for the instrument: while an exchange of this thread waits
// longer than a moment, the window keeps painting and its timers keep running, the cursor shows
// that the program is busy, the status line says what it waits for, and the user's clicks and
// keys are discarded (a click replayed after an 8 s wait would do something nobody meant).
#pragma once

#include "LineWait.h"

#include <QObject>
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

    bool active() const { return active_; }
    // User input events thrown away during waits so far.
    int discarded() const { return discarded_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StatusLog& status_;
    QString before_;                  // what the status line said when the wait began
    QWidget* modalAtStart_ = nullptr; // a dialog opened during the wait gets its input
    bool active_ = false;
    int discarded_ = 0;
};
