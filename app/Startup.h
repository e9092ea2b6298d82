// Start-up of the window layer: the six windows in their fixed order.
#pragma once

#include "RememberedSettings.h"
#include "RgForm.h"

#include <QString>
#include <QStringList>

#include <memory>

class TGraf;
class TPAbout;
class TRgList;
class TRgWin;
class TSim;

// Creates RgForm, RgWin, PAbout, RgList, Sim and Graf in this order, all hidden, and wires
// every need of one window for another here, in one place; destroys them in reverse order.
// What an earlier run remembered is applied before any window is shown.
class AppWindows {
public:
    AppWindows(AppObjects& objects, Dialogs& dialogs, TRgForm::Clock clock = {});
    ~AppWindows();
    AppWindows(const AppWindows&) = delete;
    AppWindows& operator=(const AppWindows&) = delete;

    std::unique_ptr<TRgForm> RgForm;
    std::unique_ptr<TRgWin> RgWin;
    std::unique_ptr<TPAbout> PAbout;
    std::unique_ptr<TRgList> RgList;
    std::unique_ptr<TSim> Sim;
    std::unique_ptr<TGraf> Graf;

    // The settings file read at start-up; what the windows show is written to it when the
    // main window closes.
    const RememberedSettings& remembered() const { return remembered_; }

private:
    // After the windows are made and before any is shown.
    void applyRemembered();
    void remember();

    AppObjects& objects_;
    RememberedSettings remembered_;
};

// tars45-config FILE.BIN: the archive file named by the first argument after the program's
// name is read and shown in the chart window. False when there is none or it cannot be read
// (the chart window's status bar and the main window's log say why).
bool openArchiveArgument(AppWindows& windows, const QStringList& args);

// Whether the windowing system can be reached: a display (X11 or Wayland) or a platform that
// needs none, chosen with "-platform" in `args` or QT_QPA_PLATFORM. Empty values count as
// unset.
bool displayAvailable(const QStringList& args, const QString& platformEnv,
                      const QString& x11Display, const QString& waylandDisplay);
// The same for this process.
bool displayAvailable(int argc, char** argv);
