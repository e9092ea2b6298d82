// The print settings window: page margins of the chart and the settings file's path.
#pragma once

#include "Rgarc.h"

#include <QDialog>

#include <functional>
#include <memory>

class Dialogs;

namespace Ui {
class TGraf;
}

class TGraf : public QDialog {
    Q_OBJECT
public:
    explicit TGraf(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TGraf() override;

    // On the first call of a run: the settings file beside the program, read into the fields;
    // later calls do nothing.
    void LoadPrintSettings();
    // Reads `path` into the fields and shows it in TextPathEdit (text and hint).
    void ReadSettingsFile(const QString& path);
    // The fields as whole millimetres; a field that is not a number counts as 0.
    PrintLayout printLayout() const;
    void setPrintLayout(const PrintLayout& layout);
    // The folder the settings file is first looked for in (the program's folder).
    QString settingsFolder;
    // The settings file the user chose last, this run or an earlier one; read at the first
    // show instead of the one in settingsFolder. Empty while none was chosen.
    QString chosenFile;

    // A line for the main window's message log.
    std::function<void(const QString&)> mainLog;
    // "Шрифт": the chart window's print font dialog.
    std::function<void()> chooseFont;
    // The hidden "Печать": prints, then the window closes.
    std::function<void()> print;

    void TextPathBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TGraf> ui;
    Dialogs& dialogs_; // choosing the settings file
    bool loaded_ = false;
};
