// What every command panel of the main window works with.
#pragma once

#include "PanelHost.h"

struct AppObjects;
class Dialogs;
class StatusLog;
namespace Ui {
class TRgForm;
}

struct WindowContext {
    PanelHost& host;
    Ui::TRgForm& ui;
    AppObjects& objects;
    Dialogs& dialogs;
    StatusLog& status;
    LinePolling& polling;
    ChartHooks& chart;
};
