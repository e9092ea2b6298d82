// What every command panel of the main window works with.
#pragma once

struct AppObjects;
class Dialogs;
class StatusLog;
class TRgForm;
namespace Ui {
class TRgForm;
}

struct WindowContext {
    TRgForm& form;
    Ui::TRgForm& ui;
    AppObjects& objects;
    Dialogs& dialogs;
    StatusLog& status;
};
