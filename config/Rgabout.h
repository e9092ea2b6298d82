// The about box; its password panel and service tools come with the service mode.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TPAbout;
}

class TPAbout : public QDialog {
    Q_OBJECT
public:
    explicit TPAbout(QWidget* parent = nullptr);
    ~TPAbout() override;

    void AboutOKClick();

private:
    std::unique_ptr<Ui::TPAbout> ui;
};

// The one about box of the program; null outside the windows' lifetime.
extern TPAbout* PAbout;
