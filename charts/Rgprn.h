// The print settings window: page margins of the chart and the settings file's path.
#pragma once

#include <QDialog>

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

private:
    std::unique_ptr<Ui::TGraf> ui;
    Dialogs& dialogs_; // choosing the settings file
};

extern TGraf* Graf;
